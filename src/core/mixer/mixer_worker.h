#pragma once
// The mixer's private worker: makes the live mixes match the wanted gains. Gain changes of
// mixed applications go straight to their mixes; building, rebuilding (new processes or a new
// output device) and removing happen in a reconcile pass on the worker's serial queue, at
// least 0.5 s after the previous pass, so bursts of changes collapse into one pass. Failed
// builds are retried after 2, 10, 30 and then every 60 s; a watchdog gives up on a pass that
// has been inside the sound server for more than 5 s. Where mixes replay their applications, a
// health check gives up when a mix keeps running while its application plays and its tap has
// never carried a sample, three checks in a row; the first mix that carries sound ends the
// checks until a retry.
//
// A stream that starts or moves is admitted at once (given its application's gain by the live
// mix's, the wanted map's or the rule's) on the worker's queue, without waiting for a pass; the
// next pass leaves it to the mix that covers it, or gives it back when no gain is wanted for it.
//
// Streams a removal could not give back (a refused write, a server that stopped answering) are
// tried again every 2 s until the server takes them, stalled or shut down alike.
//
// Thread: want, setRule, retry and shutdown on the main thread; admit on any thread; everything
// else on the worker's queue or its watch queue. Reports go to `onReport` from those queues. Times
// are monotonic, so a step of the wall clock neither fires the watchdog nor delays a retry.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/mixer/app_gain.h"
#include "core/mixer/mix_builder.h"
#include "platform/audio/audio_system.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class MixerWorker : public std::enable_shared_from_this<MixerWorker> {
  public:
    struct Unavailable {
        std::set<std::string> ids;
    };
    struct Replaying {
        std::vector<uint32_t> objects;
    };
    struct Stalled {};
    struct Silent {};
    // Someone else gave a stream of a live mix this gain (over its own volume).
    struct SetElsewhere {
        uint32_t object = 0;
        float gain = 1;
    };
    using Report = std::variant<Unavailable, Replaying, Stalled, Silent, SetElsewhere>;

    struct Failure {
        std::vector<uint32_t> objects;
        std::string outputUID;
        int attempts = 1;
        double retryAt = 0;  // monotonic seconds
    };

    static constexpr double kPassSpacingSec = 0.5;
    static constexpr double kStallLimitSec = 5.0;
    static constexpr int kStrikeLimit = 3;
    // How often a give-back the server refused (or did not answer) is tried again.
    static constexpr double kGiveBackRetrySec = 2.0;
    static double backOffSec(int attempts);  // 2, 10, 30, then 60

    // `makeBuilder` is given the worker's queue.
    static std::shared_ptr<MixerWorker> create(
        const std::function<std::unique_ptr<MixBuilder>(std::shared_ptr<Queue>)>& makeBuilder);
    ~MixerWorker();

    std::function<void(const Report&)> onReport;  // set once before start

    void start();
    void want(const AppGainMap& gains);
    void setRule(GainRule rule);
    // A stream of application `id` the catalogue has just seen start or move.
    void admit(uint32_t object, const std::string& id);
    bool retry();
    // Takes no more gains and removes every mix on the worker's queue; `done` runs there after.
    void shutdown(std::function<void()> done = {});

    // For tests and diagnostics (the worker's queue).
    size_t passes() const { return passes_; }
    const std::map<std::string, Mix>& mixes() const { return mixes_; }

  private:
    MixerWorker() = default;
    void schedule();
    void pass();
    void tearDown(const std::string& id);
    void tearDownAll();
    void admitNow(uint32_t object, const std::string& id);
    float gainFor(const std::string& id) const;  // lock_ held
    void settleAdmitted();
    void scheduleGiveBacks();
    void reportReplaying();
    void watch();
    void healthTick();
    void checkHealth();
    bool playing(const Mix& mix) const;
    void report(const Report& r) const;
    std::optional<std::string> outputUID(uint32_t selector) const;

    std::shared_ptr<Queue> queue_, watchQueue_;
    std::unique_ptr<MixBuilder> builder_;
    std::vector<ListenerId> listeners_;

    mutable std::mutex lock_;  // guards the fields below up to `abandoned_`
    AppGainMap wanted_;
    GainRule rule_;
    std::map<std::string, Mix> contexts_;  // copies of the live mixes, for gain changes
    std::map<std::string, Failure> failures_;
    bool drainScheduled_ = false;
    std::optional<double> busySince_;
    bool abandoned_ = false;
    bool watching_ = false;

    // The worker's queue only.
    std::map<std::string, Mix> mixes_;
    std::map<uint32_t, std::string> admitted_;  // streams admitted that no mix covers yet
    bool giveBacksScheduled_ = false;
    double lastPass_ = -1e9;
    std::set<std::string> reportedUnavailable_;
    std::vector<uint32_t> reportedReplaying_;
    size_t passes_ = 0;
    bool proven_ = false;  // some mix has carried sound
    struct SilentCheck {
        uint32_t blocks = 0;
        int strikes = 0;
    };
    std::map<std::string, SilentCheck> silentChecks_;
};

}  // namespace ondrel
