#include "platform/dispatch/thread_priority.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace ondrel {
namespace {

constexpr const char* kKitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kKitPath = "/org/freedesktop/RealtimeKit1";
constexpr int kBusTimeoutMs = 1000;
// RealtimeKit's own defaults, for a daemon that does not say.
constexpr int32_t kKitDefaultMaxPriority = 20;
constexpr int64_t kKitDefaultRTTimeUsec = 200'000;

struct BusCloser {
    void operator()(DBusConnection* bus) const {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
using Bus = std::unique_ptr<DBusConnection, BusCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The answer to `call`, or null when the bus or the daemon refused it.
Message callKit(DBusConnection* bus, DBusMessage* call) {
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(bus, call, kBusTimeoutMs, &error));
    dbus_error_free(&error);
    return reply;
}

// One of the daemon's numeric properties (int32 or int64), or `fallback`.
int64_t kitProperty(DBusConnection* bus, const char* name, int64_t fallback) {
    Message call(
        dbus_message_new_method_call(kKitName, kKitPath, "org.freedesktop.DBus.Properties", "Get"));
    if (!call) return fallback;
    const char* interface = kKitName;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID)) {
        return fallback;
    }
    const Message reply = callKit(bus, call.get());
    DBusMessageIter top;
    if (!reply || !dbus_message_iter_init(reply.get(), &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return fallback;
    }
    DBusMessageIter value;
    dbus_message_iter_recurse(&top, &value);
    switch (dbus_message_iter_get_arg_type(&value)) {
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&value, &v);
            return v;
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&value, &v);
            return v;
        }
        default:
            return fallback;
    }
}

bool raiseDirectly(int32_t priority) {
    sched_param param{};
    param.sched_priority = priority;
    // 0 is the calling thread, not the whole process.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

bool raiseThroughKit(int32_t priority) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A connection of our own: the process's shared one may belong to a toolkit.
    Bus bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error));
    dbus_error_free(&error);
    if (!bus) return false;
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);

    // The daemon grants real time only to a process that bounds its real-time threads' CPU time
    // between blocking calls: a thread that never sleeps is then stopped instead of freezing
    // the machine. Our threads block every few milliseconds.
    const int64_t rtTimeMax = kitProperty(bus.get(), "RTTimeUSecMax", kKitDefaultRTTimeUsec);
    rlimit limit{};
    if (rtTimeMax <= 0 || getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const auto bound = static_cast<rlim_t>(rtTimeMax);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > bound) {
        limit.rlim_cur = limit.rlim_max = bound;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    }

    const auto most = kitProperty(bus.get(), "MaxRealtimePriority", kKitDefaultMaxPriority);
    if (most < 1) return false;
    Message call(dbus_message_new_method_call(kKitName, kKitPath, kKitName, "MakeThreadRealtime"));
    if (!call) return false;
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(gettid());
    dbus_uint32_t granted = static_cast<dbus_uint32_t>(std::min<int64_t>(priority, most));
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &granted,
                                  DBUS_TYPE_INVALID)) {
        return false;
    }
    const Message reply = callKit(bus.get(), call.get());
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

}  // namespace

PriorityGranted raiseThisThread(int32_t priority, PriorityAttempts attempts) {
    priority = std::clamp(priority, 1, 99);
    if (attempts.direct && raiseDirectly(priority)) return PriorityGranted::direct;
    if (attempts.realtimeKit && raiseThroughKit(priority)) return PriorityGranted::realtimeKit;
    return PriorityGranted::unchanged;
}

const char* describe(PriorityGranted granted) {
    switch (granted) {
        case PriorityGranted::unchanged:
            return "the default policy (real time was refused)";
        case PriorityGranted::direct:
            return "real time";
        case PriorityGranted::realtimeKit:
            return "real time through RealtimeKit";
    }
    return "";
}

}  // namespace ondrel
