// Buttons bound to bindings: radio-style value buttons, step buttons and
// toggle buttons. Message thread only.
#pragma once

#include "model/databinding/SliderProvider.h"

#include <climits>
#include <cmath>
#include <type_traits>

namespace vantrel::DataBinding
{
// A click sets onValue when the button reports itself on, else offValue
// (flags 1); the button shows on while the binding holds one of values.
class ButtonProvider : public Provider<int>, public juce::Button::Listener
{
public:
    static constexpr int userNotificationFlags = 1;

    // On and off both equal value, and values holds only value: every click sets value, and the
    // button shows on only while the binding holds exactly it.
    ButtonProvider (juce::Button& button, int value) : ButtonProvider (button, value, value, { value }) {}

    ButtonProvider (juce::Button& button, int onValueIn, int offValueIn, const juce::Array<int>& valuesIn)
        : component (&button), removalListener (this, &button)
    {
        setName (detail::componentName (button));
        setValues (onValueIn, offValueIn, valuesIn);
        button.addListener (this);
    }

    // The button may already be gone: the SafePointer then reads null and there is no listener
    // left to remove.
    ~ButtonProvider() override
    {
        if (auto* b = getButton())
            b->removeListener (this);
    }

    void setValues (int onValueIn, int offValueIn, const juce::Array<int>& valuesIn)
    {
        onValue = onValueIn;
        offValue = offValueIn;
        values = valuesIn;
    }

    // Always true, so every change and the refresh at attachment reach valueChanged, and the
    // toggle state is rewritten from the binding each time.
    bool isDifferent (const int&) override { return true; }

    void valueChanged (const ValueChangedEvent<int>& event) override
    {
        if (auto* b = getButton())
            b->setToggleState (values.contains (*event.value), juce::dontSendNotification);
    }

    juce::Button* getButton() const { return dynamic_cast<juce::Button*> (component.getComponent()); }

private:
    void buttonClicked (juce::Button* b) override
    {
        if (b != nullptr && b == getButton())
            onValueChanged (b->getToggleState() ? onValue : offValue, userNotificationFlags);
    }

    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<int> removalListener;
    int onValue = 0;
    int offValue = 0;
    juce::Array<int> values;
};

// Steps the binding to the next whole number up (direction 0) or down (1).
// A rejected step takes the validation's proposal, or does nothing without
// one; each click is one value-change series.
template <typename T>
class IncrementDecrementButtonProvider : public Provider<T>, public juce::Button::Listener
{
    static_assert (std::is_same_v<T, int> || std::is_same_v<T, float>, "int or float bindings");

public:
    enum Direction { up = 0, down = 1 };
    static constexpr int userNotificationFlags = 1;

    // direction is kept as a plain int: only 0 steps up, and every other number steps down.
    IncrementDecrementButtonProvider (juce::Button& button, int directionIn)
        : component (&button), removalListener (this, &button), direction (directionIn)
    {
        this->setName (detail::componentName (button));
        button.addListener (this);
    }

    ~IncrementDecrementButtonProvider() override
    {
        if (auto* b = getButton())
            b->removeListener (this);
    }

    bool isDifferent (const T&) override { return true; }
    void valueChanged (const ValueChangedEvent<T>&) override {}

    // The value one step from v, or false when there is none.
    bool nextValue (T v, T& next) const
    {
        if constexpr (std::is_same_v<T, int>)
        {
            // Stepping past INT_MAX or INT_MIN would overflow, so those ends have no next value
            // and the click does nothing.
            if ((direction == up && v == INT_MAX) || (direction != up && v == INT_MIN))
                return false;
            next = direction == up ? v + 1 : v - 1;
            return true;
        }
        else
        {
            // Worked in double, this gives the next whole number strictly beyond v: 2.5 up gives
            // floor(3.5) = 3, 3.0 up gives 4, and 2.5 down gives ceil(1.5) = 2. A not-a-number or
            // infinite v gives a non-finite d and no step.
            const double d = direction == up ? std::floor ((double) v + 1.0) : std::ceil ((double) v - 1.0);
            if (! std::isfinite (d))
                return false;
            next = (T) d;
            return true;
        }
    }

    juce::Button* getButton() const { return dynamic_cast<juce::Button*> (component.getComponent()); }

private:
    void buttonClicked (juce::Button* b) override
    {
        auto* binding = this->getBinding();
        if (b == nullptr || b != getButton() || binding == nullptr)
            return;

        T candidate {};
        if (! nextValue (binding->getValue(), candidate))
            return;
        // Validated here as well as in onValueChanged, so that a rejected step can be replaced by
        // the validation's correction before anything is sent.
        const auto check = binding->validate (candidate);
        if (! check.valid)
        {
            if (! check.hasCorrection)
                return;
            candidate = check.correction;
        }
        // The series brackets tell every other provider of the binding that this single value is
        // one gesture.
        this->startValueChangeSeries();
        this->onValueChanged (candidate, userNotificationFlags);
        this->endValueChangeSeries();
    }

    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<T> removalListener;
    int direction;
};

// A click negates the binding's value (not the button's state) and shows it;
// each click is one value-change series.
class ToggleButtonProvider : public Provider<bool>, public juce::Button::Listener
{
public:
    static constexpr int userNotificationFlags = 1;

    explicit ToggleButtonProvider (juce::Button& button)
        : component (&button), removalListener (this, &button)
    {
        setName (detail::componentName (button));
        setKind ("ToggleButton");
        // The button no longer flips itself on click; its state comes only from buttonClicked and
        // valueChanged, both driven by the binding.
        button.setClickingTogglesState (false);
        button.addListener (this);
    }

    ~ToggleButtonProvider() override
    {
        if (auto* b = getButton())
            b->removeListener (this);
    }

    bool isDifferent (const bool& value) override
    {
        auto* b = getButton();
        return b == nullptr || b->getToggleState() != value;
    }

    void valueChanged (const ValueChangedEvent<bool>& event) override
    {
        if (auto* b = getButton())
            b->setToggleState (*event.value, juce::dontSendNotification);
    }

    juce::Button* getButton() const { return dynamic_cast<juce::Button*> (component.getComponent()); }

private:
    void buttonClicked (juce::Button* b) override
    {
        auto* binding = getBinding();
        if (b == nullptr || b != getButton() || binding == nullptr)
            return;
        // Negating the binding's value rather than the button's state keeps a click correct even
        // when the button shows something stale.
        const bool negated = ! binding->getValue();
        // The toggle state is set here because the binding does not notify the provider that
        // caused the change.
        b->setToggleState (negated, juce::dontSendNotification);
        startValueChangeSeries();
        onValueChanged (negated, userNotificationFlags);
        endValueChangeSeries();
    }

    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<bool> removalListener;
};
} // namespace vantrel::DataBinding
