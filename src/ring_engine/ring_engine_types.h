#pragma once
// The ring engine's records: one preallocated `re_engine` block holding the capture ring, the
// capture clock and the 20 reader slots. Fields keep the order in which the engine was designed
// so that a memory dump reads the same everywhere.
//
// Threads: fields that one thread writes and another reads are relaxed atomics (or seqlocked
// atomics read between two sequence loads); everything else belongs to the thread named in its
// comment. Nothing here allocates.

#include <atomic>
#include <cstdint>

namespace ondrel {

inline constexpr double kReEngineRate = 48000.0;     // capture frames per second
inline constexpr uint32_t kReRingFrames = 1u << 20;  // 1,048,576 stereo frames
inline constexpr uint32_t kReRingMask = kReRingFrames - 1;
// The ring also keeps the peak of every block of this many frames, so that an envelope over
// seconds reads blocks rather than every frame.
inline constexpr uint32_t kRePeakFrames = 32;
inline constexpr uint32_t kRePeakBlocks = kReRingFrames / kRePeakFrames;
inline constexpr int32_t kReSlots = 20;
inline constexpr int32_t kReBands = 6;
inline constexpr double kReLeadFrames = 4096.0;  // fixed lead behind the newest frame
inline constexpr uint32_t kReFadeFrames = 512;   // cross-fade length, output frames
inline constexpr double kReJumpFrames = 480.0;   // 10 ms: larger delay changes jump
inline constexpr double kReFineFrames = 96.0;    // 2 ms: fine-control window
inline constexpr double kReLookAhead = 1.005;
inline constexpr int32_t kRePhases = 512;  // kernel rows are p/512, p = 0..512
inline constexpr int32_t kReMaxKernels = 16;
inline constexpr double kReLateQuantum = 48.0;  // lateness grows in 1 ms steps
inline constexpr uint32_t kReLateRenders = 8;
// Lateness is taken back once every wish has stayed this far below it for this long (capture
// frames rendered), down to the largest of those wishes and one quantum to spare.
inline constexpr double kReLateRelaxMargin = 96.0;
inline constexpr double kReLateRelaxFrames = 144000.0;     // 3 s
inline constexpr double kReExtrapolationFrames = 48000.0;  // 1 s of extrapolated present times
// A timed reader whose output may take fewer frames than it asks waits for a late capture
// block rather than playing silence, while the output still holds this much queued once the
// frames it can render are in.
inline constexpr double kReWaitFloorSec = 0.025;
// Smoothing of presentation times: wide while the line is young, so that it finds the device's
// place and rate within a second or two, then narrowing as it has seen more times (as a fit
// through a growing window would), so that the times' noise is averaged over tens of seconds.
// Lasting changes are steps, which the line takes whole.
inline constexpr double kRePresentWideHz = 0.3;
inline constexpr double kRePresentNarrowHz = 0.03;
inline constexpr double kRePresentNarrowingSec = 2.0;
inline constexpr double kRePresentSeedAgeSec = 10.0;  // a line this old has found its rate
inline constexpr double kRePresentStepSec = 0.004;    // beyond this a time is a step or noise
inline constexpr uint32_t kRePresentStepRenders = 8;  // renders that make a step lasting
inline constexpr double kReReanchorFrames = 96000.0;
inline constexpr double kReReanchorSec = 0.004;
// Capture times beyond kReReanchorSec from the line, of frames that run on unbroken, move the
// line only once they have stood on one side, within kReStrayAgreeSec of their mean, for this
// many frames (50 ms) and kReStrayBlocks blocks: a sound server that hands a block over a graph
// cycle late stamps it a cycle late, and each such stamp taken as a step moved every output by
// a block and back.
inline constexpr double kReStrayFrames = 2400.0;
inline constexpr uint32_t kReStrayBlocks = 3;
inline constexpr double kReStrayAgreeSec = 0.001;
// Capture steps a reader keeps ahead of it; one more meets the oldest at once.
inline constexpr uint32_t kReStepsAhead = 4;
inline constexpr double kRePeriodMin = 2.08125e-5;             // 1/48,000 less 0.1 %
inline constexpr double kRePeriodMax = 2.0854166666666664e-5;  // 1/48,000 more 0.1 %
inline constexpr uint32_t kReEqRampFrames = 480;
inline constexpr float kReGainStep = 1.0f / 240.0f;  // gain, mix, test level per frame
// Base ratios outside this range are limited: 768 kHz and 4 kHz outputs are the extremes served
// (a larger ratio would need a kernel of more than 1,536 taps).
inline constexpr double kReMinBaseRatio = 48000.0 / 768000.0;
inline constexpr double kReMaxBaseRatio = 48000.0 / 4000.0;

// Capture clock. The pub_* group is the snapshot published under `seq` (any thread reads it);
// the rest belongs to the capture callback alone.
struct re_clock {
    std::atomic<uint32_t> seq;
    std::atomic<double> pub_frame;
    std::atomic<double> pub_host;     // seconds
    std::atomic<double> pub_period;   // seconds per capture frame
    std::atomic<uint32_t> pub_block;  // frames of the last capture block
    std::atomic<uint8_t> pub_valid;
    std::atomic<uint32_t> pub_discontinuities;
    // The first capture frame on the line after its last step: frames before it keep the line
    // before the step.
    std::atomic<double> pub_step_frame;
    // How long after their last frame was captured blocks are handed over, capture frames,
    // averaged over about a second: about 0 where they come as they are captured, tens of ms
    // where a server hands a monitor's frames over late. Read without the sequence counter.
    std::atomic<double> pub_delivery_lag;
    uint8_t locked;
    double anchor_frame;
    double anchor_host;           // seconds, filtered
    double period;                // seconds per capture frame
    double expected_sample_time;  // -1 when the device gives none
    uint32_t discontinuities;
    double tick_seconds;  // written once at creation
    double delivery_lag;  // capture frames
    // Blocks in a row whose times lie beyond the re-anchor limit on one side of the line while
    // their frames run on unbroken: their summed error and frames. Only a run that lasts is a
    // step of the device; a shorter one is the server stamping a block a cycle off.
    uint32_t stray_blocks;
    double stray_error;        // seconds, summed
    double stray_frames;       // capture frames
    double stray_first_frame;  // the run's first frame, where its step begins
    double step_frame;         // the first frame on the line after its last step
    uint32_t strays_ignored;   // runs left out, for the telemetry
    std::atomic<uint32_t> pub_strays_ignored;
};

// One resampling kernel, shared by every reader and engine and never freed once published.
// Row p (0..512) holds `taps` coefficients for a fractional position of p/512.
struct re_kernel {
    int32_t half;
    int32_t taps;
    double cutoff_hz;
    float* coefficients;  // 513 × taps floats, in the same allocation as the record
    // The rows as the tap sum reads them, in the same allocation: for each p = 0..511, row p then
    // row p + 1 minus row p (each rounded to float), both zero-padded to `sum_stride` floats, a
    // multiple of 16 (64-byte aligned). Within each block of 16 taps the order is 0 1 8 9, 2 3 10
    // 11, 4 5 12 13, 6 7 14 15, so that duplicating pairs within four-float lanes gives taps 0-7
    // and 8-15 for left and right.
    int32_t sum_stride;
    float* sum_rows;  // 512 × 2 × sum_stride floats
};

// One equaliser band as the main thread sets it; the fields are read between two loads of `seq`.
struct re_eq_param {
    std::atomic<uint32_t> seq;      // odd while being written
    std::atomic<uint32_t> kind;     // 0..7: off, peak, low shelf, high shelf, low pass, high pass,
                                    // notch, band pass
    std::atomic<double> frequency;  // Hz
    std::atomic<double> gain_db;
    std::atomic<double> q;
};

// One running filter; owned by the slot's render thread.
struct re_biquad {
    double from[5];  // b0, b1, b2, a1, a2
    double to[5];
    uint32_t ramp;  // coefficient-ramp frames left
    double z1[2];   // left, right
    double z2[2];
    uint32_t seen_seq;
    double seen_rate;
    uint8_t seen_enabled;
    uint8_t active;
};

struct re_eq {
    re_eq_param bands[kReBands];
    std::atomic<uint8_t> enabled;  // main thread writes
    std::atomic<float> preamp;     // linear; main thread writes
    std::atomic<uint8_t> clipped;  // render sets, main thread takes
    re_biquad filters[kReBands];   // render thread from here on
    float preamp_now;
    float preamp_to;
    float preamp_from;
    uint32_t preamp_ramp;
    uint8_t active;
};

// Stereo mix: left out = ll × left + rl × right; right out = lr × left + rr × right.
struct re_mix_target {
    std::atomic<float> ll, rl, lr, rr;
};

// One output's reader. The main thread writes the targets down to `reset_pending`; the render
// writes the telemetry fields (read by the main thread); everything from `position` on belongs to
// the slot's render thread (re_engine_reset touches it only while no render runs).
struct re_reader {
    std::atomic<double> delay_frames;
    // Set when the delay is planned with the slot's lateness already in it (the model's plan
    // counts every output's lateness): the reader then plays `delay_frames` late, or its
    // lateness where that is more, instead of the two added up.
    std::atomic<uint8_t> delay_covers_late;
    std::atomic<double> base_ratio;  // capture frames per output frame
    std::atomic<const re_kernel*> kernel;
    std::atomic<float> gain;
    re_mix_target mix;
    std::atomic<float> test_gain;
    std::atomic<uint8_t> reset_pending;
    // Set when the slot takes another device: the next line forgets the rate kept for the last.
    std::atomic<uint8_t> forget_rate;
    std::atomic<double> fill_error;  // capture frames; positive: the reader lags
    std::atomic<double> ppm;
    std::atomic<uint8_t> primed;
    std::atomic<double> late_frames;
    std::atomic<uint8_t> timed;
    std::atomic<uint32_t> peak_left;   // float bits
    std::atomic<uint32_t> peak_right;  // float bits
    // Where the reader reads (capture frame), published by every render that plays: a silent
    // render leaves it, so it stands still while the reader has lost its lock.
    std::atomic<double> read_position;
    // Steps of the device's timing (a block it slipped, a stall, a new latency) that the reader
    // met at once with a jump, since the engine was made; the telemetry's count of slips.
    std::atomic<uint32_t> steps_met;
    double position;  // capture frame number with fraction
    double position_delay;
    double integrator;
    float gain_now;
    float mix_now[4];  // ll, rl, lr, rr
    float test_now;
    uint8_t locked;
    double fade_position;
    uint32_t fade_left;
    uint64_t resume_after;
    re_eq eq;
    re_eq master_eq;
    uint8_t host_timed;
    double late_applied;  // capture frames, a multiple of 48
    uint32_t late_count;
    double late_min;
    double late_quiet;      // capture frames rendered with every wish well below the lateness
    double late_quiet_max;  // the largest wish during them
    double last_present;    // seconds; 0 when none
    uint32_t last_frames;
    double extrapolation_budget;  // capture frames
    uint32_t seen_discontinuities;
    uint32_t snap_discontinuities;
    uint8_t snap_valid;
    double snap_frame;
    double snap_host;
    double snap_period;
    uint32_t snap_block;
    double snap_delivery_lag;
    // The snapshot before the capture clock's last step, to measure the step by: NaN period
    // when there is none.
    double step_from_frame;
    double step_from_host;
    double step_from_period;
    uint8_t hold;  // after a capture step whose frames were not there yet: play on until they are
    double snap_step_frame;  // the capture clock's first frame after its last step
    // Steps of the capture clock the reader has not read up to yet, oldest first: its reads
    // keep the line before each until they reach its `step_at`, and there move by its
    // `step_frames`.
    uint32_t steps_ahead;
    double step_at[kReStepsAhead];
    double step_frames[kReStepsAhead];
    // The device's presentation times as a line through the frames it was given, so that
    // noisy times are smoothed while a lasting step is taken whole.
    uint8_t present_locked;
    double present_next;        // the line's time for the next render's first frame, seconds
    double present_period;      // seconds per output frame
    double present_ratio;       // the base ratio the line was started with
    uint32_t present_frames;    // frames of the last render on the line
    uint32_t present_outliers;  // consecutive times beyond the step limit, on one side
    double present_step;        // the sum of their errors, seconds
    uint8_t present_stepped;    // the line has just taken a step whole (a stall of the device)
    uint8_t present_skipped;    // that step was frames the device went on without
    double skipped_frames;      // output frames the device went on without, not yet met
    double present_feed;        // the step the line asks for, relative; NaN: none yet
    double present_noise;       // mean size of the times' distance from the line, seconds
    double present_age;         // seconds of times the line has followed since it started
    // A line that had settled (kRePresentSeedAgeSec): its period over the nominal one, and the
    // base ratio it ran at; a new line at that ratio starts from it (0: none).
    double present_rate_seed;
    double present_seed_ratio;
};

struct re_engine {
    std::atomic<uint64_t> frames_written;
    alignas(64) float ring[kReRingFrames * 2];  // interleaved left, right
    // Per block of kRePeakFrames frames, the largest absolute sample of either channel written
    // to it so far (a not-a-number sample left out, as the envelope leaves it out).
    std::atomic<float> peaks[kRePeakBlocks];
    re_clock clock;
    re_reader readers[kReSlots];
};

}  // namespace ondrel
