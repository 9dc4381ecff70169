#pragma once
// Sample conversion between the IO procs' 32-bit floats and a stream's own sample format, so a
// stream can carry its device's format and the server copies it straight through instead of
// converting every block. The conversions are the server's own, value for value: a stream
// sounds exactly as it did when the server converted it. Real-time safe: no allocation, locks
// or system calls.

#include <pulse/sample.h>

#include <cstddef>
#include <cstdint>

namespace ondrel {

// The formats a stream can carry: float, and signed 16 bits, the format most devices run at.
bool pulseCarriesFormat(pa_sample_format_t format);

// Float samples to the format (clipped to ±1, scaled by 2^15, rounded to nearest and held within
// 16 bits), `count` samples.
void floatToPulseSamples(const float* in, void* out, size_t count, pa_sample_format_t format);
// The format's samples to float (divided by 2^15), `count` samples.
void pulseSamplesToFloat(const void* in, float* out, size_t count, pa_sample_format_t format);

}  // namespace ondrel
