#pragma once
// CBuffSrc: multichannel sample FIFO with one power-of-two ring per channel,
// all rings moving in step.
//
// A writer registers its block (channel pointers and frame count) instead of
// copying it; readers take frames first from the rings, then straight from
// the registered block; only the part nobody read is copied into the rings
// when the writer commits (explicitly, or implicitly by its next write).
// Reads are all-or-nothing: peek and readIfAvailable either deliver every
// frame asked for or nothing.
//
// The registered arrays must stay valid until they are committed or fully
// read. Dropping the FIFO's storage (reset, deallocate, a re-allocating init)
// discards a pending registration without reading it.
//
// Counts: a negative frame count is refused (false, nothing moves) by write,
// peek, readIfAvailable and advance; advance also refuses more frames than
// available(). A commit that would exceed the capacity given at init is
// refused and the registration stays; write then refuses the new block too,
// so no frames are lost or reordered.
//
// Each ring holds at least capacity + 1 frames, so a FIFO filled exactly to
// its capacity is never mistaken for an empty one.
//
// Threads: no locking; one FIFO is written and read by one thread. init and
// deallocate allocate and release (preparation only); write, commit, peek,
// advance, readIfAvailable, available and reset(false) never allocate and are
// real-time safe.

#include <cstdint>

class CBuffSrc
{
public:
    CBuffSrc() = default;
    virtual ~CBuffSrc();

    CBuffSrc(const CBuffSrc&) = delete;
    CBuffSrc& operator=(const CBuffSrc&) = delete;

    // Sets up channels rings for capacity frames with lag frames available
    // at once (zeros when clear). With the same channels and capacity the
    // storage is kept and only rewound. Returns false (changing nothing) for
    // channels < 1, capacity < 1, or a lag outside 0 .. capacity. Throws
    // std::bad_alloc on allocation failure (the FIFO is then empty).
    bool init(int32_t channels, int32_t capacity, int32_t lag, bool clear);

    // Commits the previous registration and registers channelPointers for
    // frames frames. False when channelPointers is null, frames is negative,
    // the FIFO is not initialised, or the previous registration does not fit.
    bool write(float** channelPointers, int32_t frames);

    // Moves the unread rest of the registration into the rings. False when it
    // would not fit within the capacity or when there are no rings.
    bool commit();

    // Copies the next frames frames of every channel to destination without
    // consuming them; all or nothing.
    bool peek(float** destination, int32_t frames) const;

    // Discards the next frames frames (0 .. available()).
    bool advance(int32_t frames);

    // peek, then advance by the same count when it succeeded.
    bool readIfAvailable(float** destination, int32_t frames);

    // Frames a reader can take: ring content plus unread registered frames.
    int32_t available() const;

    // Empties and clears every ring (the lag of init is not restored) and
    // drops the registration; with release also frees the storage.
    bool reset(bool release);

    // Frees the rings and pointer array; channel count and capacity become 0.
    void deallocate();

    int32_t getChannelCount() const { return channelCount; }
    int32_t getCapacity() const { return capacity; }
    int32_t getRingSize() const { return rings != nullptr ? rings[0]->size : 0; }

private:
    struct FifoRing
    {
        int32_t read;
        int32_t write;
        int32_t size;
        int32_t mask;
        float* samples;
    };

    int32_t ringContent() const;
    void dropRegistration();

    int32_t channelCount = 0;
    int32_t capacity = 0;
    int32_t registeredRead = 0;
    int32_t registeredCount = 0;
    float** registered = nullptr;
    FifoRing** rings = nullptr;
};
