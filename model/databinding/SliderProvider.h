// Keeps a slider and a float binding in step. Message thread only.
#pragma once

#include "model/databinding/ComponentProviderRemoveHelper.h"
#include "model/databinding/ProviderWithValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::DataBinding
{
namespace detail
{
// The component's ID stands in when its name is empty.
inline std::string componentName (const juce::Component& c)
{
    return (c.getName().isNotEmpty() ? c.getName() : c.getComponentID()).toStdString();
}
} // namespace detail

// A drag is one value-change series; every value of it enters the binding
// with flags 1. A correction is applied to the binding, not shown.
class SliderProvider : public ProviderWithValueConverter<float, double, SliderProvider>,
                       public juce::Slider::Listener
{
public:
    static constexpr int userNotificationFlags = 1;

    // The base owns the converter between the slider's double and the binding's float; restore and
    // rewrite stay off, so after a drag value the slider keeps what it shows.
    explicit SliderProvider (juce::Slider& slider)
        : ProviderWithValueConverter (new StaticCastConverter<double, float>(), userNotificationFlags),
          component (&slider), removalListener (this, &slider)
    {
        setName (detail::componentName (slider));
        setKind ("Slider");
        slider.addListener (this);
    }

    ~SliderProvider() override
    {
        if (auto* s = getSlider())
            s->removeListener (this);
    }

    // A deleted slider counts as different, and the negated equality makes a NaN on either side
    // differ too.
    bool isComponentValueDifferent (const float&, const double& v) override
    {
        auto* s = getSlider();
        return s == nullptr || ! (s->getValue() == v);
    }

    // Setting the value without notification keeps sliderValueChanged from sending it straight
    // back into the binding.
    void setComponentValue (const ValueChangedEvent<float>&, const double& v) override
    {
        if (auto* s = getSlider())
            s->setValue (v, juce::dontSendNotification);
    }

    juce::Slider* getSlider() const { return dynamic_cast<juce::Slider*> (component.getComponent()); }

    // Each callback checks that the slider is the one this provider is bound to.
    void sliderValueChanged (juce::Slider* s) override
    {
        if (s != nullptr && s == getSlider())
            setValueFromComponent (s->getValue());
    }

    // Drag start and drag end bracket the values sent in between as one change series.
    void sliderDragStarted (juce::Slider* s) override
    {
        if (s != nullptr && s == getSlider())
            startValueChangeSeries();
    }

    void sliderDragEnded (juce::Slider* s) override
    {
        if (s != nullptr && s == getSlider())
            endValueChangeSeries();
    }

private:
    // Held as a SafePointer so getSlider turns null once the slider is deleted.
    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<float> removalListener;
};
} // namespace vantrel::DataBinding
