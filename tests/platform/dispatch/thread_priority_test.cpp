// Raising a thread to real time: by the process itself where it may (and never inherited by
// a child), else through RealtimeKit on the system bus. The bus is a private one, where a
// stand-in for the daemon answers as the real one does and writes down what it was asked.
#include "platform/dispatch/thread_priority.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/private_system_bus.h"
#include "support/required_tool.h"

namespace ondrel {
namespace {

constexpr int32_t kPriority = 8;

// Runs `body` on a thread of its own (the policy it is given ends with it) and returns what
// it returned.
template <typename Body>
auto onOwnThread(Body body) {
    decltype(body()) result{};
    std::thread([&] { result = body(); }).join();
    return result;
}

struct Policy {
    int policy = -1;  // with SCHED_RESET_ON_FORK when the thread has it
    int priority = -1;
};

Policy thisThreadsPolicy() {
    Policy p;
    p.policy = sched_getscheduler(0);
    sched_param param{};
    if (sched_getparam(0, &param) == 0) p.priority = param.sched_priority;
    return p;
}

TEST(ThreadPriority, TheDirectWayGivesRoundRobinThatNoChildInherits) {
    struct Seen {
        PriorityGranted granted = PriorityGranted::unchanged;
        Policy policy, childPolicy;
    };
    const Seen seen = onOwnThread([] {
        Seen s;
        s.granted = raiseThisThread(kPriority, {.direct = true, .realtimeKit = false});
        s.policy = thisThreadsPolicy();
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return s;
        const pid_t child = fork();
        if (child == 0) {
            const Policy p = thisThreadsPolicy();
            (void)!write(pipeFds[1], &p, sizeof p);
            _exit(0);
        }
        close(pipeFds[1]);
        (void)!read(pipeFds[0], &s.childPolicy, sizeof s.childPolicy);
        close(pipeFds[0]);
        waitpid(child, nullptr, 0);
        return s;
    });
    // Only a process with the right to it gets it (root here, normally); without that right
    // the thread must be left exactly as it was.
    if (seen.granted == PriorityGranted::direct) {
        EXPECT_EQ(seen.policy.policy, SCHED_RR | SCHED_RESET_ON_FORK);
        EXPECT_EQ(seen.policy.priority, kPriority);
        EXPECT_EQ(seen.childPolicy.policy, SCHED_OTHER);
    } else {
        EXPECT_EQ(seen.granted, PriorityGranted::unchanged);
        EXPECT_EQ(seen.policy.policy, SCHED_OTHER);
    }
    // The thread that asked was raised, not the process: this one never was.
    EXPECT_EQ(thisThreadsPolicy().policy, SCHED_OTHER);
}

// The daemon's stand-in on the private bus: its two limits as properties, and
// MakeThreadRealtime, refused when asked to.
class FakeRealtimeKit {
  public:
    struct Call {
        uint64_t thread = 0;
        uint32_t priority = 0;
    };

    bool start(int32_t maxPriority, int64_t rtTimeUsecMax) {
        maxPriority_ = maxPriority;
        rtTimeUsecMax_ = rtTimeUsecMax;
        DBusError error;
        dbus_error_init(&error);
        bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        if (!bus_) return false;
        dbus_connection_set_exit_on_disconnect(bus_, FALSE);
        dbus_error_init(&error);
        const int owned = dbus_bus_request_name(bus_, "org.freedesktop.RealtimeKit1",
                                                DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
        dbus_connection_add_filter(bus_, &FakeRealtimeKit::onMessage, this, nullptr);
        thread_ = std::thread([this] {
            while (running_ && dbus_connection_read_write_dispatch(bus_, 20)) {
            }
        });
        return true;
    }

    ~FakeRealtimeKit() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
    }

    std::atomic<bool> refuse{false};
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    static DBusHandlerResult onMessage(DBusConnection* bus, DBusMessage* message, void* self) {
        auto& kit = *static_cast<FakeRealtimeKit*>(self);
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get")) {
            const char* interface = nullptr;
            const char* name = nullptr;
            if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface,
                                       DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            }
            reply = dbus_message_new_method_return(message);
            DBusMessageIter top, value;
            dbus_message_iter_init_append(reply, &top);
            if (std::strcmp(name, "MaxRealtimePriority") == 0) {
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &value);
                dbus_message_iter_append_basic(&value, DBUS_TYPE_INT32, &kit.maxPriority_);
            } else {
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &value);
                dbus_message_iter_append_basic(&value, DBUS_TYPE_INT64, &kit.rtTimeUsecMax_);
            }
            dbus_message_iter_close_container(&top, &value);
        } else if (dbus_message_is_method_call(message, "org.freedesktop.RealtimeKit1",
                                               "MakeThreadRealtime")) {
            Call call;
            dbus_uint64_t thread = 0;
            dbus_uint32_t priority = 0;
            if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &thread,
                                       DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID)) {
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            }
            call.thread = thread;
            call.priority = priority;
            {
                std::lock_guard lock(kit.mutex_);
                kit.calls_.push_back(call);
            }
            reply = kit.refuse ? dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED,
                                                        "Operation not permitted")
                               : dbus_message_new_method_return(message);
        } else {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
    dbus_int32_t maxPriority_ = 0;
    dbus_int64_t rtTimeUsecMax_ = 0;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

class ThreadPriorityThroughKit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
            SKIP_OR_FAIL_WITHOUT("dbus-daemon is not installed");
        ASSERT_TRUE(testkit::PrivateSystemBus::shared().up());
    }
};

TEST_F(ThreadPriorityThroughKit, AsksForTheCallingThreadWithinTheDaemonsLimits) {
    FakeRealtimeKit kit;
    // A daemon that allows less than the thread asks for, and bounds real-time CPU time.
    ASSERT_TRUE(kit.start(6, 150'000));
    struct Seen {
        PriorityGranted granted = PriorityGranted::unchanged;
        pid_t thread = 0;
    };
    const Seen seen = onOwnThread([] {
        Seen s;
        s.thread = gettid();
        s.granted = raiseThisThread(kPriority, {.direct = false, .realtimeKit = true});
        return s;
    });
    EXPECT_EQ(seen.granted, PriorityGranted::realtimeKit);
    const auto calls = kit.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, static_cast<uint64_t>(seen.thread));
    EXPECT_EQ(calls[0].priority, 6u);
    // The daemon grants only to a process whose real-time threads are bounded as it asks.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_LE(limit.rlim_cur, 150'000u);
    EXPECT_LE(limit.rlim_max, 150'000u);
}

TEST_F(ThreadPriorityThroughKit, ARefusalOrNoDaemonLeavesTheThreadAsItWas) {
    {
        FakeRealtimeKit kit;
        ASSERT_TRUE(kit.start(20, 200'000));
        kit.refuse = true;
        EXPECT_EQ(onOwnThread([] {
                      return raiseThisThread(kPriority, {.direct = false, .realtimeKit = true});
                  }),
                  PriorityGranted::unchanged);
        ASSERT_EQ(kit.calls().size(), 1u);
        EXPECT_EQ(kit.calls()[0].priority, static_cast<uint32_t>(kPriority));
    }
    // The bus with nobody owning the daemon's name: the call is refused at once.
    EXPECT_EQ(onOwnThread([] {
                  return raiseThisThread(kPriority, {.direct = false, .realtimeKit = true});
              }),
              PriorityGranted::unchanged);
}

}  // namespace
}  // namespace ondrel
