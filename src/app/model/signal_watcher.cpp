#include "app/model/signal_watcher.h"

#include "platform/dispatch/dispatch.h"

namespace ondrel {

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal)
    : relay_([handler = std::move(onSignal)](int signal) {
          mainQueue().async([handler, signal] { handler(signal); });
      }) {}

}  // namespace ondrel
