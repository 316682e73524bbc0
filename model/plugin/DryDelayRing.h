// One channel of the processor's dry signal, delayed so that it lines up
// with the pitch-correction engine's output for the dry/wet mix.
//
// A power-of-two ring of samples with independent read and write positions.
// create() starts it with both positions at 0; the processor then moves the
// write position ahead by the delay so that the first reads return zeros.
// The ring never compares the two positions: its owner keeps the distance
// between them below the length.
//
// Threads: create and destroy allocate and free through the engines'
// allocation hooks (preparation only). write, read and setDelay take no lock
// and allocate nothing; one ring is used by one thread at a time.
#pragma once

#include <cstdint>

namespace vantrel::melvane
{
struct DryDelayRing
{
    int32_t readPosition;
    int32_t writePosition;
    int32_t length;        // a power of two
    int32_t mask;          // length - 1
    float* samples;

    // A ring of at least requestedSize samples (the next power of two; 1 for a
    // size below 1), all zero. Throws std::bad_alloc when memory runs out or
    // the size is beyond 2^30.
    static DryDelayRing* create (int32_t requestedSize);

    // Frees the ring and its samples; null does nothing.
    static void destroy (DryDelayRing* ring) noexcept;

    // Reads lag behind writes by exactly delay samples (0 .. length - 1) from
    // here on; both positions restart at the ring's start and the samples
    // are cleared.
    void setDelay (int32_t delay) noexcept;

    // Copies count samples in at the write position, wrapping at the end.
    // Only the last length samples of a longer run can be held; the write
    // position still advances by count.
    void write (const float* source, int32_t count) noexcept;

    // The sample at the read position; the position moves on by one.
    float read() noexcept
    {
        const float v = samples[readPosition];
        readPosition = (readPosition + 1) & mask;
        return v;
    }
};
} // namespace vantrel::melvane
