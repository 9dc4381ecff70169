#pragma once
// The ring engine: plain functions over one preallocated `re_engine` block. One stereo capture
// ring at 48 kHz with its capture clock, and 20 reader slots that each resample, delay,
// drift-correct, equalise, gain and mix the capture stream for one output.
//
// Threads: setters run on the main thread; each slot's render runs on one thread at a time (the
// device's IO thread or a sender's pump); re_engine_write / re_engine_note_capture run on the
// capture callback's thread only. Renders and capture calls never allocate, lock, log or make
// system calls (re_engine_render_at and re_engine_host_now_sec read the monotonic clock).
// Slots are 0..19; functions with a slot ignore other values (renders write silence).

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

// --- Block, capture ring and capture clock -------------------------------------------------

// Main thread. Null when the allocation fails.
re_engine* re_engine_create();
// Main thread, after every callback that uses the engine has been removed.
void re_engine_destroy(re_engine* eng);
// Main thread, while no callback runs: start the ring, the clock and every reader over.
void re_engine_reset(re_engine* eng);
// Capture thread only: append `count` interleaved stereo frames.
void re_engine_write(re_engine* eng, const float* frames, uint32_t count);
uint64_t re_engine_frames_written(const re_engine* eng);
// Capture thread only, before the block is written: frame = frames written before the block,
// hostSec = host time of its first frame, sampleTime = device sample time or negative for none.
void re_engine_note_capture(re_engine* eng, uint64_t frame, uint32_t count, double hostSec,
                            double sampleTime);
// The same, for a block handed over at `deliveredSec` (host seconds; not above 0: unknown):
// how long after its last frame was captured blocks come is followed, and readers wish for
// that much more lateness.
void re_engine_note_capture_delivered(re_engine* eng, uint64_t frame, uint32_t count,
                                      double hostSec, double sampleTime, double deliveredSec);
// Any thread: host seconds at which capture frame `frame` was captured; -1 when unknown.
double re_engine_frame_host_sec(const re_engine* eng, double frame);
double re_engine_host_ticks_to_sec(const re_engine* eng, uint64_t ticks);
double re_engine_host_now_sec(const re_engine* eng);
// Main thread: one peak per bucket over the newest frames, oldest bucket first.
void re_engine_envelope(const re_engine* eng, float* out, uint32_t buckets,
                        uint32_t framesPerBucket);
// Main thread: `count` mono samples ending `skip` frames before the newest, oldest first.
void re_engine_recent(const re_engine* eng, float* out, uint32_t count, uint32_t skip);

// --- Readers: delay, resampling, drift correction --------------------------------------------

void re_engine_set_delay_ms(re_engine* eng, int32_t slot, double ms);
double re_engine_delay_ms(const re_engine* eng, int32_t slot);
// Main thread: whether the slot's delay already holds its lateness (a delay plan that counts
// every output's lateness sets it). Off: the reader plays delay + lateness late; on: the larger
// of the two, so that a delayed output takes its own lateness out of its delay at once rather
// than playing both until the plan catches up.
void re_engine_set_delay_covers_late(re_engine* eng, int32_t slot, bool on);
// How late the reader plays beyond the fixed lead, lateness included, ms; guarded.
double re_engine_heard_delay_ms(const re_engine* eng, int32_t slot);
// Main thread only: may build a kernel under re_kernels_lock.
void re_engine_set_base_ratio(re_engine* eng, int32_t slot, double ratio);
// The slot takes another device: the rate its reader kept for the last one is not used.
void re_engine_forget_device_rate(re_engine* eng, int32_t slot);
void re_engine_reset_reader(re_engine* eng, int32_t slot);
// Render thread of the slot, before its next render: the device went on without `frames` of its
// own frames since the last render (a cycle the sound server ran without this output), so the
// next render is heard that much later; met at once rather than as a step its times must show.
void re_engine_note_output_skip(re_engine* eng, int32_t slot, double frames);
// Render thread of the slot. `out` gets exactly `frames` interleaved stereo frames.
void re_engine_render(re_engine* eng, int32_t slot, float* out, uint32_t frames);
// presentSec: host time at which out's first frame is heard (<= 0: none); nowSec: current time.
void re_engine_render_at_host(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                              double presentSec, double nowSec);
void re_engine_render_at(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                         double presentSec);
// As re_engine_render_at_host, for an output that can take fewer frames than it asked for and
// ask again for the rest later: when the capture has not yet reached the frames a timed reader
// needs (a late capture block) and the output still holds enough queued to wait, renders only
// the frames it can (perhaps none) instead of silence. Returns the frames rendered.
uint32_t re_engine_render_ready_at_host(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                                        double presentSec, double nowSec);
uint32_t re_engine_render_ready_at(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                                   double presentSec);
// Telemetry, any thread; a value may be one buffer old.
bool re_engine_primed(const re_engine* eng, int32_t slot);
double re_engine_fill_err_ms(const re_engine* eng, int32_t slot);
double re_engine_ppm(const re_engine* eng, int32_t slot);
double re_engine_late_ms(const re_engine* eng, int32_t slot);
bool re_engine_timed(const re_engine* eng, int32_t slot);
// Steps of the slot's device timing met at once with a jump (slips of the output), ever.
uint32_t re_engine_steps_met(const re_engine* eng, int32_t slot);
// The capture frame the slot last read from in a render that played; it stands still while the
// reader renders silence (it has lost its lock, or waits for the frames its delay needs).
double re_engine_read_position(const re_engine* eng, int32_t slot);

// Capture frames per output frame for an output running at `rateHz` (48,000 / rate, for every
// rate); 1.0 for a rate that is not a positive number.
double re_base_ratio_for_rate(double rateHz);

// --- Signal chain: gain, mix, test sound, meters, equalisers ---------------------------------

void re_engine_set_gain(re_engine* eng, int32_t slot, float gain);
void re_engine_set_mix(re_engine* eng, int32_t slot, float ll, float rl, float lr, float rr);
void re_engine_set_test_gain(re_engine* eng, int32_t slot, float level);
void re_engine_take_peak(re_engine* eng, int32_t slot, float* left, float* right);

void re_engine_set_eq_band(re_engine* eng, int32_t slot, int32_t band, int32_t kind,
                           double frequencyHz, double gainDb, double q);
void re_engine_set_eq_enabled(re_engine* eng, int32_t slot, bool on);
void re_engine_set_eq_preamp_db(re_engine* eng, int32_t slot, double db);
bool re_engine_take_eq_clip(re_engine* eng, int32_t slot);
void re_engine_set_master_eq_band(re_engine* eng, int32_t band, int32_t kind, double frequencyHz,
                                  double gainDb, double q);
void re_engine_set_master_eq_enabled(re_engine* eng, bool on);
void re_engine_set_master_eq_preamp_db(re_engine* eng, double db);
bool re_engine_take_master_eq_clip(re_engine* eng);

// Any thread: biquad coefficients (divided by a0) and one band's magnitude response.
void re_eq_coefficients(int32_t kind, double* b0, double* b1, double* b2, double* a1, double* a2,
                        double sampleRate, double frequencyHz, double gainDb, double q);
double re_eq_band_magnitude_db(int32_t kind, double sampleRate, double frequencyHz, double gainDb,
                               double q, double atHz);

}  // namespace ondrel
