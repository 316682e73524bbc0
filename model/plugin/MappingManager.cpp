#include "model/plugin/MappingManager.h"

namespace vantrel::melvane
{
MappingManager::MappingManager()
    : mapping (DegreeMapping())
{
    // Create the shared weak-reference state here, on the message thread, so
    // that the audio thread only ever copies it (a reference-count increment).
    selfReference = this;
}

MappingManager::~MappingManager()
{
    masterReference.clear();
}

bool MappingManager::exchangeMapping (const DegreeMapping& newMapping, DegreeMapping& previous) noexcept
{
    auto expected = mapping.load (std::memory_order_acquire);
    do
    {
        if (expected == newMapping)
            return false;
    } while (! mapping.compare_exchange_weak (expected, newMapping,
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire));
    previous = expected;
    return true;
}

void MappingManager::setMapping (const DegreeMapping& newMapping)
{
    DegreeMapping previous;
    if (exchangeMapping (newMapping, previous))
        callListeners (previous, newMapping, false);
}

void MappingManager::setMappingFromAudioThread (const DegreeMapping& newMapping)
{
    DegreeMapping previous;
    if (exchangeMapping (newMapping, previous))
        (new CallListenersMessage (selfReference, previous, newMapping))->post();
}

bool MappingManager::setMappingFromAudioThreadIfUnchanged (const DegreeMapping& expected,
                                                           const DegreeMapping& newMapping)
{
    if (expected == newMapping)
        return false;
    auto current = expected;
    if (! mapping.compare_exchange_strong (current, newMapping, std::memory_order_acq_rel, std::memory_order_acquire))
        return false;
    (new CallListenersMessage (selfReference, expected, newMapping))->post();
    return true;
}

void MappingManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void MappingManager::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void MappingManager::callListeners (const DegreeMapping& oldMapping,
                                    const DegreeMapping& newMapping,
                                    bool fromAudioThread)
{
    // Iterate over a copy in registration order; a listener removed by an
    // earlier one is skipped, one added during the pass waits for the next.
    const auto snapshot = listeners;
    for (auto* listener : snapshot)
        if (listeners.contains (listener))
            listener->mappingChanged (oldMapping, newMapping, fromAudioThread);
}

CallListenersMessage::CallListenersMessage (juce::WeakReference<MappingManager> m,
                                            const DegreeMapping& oldM,
                                            const DegreeMapping& newM)
    : manager (std::move (m)), oldMapping (oldM), newMapping (newM)
{
}

void CallListenersMessage::messageCallback()
{
    if (auto* m = manager.get())
        m->callListeners (oldMapping, newMapping, fromAudioThread);
}
} // namespace vantrel::melvane
