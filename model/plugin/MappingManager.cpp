#include "model/plugin/MappingManager.h"

namespace vantrel::melvane
{
MappingManager::MappingManager()
    : mapping (DegreeMapping())
{
}

MappingManager::~MappingManager()
{
    delivery.cancel();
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
    if (! exchangeMapping (newMapping, previous))
        return;
    // The listeners hear of the change from the mapping they last heard of,
    // so each call continues where the one before it ended; an audio-thread
    // change not delivered yet is folded into this one.
    const auto heard = reported;
    reported = newMapping;
    if (heard != newMapping)
        callListeners (heard, newMapping, false);
}

void MappingManager::setMappingFromAudioThread (const DegreeMapping& newMapping)
{
    DegreeMapping previous;
    if (exchangeMapping (newMapping, previous))
        delivery.request();
}

bool MappingManager::setMappingFromAudioThreadIfUnchanged (const DegreeMapping& expected,
                                                           const DegreeMapping& newMapping)
{
    if (expected == newMapping)
        return false;
    auto current = expected;
    if (! mapping.compare_exchange_strong (current, newMapping, std::memory_order_acq_rel, std::memory_order_acquire))
        return false;
    delivery.request();
    return true;
}

void MappingManager::deliverAudioThreadChanges()
{
    const auto current = getMapping();
    if (current == reported)
        return;
    const auto previous = reported;
    reported = current;
    callListeners (previous, current, true);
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
} // namespace vantrel::melvane
