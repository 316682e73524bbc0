// The processor's current pitch mapping and the listeners told of its changes.
//
// Threads:
// - getMapping: any thread; one lock-free 64-bit atomic load.
// - setMapping, addListener, removeListener: message thread only; the
//   listeners are called synchronously from setMapping.
// - setMappingFromAudioThread: audio thread. Replaces the mapping with one
//   lock-free compare-and-swap, never waits, and posts one
//   CallListenersMessage (one small allocation) per real change; the
//   listeners hear of it later on the message thread.
// Listeners are called in registration order. A message still queued when
// the manager is destroyed is dropped on delivery (it holds the manager
// through a weak reference).
#pragma once

#include "model/plugin/DegreeMapping.h"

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

    // Audio thread. Replaces the mapping and posts the listener calls to the
    // message thread; nothing happens when the mapping equals the current one.
    void setMappingFromAudioThread (const DegreeMapping& newMapping);

    // Audio thread. As setMappingFromAudioThread, but only while the current
    // mapping still equals expected (the copy the caller started from): a
    // change made meanwhile on the message thread is kept, and the caller's
    // mapping dropped. Returns whether the mapping was replaced.
    bool setMappingFromAudioThreadIfUnchanged (const DegreeMapping& expected, const DegreeMapping& newMapping);

    // Message thread. Null and already registered listeners are ignored.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    friend class CallListenersMessage;

    // Replaces the mapping unless it already equals newMapping; returns
    // whether it did, with the replaced mapping in previous.
    bool exchangeMapping (const DegreeMapping& newMapping, DegreeMapping& previous) noexcept;

    void callListeners (const DegreeMapping& oldMapping, const DegreeMapping& newMapping, bool fromAudioThread);

    std::atomic<DegreeMapping> mapping;
    juce::Array<Listener*> listeners;
    juce::WeakReference<MappingManager> selfReference;

    static_assert (std::atomic<DegreeMapping>::is_always_lock_free,
                   "the mapping must cross threads without a lock");

    JUCE_DECLARE_WEAK_REFERENCEABLE (MappingManager)
    JUCE_DECLARE_NON_COPYABLE (MappingManager)
};

// Carries one audio-thread change of the mapping to the message thread.
class CallListenersMessage : public juce::CallbackMessage
{
public:
    CallListenersMessage (juce::WeakReference<MappingManager> manager,
                          const DegreeMapping& oldMapping,
                          const DegreeMapping& newMapping);

    void messageCallback() override;

private:
    juce::WeakReference<MappingManager> manager;
    DegreeMapping oldMapping, newMapping;
    bool fromAudioThread = true;
};
} // namespace vantrel::melvane
