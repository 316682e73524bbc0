// An editable label bound to an int or float binding. Text that cannot be
// read restores the label, a correction is shown, and every accepted entry is
// rewritten in its canonical form. Message thread only.
#pragma once

#include "model/databinding/SliderProvider.h"
#include "model/databinding/StringConverter.h"

namespace vantrel::DataBinding
{
// Label text enters the binding through setValueFromComponent with restore, correction and rewrite
// all switched on: unreadable text puts back the binding's text, a correction is stored and shown,
// and an accepted entry is shown as convertBack writes it, so "12.0" in an int label becomes 12
// and reads "12".
template <typename T>
class LabelProvider : public ProviderWithValueConverter<T, std::string, LabelProvider<T>>,
                      public juce::Label::Listener
{
    using Base = ProviderWithValueConverter<T, std::string, LabelProvider<T>>;

public:
    static constexpr int userNotificationFlags = 1;

    // The base owns the new converter; removalListener removes this provider from its binding when
    // the label is deleted.
    explicit LabelProvider (juce::Label& label)
        : Base (new StringConverter<T>(), userNotificationFlags),
          component (&label), removalListener (this, &label)
    {
        this->setName (detail::componentName (label));
        this->setKind ("Label");
        this->setRestoreOnConversionFailure (true);
        this->setApplyCorrection (true);
        this->setRewriteComponent (true);
        label.addListener (this);
    }

    ~LabelProvider() override
    {
        if (auto* l = getLabel())
            l->removeListener (this);
    }

    // A deleted label counts as different.
    bool isComponentValueDifferent (const T&, const std::string& text) override
    {
        auto* l = getLabel();
        return l == nullptr || l->getText().toStdString() != text;
    }

    // Every display path ends in show, which sets the text without notification so
    // labelTextChanged does not feed the shown text back into the binding.
    void setComponentValue (const ValueChangedEvent<T>&, const std::string& text) override { show (text); }
    void restoreComponentValue (const std::string& text) override { show (text); }
    void showCorrectedValue (const std::string& text) override { show (text); }
    void refreshComponentValue (const std::string& text) override { show (text); }

    // The SafePointer yields null once the label is deleted, so each access checks it.
    juce::Label* getLabel() const { return dynamic_cast<juce::Label*> (component.getComponent()); }

private:
    void show (const std::string& text)
    {
        if (auto* l = getLabel())
            l->setText (juce::String::fromUTF8 (text.c_str()), juce::dontSendNotification);
    }

    // Only the label this provider was built for reaches the binding.
    void labelTextChanged (juce::Label* l) override
    {
        if (l != nullptr && l == getLabel())
            this->setValueFromComponent (l->getText().toStdString());
    }

    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<T> removalListener;
};
} // namespace vantrel::DataBinding
