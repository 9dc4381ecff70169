// Timing speakers with a phone's microphone, on the application model over simulated audio in
// virtual time. The test plays the phone: it hears every output through the device's observer
// (at the output's own time stamps, plus its microphone's lag, the speaker's own hidden delay
// and the sound's flight), looks for each sweep in the window the computer's `chirp` names and
// answers with `heard`, as a phone does.

#include "app/remote/remote_measurer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/model/model_fixture.h"
#include "app/remote/remote_store.h"
#include "core/engine/multi_output_engine.h"
#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/remote_timing.h"
#include "remotekit/remote/remote_clock.h"

namespace ondrel {
namespace {

constexpr double kMicLagMs = 23.5;

// What one output sounded, mono, from the time stamp of its first frame on.
struct Heard {
    double start = -1;
    double rate = 48000;
    std::vector<float> mono;
    double extraMs = 0;  // the speaker's own delay, unseen by the computer, plus flight time
};

class MeasurerWorld : public testkit::ModelWorld {
  protected:
    MeasurerWorld() {
        // The capture driver hears what is played into it, so the test sweeps reach the
        // outputs like any other sound.
        sim.removeDevice(driver);
        SimDeviceConfig config = SimDeviceConfig::captureDriver();
        config.loopbackInput = true;
        driver = sim.addDevice(config);
        for (AudioObjectId device : {speakers, usb}) {
            sim.setOutputObserver(device,
                                  [this](AudioObjectId id, const float* frames, uint32_t count,
                                         uint32_t channels, const AudioTimeStamp& time) {
                                      Heard& h = heard[id];
                                      const double at = RemoteClock::seconds(time.hostTime);
                                      if (h.start < 0)
                                          h.start = at, h.rate = id == usb ? 44100 : 48000;
                                      for (uint32_t f = 0; f < count; ++f)
                                          h.mono.push_back(frames[f * channels]);
                                  });
        }
        loop.runUntilIdle();
    }
    ~MeasurerWorld() override { measurer.reset(); }

    AppModel& sending() {
        storeRows({local("speakers"), local("usb")});
        AppModel& m = makeModel();
        m.startStop();
        EXPECT_TRUE(m.isRunning()) << m.startError().value_or("");
        EXPECT_TRUE(advanceUntil([&] {
            return m.isAudible(0) && m.isAudible(1) && m.engine().presentationLeadSeconds(0) &&
                   m.engine().presentationLeadSeconds(1);
        }));
        measurer = RemoteMeasurer::make(
            m, remoteStore, "phone-A", [this] { return reference; },
            [this](const MacMessage& message) { received.push_back(message); },
            [this](RowID row) { synced.push_back(row); });
        return m;
    }

    bool advanceUntil(const std::function<bool()>& done, double seconds = 10) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done()) return true;
            loop.advance(0.05);
        }
        return done();
    }

    // Where the phone hears sweep `chirp` in the window the computer named; none when it
    // hears nothing there.
    std::optional<double> hear(const MacMessage::Chirp& chirp) {
        const auto window = RemoteTiming::window(chirp.presentMac, chirp.expectedMs);
        std::optional<double> best;
        float strongest = 0;
        for (const auto& [device, h] : heard) {
            const auto from = static_cast<int64_t>(std::floor((window.fromMac - h.start) * h.rate));
            const auto to = static_cast<int64_t>(std::ceil((window.toMac - h.start) * h.rate));
            if (from < 0 || to > static_cast<int64_t>(h.mono.size())) continue;
            const std::span<const float> part(h.mono.data() + from, h.mono.data() + to);
            const auto found = AcousticEstimator::detectNearPeak(RemoteTiming::sound(h.rate), part,
                                                                 h.rate, RemoteTiming::band);
            if (!found || found->strength < 14 || found->strength <= strongest) continue;
            strongest = found->strength;
            best = h.start + static_cast<double>(from) / h.rate + found->seconds +
                   (h.extraMs + kMicLagMs) / 1000;
        }
        return best;
    }

    // Runs the measurement to its end and answers as the phone.
    std::vector<std::optional<double>> listen(int sweeps = RemoteTiming::chirpCount) {
        advanceUntil([] { return false; },
                     RemoteMeasurer::drainSeconds(*model) + 1.5 * sweeps + 2.5);
        std::vector<std::optional<double>> arrivals(sweeps);
        for (const auto& message : received) {
            if (const auto* chirp = message.as<MacMessage::Chirp>()) {
                arrivals.at(chirp->index) = hear(*chirp);
            }
        }
        return arrivals;
    }

    template <class T>
    const T* last() const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (const auto* m = it->as<T>()) return m;
        }
        return nullptr;
    }
    int count(const char* caseName) const {
        int n = 0;
        for (const auto& m : received) n += m.caseKey() == std::string(caseName);
        return n;
    }

    RemoteStore remoteStore{defaults, keychain};
    std::map<AudioObjectId, Heard> heard;
    std::optional<int> reference = 0;
    std::vector<MacMessage> received;
    std::vector<RowID> synced;
    std::shared_ptr<RemoteMeasurer> measurer;
};

TEST_F(MeasurerWorld, ReferenceThenTargetGiveTheMicLagAndTheSpeakersOwnDelay) {
    AppModel& m = sending();
    heard[usb].extraMs = 30;
    m.setMuted(1, true);  // a muted output is timed all the same, and stays muted
    const bool storedMute = store().loadOutput(1).muted;

    measurer->measure("ref", 0, MeasureRole::reference);
    EXPECT_TRUE(m.rows()[1].muted);
    auto arrivals = listen();
    ASSERT_EQ(count("chirp"), 3);
    for (const auto& a : arrivals) ASSERT_TRUE(a.has_value());
    measurer->heard("ref", arrivals);
    const auto* reference = last<MacMessage::Result>();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->role, MeasureRole::reference);
    EXPECT_NEAR(reference->valueMs, kMicLagMs, 0.5);
    EXPECT_NEAR(remoteStore.micConstant("phone-A", "speakers").value_or(0), kMicLagMs, 0.5);
    EXPECT_FALSE(measurer->hasRun());

    received.clear();
    m.setDelay(1, 12);
    measurer->measure("usb", 1, MeasureRole::target);
    EXPECT_FALSE(m.rows()[1].muted);  // only the measured output sounds
    EXPECT_TRUE(m.rows()[0].muted);
    arrivals = listen();
    measurer->heard("usb", arrivals);
    const auto* target = last<MacMessage::Result>();
    ASSERT_NE(target, nullptr) << (last<MacMessage::MeasureFailed>()
                                       ? last<MacMessage::MeasureFailed>()->reason
                                       : "no answer");
    EXPECT_NEAR(m.rows()[1].measuredLatencyMs, 30, 0.5);
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::heard);
    EXPECT_EQ(m.rows()[1].delayMs, 0);
    EXPECT_EQ(target->clearedTrimMs, 12);
    EXPECT_EQ(synced, std::vector<RowID>{m.rows()[1].id});
    // The user's mutes are back and were never stored changed.
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_TRUE(m.rows()[1].muted);
    EXPECT_EQ(store().loadOutput(1).muted, storedMute);
    EXPECT_FALSE(store().loadOutput(0).muted);

    measurer->undo("usb");
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 0);
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::none);
    EXPECT_EQ(m.rows()[1].delayMs, 12);
    m.setDelay(1, 5);
    measurer->undo("usb");  // a second undo changes nothing
    EXPECT_EQ(m.rows()[1].delayMs, 5);
}

TEST_F(MeasurerWorld, RefusalsNameTheirReasonAndStartNothing) {
    using R = RemoteMeasurer::Reasons;
    struct Refusal {
        const char* name;
        std::function<void(AppModel&)> arrange;
        int64_t slot;
        MeasureRole role;
        const char* reason;
    };
    const std::vector<Refusal> refusals = {
        {"slot out of range", {}, 2, MeasureRole::reference, R::notPlaying},
        {"negative slot", {}, -1, MeasureRole::target, R::notPlaying},
        {"no reference", [this](AppModel&) { reference.reset(); }, 0, MeasureRole::reference,
         R::noReference},
        {"reference moved", [this](AppModel&) { reference = 1; }, 0, MeasureRole::reference,
         R::referenceChanged},
        {"target before the reference", [this](AppModel&) { reference = 0; }, 1,
         MeasureRole::target, R::noConstant},
        {"not sending", [](AppModel& m) { m.startStop(); }, 0, MeasureRole::reference,
         R::notRunning},
    };
    AppModel& m = sending();
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        received.clear();
        if (r.arrange) r.arrange(m);
        measurer->measure(r.name, r.slot, r.role);
        const auto* failed = last<MacMessage::MeasureFailed>();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->id, r.name);
        EXPECT_EQ(failed->reason, r.reason);
        EXPECT_FALSE(measurer->hasRun());
        EXPECT_FALSE(m.rows()[0].muted);
    }
}

TEST_F(MeasurerWorld, AnOutputHeardJustBeforeTheReferenceIsStoredAsOnTimeAndFarBeforeIsRefused) {
    // Timing noise puts an output as fast as the reference a little below 0 about half the
    // time; only a reading far below is no real latency.
    struct Case {
        double extraMs;
        std::optional<double> storedMs;  // none: refused as too far
    };
    AppModel& m = sending();
    remoteStore.setMicConstant(kMicLagMs, "phone-A", "speakers");
    for (const Case& c : {Case{-4, 0.0}, Case{-30, std::nullopt}, Case{7, 7.0}}) {
        SCOPED_TRACE(c.extraMs);
        heard[usb].extraMs = c.extraMs;
        received.clear();
        measurer->measure("usb", 1, MeasureRole::target);
        measurer->heard("usb", listen());
        if (c.storedMs) {
            ASSERT_NE(last<MacMessage::Result>(), nullptr);
            EXPECT_NEAR(m.rows()[1].measuredLatencyMs, *c.storedMs, 0.5);
        } else {
            ASSERT_NE(last<MacMessage::MeasureFailed>(), nullptr);
            EXPECT_TRUE(last<MacMessage::MeasureFailed>()->reason.starts_with("Heard it "));
        }
        EXPECT_FALSE(measurer->hasRun());
    }
}

TEST_F(MeasurerWorld, OneRunAtATimeAndAnIdentificationGivesWay) {
    AppModel& m = sending();
    measurer->identify(1);
    ASSERT_TRUE(measurer->hasRun());
    EXPECT_TRUE(measurer->runID()->starts_with("identify-"));
    EXPECT_TRUE(m.rows()[0].muted);
    measurer->identify(0);  // ignored while a run is on
    EXPECT_TRUE(measurer->runID()->starts_with("identify-"));

    measurer->measure("ref", 0, MeasureRole::reference);
    EXPECT_EQ(measurer->runID(), "ref");
    measurer->measure("again", 0, MeasureRole::reference);
    EXPECT_EQ(last<MacMessage::MeasureFailed>()->reason,
              std::string(RemoteMeasurer::Reasons::busy));
    EXPECT_EQ(measurer->runID(), "ref");

    // No sweep was heard: the mutes still end, and the answer cannot agree.
    listen();
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_FALSE(m.rows()[1].muted);
    measurer->heard("other", {});  // not this run: ignored
    EXPECT_TRUE(measurer->hasRun());
    measurer->heard("ref", {1.0, std::nullopt, std::nullopt});
    EXPECT_EQ(last<MacMessage::MeasureFailed>()->reason,
              std::string(RemoteMeasurer::Reasons::disagreed));
    EXPECT_FALSE(measurer->hasRun());
}

TEST_F(MeasurerWorld, AbandoningMidRunCancelsItsStepsAndPutsMutesBack) {
    AppModel& m = sending();
    measurer->measure("ref", 0, MeasureRole::reference);
    EXPECT_TRUE(m.rows()[1].muted);
    measurer->abandon();
    EXPECT_FALSE(measurer->hasRun());
    EXPECT_FALSE(m.rows()[1].muted);
    listen();
    EXPECT_EQ(count("chirp"), 0);  // the train never started
}

TEST_F(MeasurerWorld, DrainFollowsTheLatestRowWithinItsBounds) {
    AppModel& m = sending();
    EXPECT_GE(RemoteMeasurer::drainSeconds(m), 0.45);
    EXPECT_LT(RemoteMeasurer::drainSeconds(m), 1.0);
    m.setMeasuredLatency(1, 1500, LatencySource::heard);
    EXPECT_GE(RemoteMeasurer::drainSeconds(m), 1.8);
    m.setDelay(0, 3000);
    EXPECT_EQ(RemoteMeasurer::drainSeconds(m), 4.0);
}

TEST_F(MeasurerWorld, RangingPutsEachSyncedSpeakerOnItsDistanceFromTheSeat) {
    using R = RemoteMeasurer::Reasons;
    AppModel& m = sending();
    const auto refusedWith = [&](const char* reason) {
        received.clear();
        measurer->range("r");
        const auto* failed = last<MacMessage::MeasureFailed>();
        return failed && failed->reason == reason && !measurer->hasRun();
    };
    EXPECT_TRUE(refusedWith(R::roomOff));
    m.setRoomEnabled(true);
    m.setPlace(0, std::nullopt);
    m.setPlace(1, std::nullopt);
    EXPECT_TRUE(refusedWith(R::nothingPlaced));
    const Seat seat = m.room().seat;
    m.setPlace(0, Point3{seat.x - 2, seat.y + 2, seat.z});
    m.setPlace(1, Point3{seat.x + 2, seat.y + 2, seat.z});
    EXPECT_TRUE(refusedWith(R::rangeNoConstant));
    remoteStore.setMicConstant(kMicLagMs, "phone-A", "speakers");
    reference = 1;  // the reference is always a target; the other row is not synced yet
    EXPECT_TRUE(refusedWith(R::rangeNoConstant));  // none under the usb reference's key
    remoteStore.setMicConstant(kMicLagMs, "phone-A", "usb");
    received.clear();
    measurer->range("r");
    ASSERT_TRUE(measurer->hasRun());
    measurer->finish("r");

    // Both synced now: the reference and a row timed by a phone.
    reference = 0;
    m.setMeasuredLatency(1, 0.001, LatencySource::heard);
    advanceUntil([] { return false; }, 5);  // the outputs glide to the new delay plan
    heard[speakers].extraMs = 3.0 / 0.343;
    heard[usb].extraMs = 2.4 / 0.343;
    received.clear();
    measurer->range("r");
    ASSERT_TRUE(measurer->hasRun());
    EXPECT_TRUE(m.rows()[0].muted);
    EXPECT_TRUE(m.rows()[1].muted);
    const auto arrivals = listen(2);
    ASSERT_EQ(count("chirp"), 2);
    measurer->heard("r", arrivals);
    const auto* ranged = last<MacMessage::Ranged>();
    ASSERT_NE(ranged, nullptr);
    ASSERT_EQ(ranged->distances.size(), 2u);
    EXPECT_NEAR(ranged->distances.at(0).value_or(0), 3.0, 0.05);
    EXPECT_NEAR(ranged->distances.at(1).value_or(0), 2.4, 0.05);
    EXPECT_NEAR(m.rows()[0].place.measuredDistance.value_or(0), 3.0, 0.05);
    EXPECT_NEAR(m.rows()[1].place.measuredDistance.value_or(0), 2.4, 0.05);
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_FALSE(m.rows()[1].muted);
    EXPECT_FALSE(measurer->hasRun());

    // Nothing heard: nothing stored.
    received.clear();
    measurer->range("quiet");
    listen(2);
    measurer->heard("quiet", {std::nullopt, std::nullopt});
    EXPECT_EQ(last<MacMessage::MeasureFailed>()->reason, std::string(R::notHeard));
    EXPECT_NEAR(m.rows()[1].place.measuredDistance.value_or(0), 2.4, 0.05);
}

}  // namespace
}  // namespace ondrel
