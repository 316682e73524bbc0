// The audio thread's private per-block copy of a binding's value.
//
// Threads: constructed and destroyed on the audio thread. The constructor
// reads the binding without its lock (never waits behind a change in progress
// on the message thread; it then sees the value before it). The destructor,
// only when the copy changed, hands the value to the binding's audio-thread
// slot (Binding::setValueFromAudioThread): no lock, no allocation, no
// waiting; the message thread applies it within a few milliseconds, and of
// several blocks' changes before then the newest wins. The binding must
// outlive the scope.
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/Binding.h"

#include <type_traits>

namespace vantrel
{
template <typename ValueType, typename BindingRef>
class ScopedAudioThreadValue
{
    using BindingType = std::remove_reference_t<BindingRef>;
    static_assert (std::is_same_v<BindingType, DataBinding::Binding<ValueType>>, "a binding of the value's type");

public:
    explicit ScopedAudioThreadValue (BindingRef bindingIn)
        : binding (bindingIn), startValue (bindingIn.getValueWithoutLock()), value (startValue) {}

    virtual ~ScopedAudioThreadValue()
    {
        // For floats "changed" is the negation of equality: a NaN copy is sent
        // (and refused by a range validation on the message thread).
        if (! (value == startValue))
            binding.setValueFromAudioThread (value);
    }

    ScopedAudioThreadValue (const ScopedAudioThreadValue&) = delete;
    ScopedAudioThreadValue& operator= (const ScopedAudioThreadValue&) = delete;

    ValueType getStartValue() const { return startValue; }

    BindingRef binding;
    const ValueType startValue;
    ValueType value;
};
} // namespace vantrel
