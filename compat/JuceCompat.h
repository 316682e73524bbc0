// Everything that bridges the gap between JUCE 7.0.5 (the framework on this
// platform) and the newer framework interfaces the code is written against.
// Keep every such shim in this one header, one section per topic.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace vantrel::compat
{
// ---------------------------------------------------------------------------
// Fonts: JUCE 7 has no FontOptions; a font is made from name, style and
// height directly.
inline juce::Font makeFont (const juce::String& typefaceName, const juce::String& styleName, float height)
{
    return juce::Font (typefaceName, styleName, height);
}

// ---------------------------------------------------------------------------
// Listener lists.
//
// juce::ListenerList of 7.0.5 calls its listeners last-added first and asserts
// on null listeners. Our listener lists call in registration order, ignore a
// null listener and a listener that is already present, and tolerate listeners
// that are added or removed while a call is running (a listener removed during
// a call is not called afterwards; one added during a call is called in the
// same pass). Not thread-safe: use it from one thread (the message thread).
template <class ListenerClass>
class OrderedListenerList
{
public:
    OrderedListenerList() = default;
    OrderedListenerList (const OrderedListenerList&) = delete;
    OrderedListenerList& operator= (const OrderedListenerList&) = delete;

    void add (ListenerClass* listener)
    {
        if (listener == nullptr || contains (listener))
            return;
        listeners.push_back (listener);
    }

    void remove (ListenerClass* listener)
    {
        if (listener == nullptr)
            return;
        for (auto& entry : listeners)
        {
            if (entry == listener)
            {
                entry = nullptr;
                ++removedWhileCalling;
            }
        }
        compactIfIdle();
    }

    bool contains (const ListenerClass* listener) const
    {
        return listener != nullptr
            && std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    int size() const
    {
        return (int) std::count_if (listeners.begin(), listeners.end(),
                                    [] (auto* l) { return l != nullptr; });
    }

    bool isEmpty() const { return size() == 0; }

    void clear()
    {
        for (auto& entry : listeners)
            entry = nullptr;
        removedWhileCalling = 1;
        compactIfIdle();
    }

    // Calls fn (listener&) on every listener in registration order.
    template <typename Callback>
    void call (Callback&& fn)
    {
        ++callDepth;
        for (size_t i = 0; i < listeners.size(); ++i)
            if (auto* l = listeners[i])
                fn (*l);
        --callDepth;
        compactIfIdle();
    }

private:
    void compactIfIdle()
    {
        if (callDepth > 0 || removedWhileCalling == 0)
            return;
        listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr), listeners.end());
        removedWhileCalling = 0;
    }

    std::vector<ListenerClass*> listeners;
    int callDepth = 0;
    int removedWhileCalling = 0;
};

// ---------------------------------------------------------------------------
// Normalisable ranges.
//
// NormalisableRange::convertTo0to1 / convertFrom0to1 of 7.0.5 assert (debug)
// on input outside the range or 0..1, and pass not-a-number values through.
// These helpers limit the input first and refuse not-a-number values, so no
// NaN leaves a range conversion.

// Limits v to 0..1; a not-a-number value becomes 0.
template <typename V>
V limitTo0To1 (V v) noexcept
{
    if (std::isnan (v))
        return V (0);
    return std::clamp (v, V (0), V (1));
}

// Real value to normalised value. Returns false (out untouched) for a
// not-a-number value; infinities and out-of-range values are limited to the
// range first, the result to 0..1.
template <typename V>
bool convertTo0to1 (const juce::NormalisableRange<V>& range, V value, V& out) noexcept
{
    if (std::isnan (value))
        return false;
    const auto lo = std::min (range.start, range.end);
    const auto hi = std::max (range.start, range.end);
    if (! (hi > lo))
    {
        out = V (0);
        return true;
    }
    const auto normalised = range.convertTo0to1 (std::clamp (value, lo, hi));
    if (std::isnan (normalised))
        return false;
    out = limitTo0To1 (normalised);
    return true;
}

// Normalised value to real value. Returns false (out untouched) for a
// not-a-number input or result; the input is limited to 0..1 first.
template <typename V>
bool convertFrom0to1 (const juce::NormalisableRange<V>& range, V proportion, V& out) noexcept
{
    if (std::isnan (proportion))
        return false;
    const auto real = range.convertFrom0to1 (limitTo0To1 (proportion));
    if (std::isnan (real))
        return false;
    out = real;
    return true;
}

// ---------------------------------------------------------------------------
// Posted messages.
//
// MessageManager::MessageBase::post() of 7.0.5 returns false (and deletes the
// message) when there is no message manager or its loop has been told to stop.
// A message that was posted is delivered only while someone runs the loop, and
// pending messages are deleted undelivered when the message manager goes.

// Posts the message; false when it could not be posted (it is deleted then).
inline bool postMessage (juce::MessageManager::MessageBase* message)
{
    return message != nullptr && message->post();
}

// True while a message manager exists and its loop has not been told to stop,
// i.e. while a posted message can still be delivered.
inline bool messageLoopCanDeliver()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->hasStopMessageBeenSent();
}

// True when the calling thread is the message thread. With no message manager
// at all there is no message thread that could run concurrently.
inline bool isMessageThreadOrNoMessageManager()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

// ---------------------------------------------------------------------------
// Change gestures.
//
// Debug builds of 7.0.5 assert on nested or concurrent begin/end change
// gestures. Our gestures may legitimately come from the message thread and
// the audio thread, so the build defines the switch that turns the check off
// (see cmake/MelvaneDependencies.cmake). Gesture begin/end calls must still be
// balanced by their callers.
} // namespace vantrel::compat

#if defined(JucePlugin_Build_VST3) || defined(JUCE_AUDIO_PROCESSORS_H_INCLUDED)
 #if ! JUCE_DISABLE_AUDIOPROCESSOR_BEGIN_END_GESTURE_CHECKING
  #error "Build with JUCE_DISABLE_AUDIOPROCESSOR_BEGIN_END_GESTURE_CHECKING=1: gestures may come from two threads"
 #endif
#endif

// ---------------------------------------------------------------------------
// AAX client extensions.
//
// The newer framework gives every processor a juce::AAXClientExtensions base
// whose operations a processor may override. 7.0.5 has no such class (and no
// AAX client on this platform); this empty stand-in keeps the processor's
// class list as it is written. The processor overrides nothing of it.
namespace vantrel::compat
{
struct AAXClientExtensions
{
    virtual ~AAXClientExtensions() = default;
};
} // namespace vantrel::compat
