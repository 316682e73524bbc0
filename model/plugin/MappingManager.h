// The processor's current pitch mapping and the listeners told of its changes.
//
// Threads:
// - getMapping: any thread; one lock-free 64-bit atomic load.
// - setMapping, addListener, removeListener: message thread only; the
//   listeners are called synchronously from setMapping.
// - setMappingFromAudioThread(IfUnchanged): audio thread. Replaces the
//   mapping with one lock-free compare-and-swap and requests a delivery from
//   the message thread (two atomic flags): no lock, no allocation, no
//   waiting. The message thread tells the listeners within a few
//   milliseconds, once, from the mapping they last heard of to the newest
//   one: any number of audio-thread changes in between coalesce into one
//   call, and the final mapping is never lost.
// - deliverAudioThreadChanges: message thread (the delivery itself; tests
//   may call it to deliver at once).
// Listeners are called in registration order. No delivery runs after the
// manager's destruction has begun.
#pragma once

#include "model/plugin/DegreeMapping.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace vantrel::melvane
{
class MappingManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Message thread: the current mapping changed from oldMapping to
        // newMapping; fromAudioThread tells who made the change.
        virtual void mappingChanged (const DegreeMapping& oldMapping,
                                     const DegreeMapping& newMapping,
                                     bool fromAudioThread) = 0;
    };

    MappingManager();
    ~MappingManager();

    // The current mapping, read whole.
    DegreeMapping getMapping() const noexcept { return mapping.load (std::memory_order_acquire); }

    // Message thread. Replaces the mapping and calls every listener at once;
    // nothing happens when the new mapping equals the current one.
    void setMapping (const DegreeMapping& newMapping);

    // Audio thread. Replaces the mapping and has the message thread tell the
    // listeners; nothing happens when the mapping equals the current one.
    void setMappingFromAudioThread (const DegreeMapping& newMapping);

    // Audio thread. As setMappingFromAudioThread, but only while the current
    // mapping still equals expected (the copy the caller started from): a
    // change made meanwhile on the message thread is kept, and the caller's
    // mapping dropped. Returns whether the mapping was replaced.
    bool setMappingFromAudioThreadIfUnchanged (const DegreeMapping& expected, const DegreeMapping& newMapping);

    // Message thread: tells the listeners (fromAudioThread true) about the
    // audio thread's changes since they last heard of the mapping, as one
    // change to the current mapping; nothing when there is none.
    void deliverAudioThreadChanges();

    // Any thread but the audio thread: waits for a delivery in progress and
    // lets none run afterwards (an owner that is itself a listener calls it
    // first in its destructor, which may run on another thread).
    void cancelDeliveries() { delivery.cancel(); }

    // Message thread. Null and already registered listeners are ignored.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    // Replaces the mapping unless it already equals newMapping; returns
    // whether it did, with the replaced mapping in previous.
    bool exchangeMapping (const DegreeMapping& newMapping, DegreeMapping& previous) noexcept;

    void callListeners (const DegreeMapping& oldMapping, const DegreeMapping& newMapping, bool fromAudioThread);

    std::atomic<DegreeMapping> mapping;
    juce::Array<Listener*> listeners;
    DegreeMapping reported;   // the mapping the listeners last heard of (message thread)
    realtime::MessageThreadWork delivery { [this] { deliverAudioThreadChanges(); } };

    static_assert (std::atomic<DegreeMapping>::is_always_lock_free,
                   "the mapping must cross threads without a lock");

    JUCE_DECLARE_NON_COPYABLE (MappingManager)
};
} // namespace vantrel::melvane
