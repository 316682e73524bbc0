#pragma once

#include <cstdint>

class AnalysisFrame;

// A fixed-length history of analysis-frame pointers. The owner allocates it
// once (every entry null, position -1) and never resizes it; `push` stores a
// frame at position + 1, wrapping to 0 at the length, and `get (k)` returns
// the frame k entries older than the newest. The ring does not own the
// frames: they belong to the engine's frame pool.
//
// Threads: no lock; used by the thread that runs the engine. Only `allocate`
// and `deallocate` allocate or release memory; push/get/clear are real-time
// safe.
class FrameRing
{
public:
    FrameRing() = default;
    ~FrameRing();

    FrameRing (const FrameRing&) = delete;
    FrameRing& operator= (const FrameRing&) = delete;

    // Allocates length entries (a length below 1 leaves the ring empty),
    // all null, position -1. Throws std::bad_alloc; a previous ring is
    // released first.
    void allocate (int32_t length);
    void deallocate();

    // Every entry null and position -1; the length stays.
    void clear();

    // Stores frame as the newest entry and returns its position (-1 for a
    // ring without entries, which stores nothing).
    int32_t push (AnalysisFrame* frame);

    // The frame k entries older than the newest (k = 0: the newest); null
    // for an empty ring or a k outside 0 .. length - 1.
    AnalysisFrame* get (int32_t k) const;

    // The entry at an absolute position, null outside 0 .. length - 1.
    AnalysisFrame* at (int32_t position) const;

    // The position k entries older than the newest, wrapping; -1 when empty.
    int32_t positionOf (int32_t k) const;

    bool isAllocated() const { return allocated; }
    int32_t getLength() const { return length; }
    int32_t getPosition() const { return position; }

private:
    bool allocated = false;
    int32_t length = 0;
    int32_t position = -1;
    AnalysisFrame** frames = nullptr;
};
