#include "audio_contract.h"

#include <atomic>
#include <cmath>

#include "io_log.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "support/required_tool.h"
#include "tone_analysis.h"

namespace ondrel::testkit {

void AudioContract::SetUp() {
    harness_ = GetParam().make();
    if (!harness_) SKIP_OR_FAIL_WITHOUT("backend not available here");
}

std::string harnessName(const ::testing::TestParamInfo<HarnessMaker>& info) {
    return info.param.name;
}

AudioObjectId AudioContract::device(const std::string& uid) {
    auto ids = readProperty<ObjectList>(sys(), kAudioObjectSystem, {kPropDevices});
    if (!ids) return kAudioObjectUnknown;
    for (AudioObjectId id : *ids) {
        if (readProperty<std::string>(sys(), id, {kPropDeviceUID}) == uid) return id;
    }
    return kAudioObjectUnknown;
}

namespace {

struct Counter {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    PropertyListener listener() {
        auto shared = calls;
        return [shared](AudioObjectId, const PropertyAddress&) { ++*shared; };
    }
    int count() const { return calls->load(); }
};

}  // namespace

TEST_P(AudioContract, ListsDevicesWithTheirProperties) {
    struct Expected {
        std::string uid;
        std::string name;
        uint32_t transport;
        double rateHz;
        bool hasInput;
    };
    const Expected table[] = {
        {harness().driverUID(), "Ondrel", kTransportVirtual, 48000, true},
        {harness().usbUID(), "USB Headphones", kTransportUSB, 44100, false},
        {harness().bluetoothUID(), "Bluetooth Speaker", kTransportBluetooth, 48000, false},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(row.uid);
        const AudioObjectId id = device(row.uid);
        ASSERT_NE(id, kAudioObjectUnknown);
        EXPECT_EQ(readProperty<std::string>(sys(), id, {kPropName}), row.name);
        EXPECT_EQ(readProperty<uint32_t>(sys(), id, {kPropTransportType}), row.transport)
            << fourCCString(readProperty<uint32_t>(sys(), id, {kPropTransportType}).value_or(0));
        EXPECT_EQ(readProperty<double>(sys(), id, {kPropNominalRate}), row.rateHz);
        EXPECT_FALSE(propertyIsSettable(sys(), id, {kPropNominalRate}));
        EXPECT_EQ(readProperty<uint32_t>(sys(), id, {kPropIsAlive}), 1u);

        auto outputs = readProperty<ObjectList>(sys(), id, {kPropStreams, kScopeOutput});
        ASSERT_TRUE(outputs.has_value());
        ASSERT_EQ(outputs->size(), 1u);
        EXPECT_EQ(readProperty<StreamFormat>(sys(), outputs->front(), {kPropStreamFormat}),
                  (StreamFormat{row.rateHz, 2, 32}));
        EXPECT_EQ(readProperty<uint32_t>(sys(), outputs->front(), {kPropLatency}), 0u);
        auto inputs = readProperty<ObjectList>(sys(), id, {kPropStreams, kScopeInput});
        ASSERT_TRUE(inputs.has_value());
        EXPECT_EQ(inputs->size(), row.hasInput ? 1u : 0u);
        EXPECT_EQ(readProperty<uint32_t>(sys(), id, {kPropLatency, kScopeOutput}), 0u);
        for (uint32_t element : {0u, 1u, 2u}) {
            EXPECT_TRUE(propertyIsSettable(sys(), id, {kPropVolumeScalar, kScopeOutput, element}));
        }
    }
}

TEST_P(AudioContract, RefusesWhatIsNotThere) {
    const AudioObjectId usb = device(harness().usbUID());
    ASSERT_NE(usb, kAudioObjectUnknown);
    PropertyValue value;
    EXPECT_EQ(sys().getProperty(424242, {kPropDeviceUID}, value, nullptr), kAudioErrorBadObject);
    EXPECT_EQ(sys().getProperty(usb, {fourCC("zzzz")}, value, nullptr), kAudioErrorUnknownProperty);
    EXPECT_FALSE(sys().hasProperty(usb, {kPropVolumeScalar, kScopeInput}));
    EXPECT_FALSE(sys().hasProperty(usb, {kPropVolumeScalar, kScopeOutput, 9}));
    EXPECT_FALSE(sys().hasProperty(usb, {kPropDeviceUID, kScopeGlobal, 1}));
    EXPECT_EQ(sys().setProperty(usb, {kPropDeviceUID}, std::string("x")), kAudioErrorNotSettable);
    EXPECT_EQ(sys().setProperty(usb, {kPropVolumeScalar, kScopeOutput}, 0.5),  // a double
              kAudioErrorBadValueType);
    EXPECT_EQ(sys().setProperty(usb, {kPropVolumeScalar, kScopeOutput}, std::nanf("")),
              kAudioErrorBadValue);
    auto streams = readProperty<ObjectList>(sys(), usb, {kPropStreams, kScopeOutput});
    ASSERT_TRUE(streams && !streams->empty());
    for (uint32_t notADevice : {streams->front(), 424242u, 0u}) {
        EXPECT_EQ(sys().setProperty(kAudioObjectSystem, {kPropDefaultOutput}, notADevice),
                  kAudioErrorBadValue);
    }
    IOProcId proc = kNoIOProc;
    EXPECT_EQ(sys().createIOProc(424242, &IOLog::proc, nullptr, proc), kAudioErrorBadObject);
    EXPECT_EQ(sys().startIOProc(usb, 999999), kAudioErrorBadId);
    EXPECT_EQ(sys().destroyIOProc(usb, 999999), kAudioErrorBadId);
}

TEST_P(AudioContract, DefaultOutputIsWrittenReadBackAndHeard) {
    const AudioObjectId usb = device(harness().usbUID());
    const AudioObjectId bluetooth = device(harness().bluetoothUID());
    EXPECT_EQ(readProperty<uint32_t>(sys(), kAudioObjectSystem, {kPropDefaultOutput}), bluetooth);
    Counter changes;
    ListenerId listener = kNoListener;
    ASSERT_EQ(sys().addPropertyListener(kAudioObjectSystem, {kPropDefaultOutput},
                                        changes.listener(), listener),
              kAudioNoError);
    ASSERT_EQ(sys().setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{usb}),
              kAudioNoError);
    EXPECT_EQ(readProperty<uint32_t>(sys(), kAudioObjectSystem, {kPropDefaultOutput}), usb);
    EXPECT_TRUE(harness().runUntil([&] { return changes.count() > 0; }, 3.0));
    EXPECT_EQ(sys().removePropertyListener(listener), kAudioNoError);
    EXPECT_EQ(sys().removePropertyListener(listener), kAudioErrorBadId);
}

TEST_P(AudioContract, SystemOutputKeepsWhatWasWritten) {
    const AudioObjectId driver = device(harness().driverUID());
    const AudioObjectId usb = device(harness().usbUID());
    const AudioObjectId bluetooth = device(harness().bluetoothUID());
    // Until written it follows the default output.
    EXPECT_EQ(readProperty<uint32_t>(sys(), kAudioObjectSystem, {kPropSystemOutput}), bluetooth);
    ASSERT_EQ(sys().setProperty(kAudioObjectSystem, {kPropSystemOutput}, uint32_t{usb}),
              kAudioNoError);
    ASSERT_EQ(sys().setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{driver}),
              kAudioNoError);
    EXPECT_EQ(readProperty<uint32_t>(sys(), kAudioObjectSystem, {kPropSystemOutput}), usb);
    EXPECT_EQ(readProperty<uint32_t>(sys(), kAudioObjectSystem, {kPropDefaultOutput}), driver);
}

TEST_P(AudioContract, VolumeScalarRoundTripsWithItsDecibels) {
    const AudioObjectId usb = device(harness().usbUID());
    Counter changes;
    ListenerId listener = kNoListener;
    ASSERT_EQ(sys().addPropertyListener(usb, {kPropVolumeScalar, kScopeOutput, 0},
                                        changes.listener(), listener),
              kAudioNoError);
    ASSERT_EQ(sys().setProperty(usb, {kPropVolumeScalar, kScopeOutput, 0}, 0.5f), kAudioNoError);
    EXPECT_NEAR(*readProperty<float>(sys(), usb, {kPropVolumeScalar, kScopeOutput, 0}), 0.5, 1e-4);
    EXPECT_NEAR(*readProperty<float>(sys(), usb, {kPropVolumeDecibels, kScopeOutput, 0}),
                60 * std::log10(0.5), 0.01);
    const PropertyValue scalar = 0.25f;
    EXPECT_NEAR(
        *readProperty<float>(sys(), usb, {kPropVolumeScalarToDecibels, kScopeOutput, 0}, &scalar),
        60 * std::log10(0.25), 0.01);
    ASSERT_EQ(sys().setProperty(usb, {kPropVolumeScalar, kScopeOutput, 2}, 0.25f), kAudioNoError);
    EXPECT_NEAR(*readProperty<float>(sys(), usb, {kPropVolumeScalar, kScopeOutput, 2}), 0.25, 1e-4);
    EXPECT_NEAR(*readProperty<float>(sys(), usb, {kPropVolumeScalar, kScopeOutput, 0}), 0.5, 1e-4);
    // Out of range writes are held to 0...1.
    ASSERT_EQ(sys().setProperty(usb, {kPropVolumeScalar, kScopeOutput, 1}, 1.5f), kAudioNoError);
    EXPECT_FLOAT_EQ(*readProperty<float>(sys(), usb, {kPropVolumeScalar, kScopeOutput, 1}), 1.0f);
    EXPECT_TRUE(harness().runUntil([&] { return changes.count() > 0; }, 3.0));
    sys().removePropertyListener(listener);
}

TEST_P(AudioContract, OutputIOProcGetsTimedBlocksUntilStopped) {
    const AudioObjectId usb = device(harness().usbUID());
    IOLog log;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sys().createIOProc(usb, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys().startIOProc(usb, proc), kAudioNoError);
    auto framesLogged = [&] {
        size_t frames = 0;
        for (size_t i = 0; i < log.blocks(); ++i) frames += log.log[i].frames;
        return frames;
    };
    ASSERT_TRUE(harness().runUntil([&] { return framesLogged() > 44100; }, 5.0));
    ASSERT_EQ(sys().stopIOProc(usb, proc), kAudioNoError);
    const size_t blocks = log.blocks();
    harness().runFor(0.3);
    EXPECT_EQ(log.blocks(), blocks) << "called after stop";

    size_t timed = 0;
    for (size_t i = 0; i < blocks; ++i) {
        const IOLog::Block& b = log.log[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(b.output && !b.input);
        ASSERT_EQ(b.channels, 2u);
        ASSERT_GT(b.frames, 0u);
        ASSERT_LE(b.frames, 4096u);
        ASSERT_TRUE(b.time.flags & kTimeStampSampleTimeValid);
        if (i > 0) {
            const IOLog::Block& a = log.log[i - 1];
            EXPECT_EQ(b.time.sampleTime, a.time.sampleTime + a.frames);
            if ((a.time.flags & b.time.flags & kTimeStampHostTimeValid) &&
                b.now.hostTime == a.now.hostTime) {
                // Blocks of one request: apart by exactly their frames.
                EXPECT_NEAR((b.time.hostTime - a.time.hostTime) * 1e-9, a.frames / 44100.0, 1e-6);
            }
        }
        if (!(b.time.flags & kTimeStampHostTimeValid)) continue;
        ++timed;
        // Heard after the moment of the call, and not absurdly later.
        const double aheadSec =
            (static_cast<double>(b.time.hostTime) - static_cast<double>(b.now.hostTime)) * 1e-9;
        EXPECT_GE(aheadSec, 0.0);
        EXPECT_LT(aheadSec, 2.0);
    }
    EXPECT_GT(timed, blocks / 2);
    // Over the run, presentation times advance with the frames played.
    const IOLog::Block* first = nullptr;
    const IOLog::Block* last = nullptr;
    for (size_t i = 0; i < blocks; ++i) {
        if (!(log.log[i].time.flags & kTimeStampHostTimeValid)) continue;
        if (!first) first = &log.log[i];
        last = &log.log[i];
    }
    ASSERT_TRUE(first && last && first != last);
    EXPECT_NEAR((last->time.hostTime - first->time.hostTime) * 1e-9,
                (last->time.sampleTime - first->time.sampleTime) / 44100.0,
                harness().timingToleranceSec());
    EXPECT_EQ(sys().destroyIOProc(usb, proc), kAudioNoError);
    EXPECT_EQ(sys().destroyIOProc(usb, proc), kAudioErrorBadId);
}

TEST_P(AudioContract, DriverInputHearsWhatIsPlayedIntoIt) {
    const AudioObjectId driver = device(harness().driverUID());
    IOLog log;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sys().createIOProc(driver, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys().startIOProc(driver, proc), kAudioNoError);
    harness().playIntoDriver(1000, 2.0);
    auto heard = [&] { return bestToneWindow(log.monoSamples(), 4800, 1000, 48000).ratio > 0.9; };
    EXPECT_TRUE(harness().runUntil(heard, 6.0));
    ASSERT_EQ(sys().stopIOProc(driver, proc), kAudioNoError);
    const size_t blocks = log.blocks();
    ASSERT_GT(blocks, 1u);
    for (size_t i = 0; i < blocks; ++i) {
        const IOLog::Block& b = log.log[i];
        ASSERT_TRUE(b.input && !b.output);
        ASSERT_EQ(b.channels, 2u);
        ASSERT_LE(b.frames, 4096u);
        if (i > 0) {
            EXPECT_EQ(b.time.sampleTime, log.log[i - 1].time.sampleTime + log.log[i - 1].frames);
        }
    }
    const ToneFound tone = bestToneWindow(log.monoSamples(), 4800, 1000, 48000);
    EXPECT_NEAR(tone.peak, 0.5, 0.05);
    EXPECT_EQ(sys().destroyIOProc(driver, proc), kAudioNoError);
}

TEST_P(AudioContract, StreamUsageDecidesTheDirection) {
    const AudioObjectId driver = device(harness().driverUID());
    IOLog log;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sys().createIOProc(driver, &IOLog::proc, &log, proc), kAudioNoError);
    const PropertyValue which = StreamUsage{proc, {}};
    auto usage = readProperty<StreamUsage>(sys(), driver, {kPropStreamUsage, kScopeInput}, &which);
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->streamIsOn, std::vector<uint32_t>{1});
    EXPECT_EQ(sys().setProperty(driver, {kPropStreamUsage, kScopeInput}, StreamUsage{proc, {0, 0}}),
              kAudioErrorBadValue);
    ASSERT_EQ(sys().setProperty(driver, {kPropStreamUsage, kScopeInput}, StreamUsage{proc, {0}}),
              kAudioNoError);
    ASSERT_EQ(sys().startIOProc(driver, proc), kAudioNoError);
    ASSERT_TRUE(harness().runUntil([&] { return log.blocks() > 3; }, 5.0));
    ASSERT_EQ(sys().stopIOProc(driver, proc), kAudioNoError);
    EXPECT_TRUE(log.log[0].output);
    EXPECT_FALSE(log.log[0].input);
    EXPECT_EQ(sys().destroyIOProc(driver, proc), kAudioNoError);
}

TEST_P(AudioContract, DeviceArrivalAndRemovalAreHeard) {
    Counter listChanges;
    ListenerId listener = kNoListener;
    ASSERT_EQ(sys().addPropertyListener(kAudioObjectSystem, {kPropDevices}, listChanges.listener(),
                                        listener),
              kAudioNoError);
    harness().addOutput("hotplug_out");
    ASSERT_TRUE(harness().runUntil([&] { return device("hotplug_out") != 0; }, 5.0));
    const AudioObjectId added = device("hotplug_out");
    EXPECT_EQ(readProperty<double>(sys(), added, {kPropNominalRate}), 48000.0);
    EXPECT_TRUE(harness().runUntil([&] { return listChanges.count() > 0; }, 3.0));

    Counter aliveChanges;
    ListenerId aliveListener = kNoListener;
    ASSERT_EQ(
        sys().addPropertyListener(added, {kPropIsAlive}, aliveChanges.listener(), aliveListener),
        kAudioNoError);
    const int before = listChanges.count();
    harness().removeOutput("hotplug_out");
    ASSERT_TRUE(harness().runUntil([&] { return device("hotplug_out") == 0; }, 5.0));
    EXPECT_TRUE(harness().runUntil(
        [&] { return listChanges.count() > before && aliveChanges.count() > 0; }, 3.0));
    PropertyValue value;
    EXPECT_EQ(sys().getProperty(added, {kPropNominalRate}, value, nullptr), kAudioErrorBadObject);
    sys().removePropertyListener(listener);
    sys().removePropertyListener(aliveListener);
}

TEST_P(AudioContract, RemovedListenerIsNeverCalled) {
    const AudioObjectId usb = device(harness().usbUID());
    Counter changes;
    ListenerId listener = kNoListener;
    ASSERT_EQ(sys().addPropertyListener(kAudioObjectSystem, {kPropDefaultOutput},
                                        changes.listener(), listener),
              kAudioNoError);
    ASSERT_EQ(sys().setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{usb}),
              kAudioNoError);
    // Removed before the main queue ran its delivery.
    ASSERT_EQ(sys().removePropertyListener(listener), kAudioNoError);
    harness().runFor(0.3);
    EXPECT_EQ(changes.count(), 0);
}

TEST_P(AudioContract, TapOnTheDriverHearsItBeforeItsVolume) {
    const AudioObjectId driver = device(harness().driverUID());
    ASSERT_EQ(sys().setProperty(driver, {kPropVolumeScalar, kScopeOutput, 0}, 0.5f), kAudioNoError);
    TapDescription description;
    description.name = "OndrelCapture";
    description.uuid = "8C5B2C9E-4C1B-4E0B-9E43-7A3A1C2D5E6F";
    description.deviceUID = harness().driverUID();
    AudioObjectId tap = kAudioObjectUnknown;
    ASSERT_EQ(sys().createProcessTap(description, tap), kAudioNoError);
    EXPECT_EQ(sys().createProcessTap(description, tap), kAudioErrorBadValue) << "same UUID twice";
    ASSERT_EQ(readProperty<TapDescription>(sys(), tap, {kPropTapDescription}), description);
    description.excludedProcesses = {41, 77};
    ASSERT_EQ(sys().setProperty(tap, {kPropTapDescription}, description), kAudioNoError);
    EXPECT_EQ(readProperty<TapDescription>(sys(), tap, {kPropTapDescription}), description);

    AggregateDescription aggregate;
    aggregate.name = "Ondrel Capture";
    aggregate.uid = "com.example.capture.aggregate.1";
    aggregate.taps = {{description.uuid, false}};
    aggregate.clockDeviceUID = harness().driverUID();
    AudioObjectId aggregateId = kAudioObjectUnknown;
    ASSERT_EQ(sys().createAggregateDevice(aggregate, aggregateId), kAudioNoError);
    EXPECT_EQ(device(aggregate.uid), kAudioObjectUnknown) << "private: not listed";
    EXPECT_EQ(readProperty<double>(sys(), aggregateId, {kPropNominalRate}), 48000.0);
    EXPECT_EQ(readProperty<uint32_t>(sys(), aggregateId, {kPropTransportType}),
              kTransportAggregate);
    EXPECT_EQ(readProperty<ObjectList>(sys(), aggregateId, {kPropStreams, kScopeInput})->size(),
              1u);

    IOLog log;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sys().createIOProc(aggregateId, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys().startIOProc(aggregateId, proc), kAudioNoError);
    harness().playIntoDriver(1000, 2.0);
    EXPECT_TRUE(harness().runUntil(
        [&] { return bestToneWindow(log.monoSamples(), 4800, 1000, 48000).ratio > 0.9; }, 6.0));
    ASSERT_EQ(sys().stopIOProc(aggregateId, proc), kAudioNoError);
    // The sound as it was played (0.5), not as the driver's volume left it.
    EXPECT_NEAR(bestToneWindow(log.monoSamples(), 4800, 1000, 48000).peak, 0.5, 0.05);
    EXPECT_EQ(sys().destroyIOProc(aggregateId, proc), kAudioNoError);
    EXPECT_EQ(sys().destroyAggregateDevice(aggregateId), kAudioNoError);
    EXPECT_EQ(sys().destroyProcessTap(tap), kAudioNoError);
    EXPECT_EQ(sys().destroyProcessTap(tap), kAudioErrorBadObject);
}

}  // namespace ondrel::testkit
