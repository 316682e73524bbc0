// A single-slot hand-over of the newest value from one writer thread to one
// reader thread (a triple buffer).
//
// Threads: publish is called by one thread at a time (typically the audio
// thread), take by one thread at a time (typically the message thread).
// Both are wait-free, take no lock and allocate nothing: the three slots are
// part of the object. A value published while an older one has not been
// taken replaces it; the reader always ends with the newest value.
#pragma once

#include <atomic>
#include <type_traits>

namespace vantrel::realtime
{
template <typename T>
class LatestValue
{
    static_assert (std::is_trivially_copyable_v<T>, "the slots are copied by assignment");

public:
    LatestValue() = default;
    explicit LatestValue (const T& initial) : slots { initial, initial, initial } {}

    LatestValue (const LatestValue&) = delete;
    LatestValue& operator= (const LatestValue&) = delete;

    // Writer: makes value the newest one.
    void publish (const T& value) noexcept
    {
        slots[writeIndex] = value;
        const int previous = middle.exchange (writeIndex | freshBit, std::memory_order_acq_rel);
        writeIndex = previous & indexMask;
    }

    // Reader: true with the newest value when one was published since the
    // last take; false (out untouched) otherwise.
    bool take (T& out) noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) == 0)
            return false;
        const int previous = middle.exchange (readIndex, std::memory_order_acq_rel);
        readIndex = previous & indexMask;
        out = slots[readIndex];
        return true;
    }

    // Any thread: whether a published value waits to be taken.
    bool hasNewValue() const noexcept { return (middle.load (std::memory_order_acquire) & freshBit) != 0; }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    T slots[3] {};
    int writeIndex = 0;            // owned by the writer
    int readIndex = 1;             // owned by the reader
    std::atomic<int> middle { 2 }; // the slot between them, with the fresh bit

    static_assert (std::atomic<int>::is_always_lock_free);
};
} // namespace vantrel::realtime
