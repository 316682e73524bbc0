// Couples one binding to one host parameter in both directions: host changes
// reach the binding (flags 2), other binding changes reach the host, and a
// control's value-change series becomes one host change gesture.
// Message thread only (the parameter reports through its asynchronous update).
#pragma once

#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/ProviderWithValueConverter.h"

#include <cmath>
#include <limits>

namespace vantrel::DataBinding
{
template <typename T>
class AudioParameterFloatProvider
    : public ProviderWithValueConverter<T, float, AudioParameterFloatProvider<T>>,
      public AudioParameterFloat::Listener
{
    using Base = ProviderWithValueConverter<T, float, AudioParameterFloatProvider<T>>;

public:
    static constexpr int hostNotificationFlags = 2;

    // parameter: not owned, must outlive the provider. converter: real
    // parameter value <-> binding value, owned.
    AudioParameterFloatProvider (AudioParameterFloat* parameterIn, ValueConverter<float, T>* converterIn)
        : Base (converterIn, hostNotificationFlags), parameter (parameterIn)
    {
        parameter->addListener (this);
        auto n = parameter->getName (1000).toStdString();
        const std::string suffix = "Parameter";
        if (n.size() < suffix.size() || n.compare (n.size() - suffix.size(), suffix.size(), suffix) != 0)
            n += suffix;
        this->setName (n);
        this->setKind ("AudioParameterFloat");
    }

    ~AudioParameterFloatProvider() override
    {
        parameter->removeListener (this);
        while (openGestures > 0)
            closeGesture();
    }

    // Approximate comparison with the parameter's current real value.
    static bool approximatelyEqual (float r, float v)
    {
        if (! std::isfinite (r) || ! std::isfinite (v))
            return r == v;
        const float diff = std::fabs (r - v);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::max (std::fabs (r), std::fabs (v)) * std::numeric_limits<float>::epsilon();
    }

    bool isComponentValueDifferent (const T&, const float& converted) override
    {
        return ! approximatelyEqual (parameter->getRealValue(), converted);
    }

    void setComponentValue (const ValueChangedEvent<T>&, const float& converted) override
    {
        parameter->setRealValueNotifyingHost (converted);
        // The parameter now holds what the binding sent: a later host value
        // equal to an older one must still count as news, or the binding and
        // the parameter would drift apart.
        lastReceivedValue = parameter->getRealValue();
    }

    // Gestures are counted so that begin and end stay balanced towards the
    // host even when series overlap.
    void onStartValueChangeSeries (Provider<T>*) override
    {
        if (openGestures++ == 0)
            parameter->beginChangeGesture();
    }

    void onEndValueChangeSeries (Provider<T>*) override
    {
        if (openGestures > 0)
            closeGesture();
    }

    void parameterValueChanged (AudioParameterFloat*, float, float realValue) override
    {
        if (std::isnan (realValue) || realValue == lastReceivedValue)
            return;
        lastReceivedValue = realValue;
        this->setValueFromComponent (realValue);
    }

    AudioParameterFloat* getParameter() const { return parameter; }

private:
    void closeGesture()
    {
        if (--openGestures == 0)
            parameter->endChangeGesture();
    }

    AudioParameterFloat* parameter;
    float lastReceivedValue = 0.0f;
    int openGestures = 0;
};
} // namespace vantrel::DataBinding
