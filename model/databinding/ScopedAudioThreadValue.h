// The audio thread's private per-block copy of a binding's value.
//
// Threads: constructed and destroyed on the audio thread. The constructor
// reads the binding without its lock (never waits behind a change in progress
// on the message thread; it then sees the value before it). The destructor, only when the copy
// changed, allocates one UpdateValueSourceMessage and posts it; it never
// waits. The message refers to the binding weakly: a change whose binding is
// gone before delivery is dropped. The binding must outlive the scope.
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
    // Applies a copied value to its binding on the message thread (flags 0).
    class UpdateValueSourceMessage : public juce::CallbackMessage
    {
    public:
        UpdateValueSourceMessage (BindingType& b, ValueType v) : binding (&b), value (v) {}

        void messageCallback() override
        {
            if (auto* b = binding.get())
                b->setValue (value, 0);   // applied at once on the message thread
        }

    private:
        juce::WeakReference<BindingType> binding;
        ValueType value;
    };

    explicit ScopedAudioThreadValue (BindingRef bindingIn)
        : binding (bindingIn), startValue (bindingIn.getValueWithoutLock()), value (startValue) {}

    virtual ~ScopedAudioThreadValue()
    {
        // For floats "changed" is the negation of equality: a NaN copy is sent
        // (and refused by a range validation on the message thread).
        if (! (value == startValue))
            compat::postMessage (new UpdateValueSourceMessage (binding, value));
    }

    ScopedAudioThreadValue (const ScopedAudioThreadValue&) = delete;
    ScopedAudioThreadValue& operator= (const ScopedAudioThreadValue&) = delete;

    ValueType getStartValue() const { return startValue; }

    BindingRef binding;
    const ValueType startValue;
    ValueType value;
};
} // namespace vantrel
