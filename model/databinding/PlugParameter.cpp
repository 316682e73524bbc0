/*
 * Implements the plug-in-side value, its host adaptor and the polling thread. setValue stores a
 * changed value in an atomic and requests the value's MessageThreadWork, which later runs
 * handleAsyncUpdate to tell listeners on the message thread. While a gesture is open, setValue
 * also pushes the new position to the linked host parameter. The adaptor maps host positions
 * through the value's scale and ignores host writes during a plug-in gesture. The thread polls
 * registered values and requests their update when they change in the second decimal.
 */
#include "model/databinding/PlugParameter.h"

#include "model/plugin/LocaleFreeText.h"

#include <cmath>
#include <limits>

namespace vantrel
{
namespace
{
// The value's first decimals as an integer (truncated).
long long truncatedDecimals (float v, double scale)
{
    // The cast truncates toward zero, so -0.0004 and 0.0004 both give 0 at scale 1000.
    return (long long) ((double) v * scale);
}
} // namespace

PlugParameterValue::PlugParameterValue (const juce::String& nameIn, ScaleDescription scaleIn, float defaultValueIn)
    : name (nameIn), scale (std::move (scaleIn)), defaultValue (defaultValueIn), value (defaultValueIn)
{
}

PlugParameterValue::~PlugParameterValue()
{
    update.cancel();
}

bool PlugParameterValue::setValue (float v)
{
    if (std::isnan (v))
        return false;
    const float old = value.load();
    // Example: an old value of 0.5004 and a new 0.5009 both give 500, so nothing is stored; 0.5010
    // gives 501 and is stored.
    if (truncatedDecimals (v, 1000.0) == truncatedDecimals (old, 1000.0))
        return false;
    value.store (v);
    update.request();
    if (isGestureOpen())
        if (auto* host = hostParameter.load())
            host->setValueNotifyingHost (getPosition());
    return true;
}

void PlugParameterValue::beginChangeGesture()
{
    // fetch_add returns the depth before the increment, so only the outermost begin (0 to 1)
    // reaches the host; nested begins only count.
    if (gestureDepth.fetch_add (1) == 0)
        if (auto* host = hostParameter.load())
            host->beginChangeGesture();
}

void PlugParameterValue::endChangeGesture()
{
    int depth = gestureDepth.load();
    // A failed exchange reloads depth, and the loop stops at zero, so an unmatched end never
    // drives the count negative; depth keeps the value before the decrement, so 1 means this call
    // closed the outermost gesture.
    while (depth > 0 && ! gestureDepth.compare_exchange_weak (depth, depth - 1)) {}
    if (depth == 1)
        if (auto* host = hostParameter.load())
            host->endChangeGesture();
}

void PlugParameterValue::handleAsyncUpdate()
{
    listeners.call ([this] (Listener& l) { l.plugParameterValueChanged (this); });
}

void PlugParameterHostAdaptor::setValue (float position)
{
    // A host write during a plug-in gesture is dropped, so the gesture keeps control of the value;
    // a NaN position is dropped too.
    if (source->isGestureOpen() || std::isnan (position))
        return;
    source->setValue (source->positionToValue (position));
}

float PlugParameterHostAdaptor::getValueForText (const juce::String& text) const
{
    // The one rule for typed numbers, the parameter's own unit (its label,
    // none) allowed; text that is no number by it keeps the current position.
    const auto read = melvane::LocaleFreeText::readTypedNumber (text, getLabel());
    // Unreadable text returns this adaptor's getValue, the current position.
    if (! read.has_value())
        return getValue();
    // Limiting to the float range first keeps the narrowing cast in range; a huge typed number
    // then lands on the scale's end position.
    const auto v = (float) juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                         (double) std::numeric_limits<float>::max(), *read);
    return source->getScale().valueToPosition (v);
}

PlugParameterChangeAndNotifyThread::PlugParameterChangeAndNotifyThread (int intervalMsIn)
    : juce::Thread ("PlugParameterChangeAndNotify"), intervalMs (intervalMsIn)
{
}

PlugParameterChangeAndNotifyThread::~PlugParameterChangeAndNotifyThread()
{
    stopThread (1000);
}

void PlugParameterChangeAndNotifyThread::addValue (PlugParameterValue::Ptr v)
{
    // A null value and a value already watched are ignored; lastSeen starts at the current value,
    // so registering triggers nothing.
    if (v == nullptr)
        return;
    const juce::ScopedLock sl (listLock);
    for (const auto& w : watched)
        if (w.value == v)
            return;
    watched.push_back ({ v, v->getValue() });
}

void PlugParameterChangeAndNotifyThread::removeValue (PlugParameterValue* v)
{
    const juce::ScopedLock sl (listLock);
    // Removing drops the list's reference to the value.
    watched.erase (std::remove_if (watched.begin(), watched.end(), [v] (const Watched& w) { return w.value == v; }),
                   watched.end());
}

void PlugParameterChangeAndNotifyThread::run()
{
    while (! threadShouldExit())
    {
        {
            // The lock is held for the whole pass, so addValue and removeValue wait until it ends.
            const juce::ScopedLock sl (listLock);
            for (auto& w : watched)
            {
                const float now = w.value->getValue();
                // lastSeen moves only when an update is triggered, so slow drift adds up: from
                // 0.50, readings 0.505 and 0.509 stay at 50, and 0.511 gives 51 and triggers.
                if (truncatedDecimals (now, 100.0) != truncatedDecimals (w.lastSeen, 100.0))
                {
                    w.value->triggerUpdate();
                    w.lastSeen = now;
                }
            }
        }
        wait (intervalMs);
    }
}
} // namespace vantrel
