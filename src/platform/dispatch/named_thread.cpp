#include "platform/dispatch/named_thread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace ondrel {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* threadMain(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

bool startDetachedThread(const char* name, std::size_t stackBytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackBytes > 0) {
        pthread_attr_setstacksize(&attributes,
                                  std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    }
    auto* start = new Start{name, std::move(body)};
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, &threadMain, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start;
        return false;
    }
    return true;
}

}  // namespace ondrel
