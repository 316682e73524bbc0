// Couples one binding to one host parameter in both directions: host changes
// reach the binding (flags 2), other binding changes reach the host, and a
// control's value-change series becomes one host change gesture.
// Message thread only (the parameter reports through its asynchronous update).
//
// A host value enters the binding only while the parameter still holds it:
// the provider reads the parameter's value and version together, and the
// binding stores the value only if, under the binding's lock, the version is
// unchanged. Whoever stores into the parameter and the binding together under
// that lock (a restore) is therefore never overtaken by a host value read
// before it; a newer host value has its own update coming. The provider's
// own stores into the parameter are recognised by their version, not their
// value, so a host setting a value the provider once sent is still news.
#pragma once

#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/ProviderWithValueConverter.h"

#include <cmath>
#include <cstdint>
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
        // The update this store requests reports the binding's own value
        // back: recognised by the version and not taken again.
        ownVersion = parameter->setRealValueNotifyingHost (converted);
        hasOwnVersion = true;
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

    void parameterValueChanged (AudioParameterFloat*, float, float) override
    {
        const auto snapshot = parameter->getSnapshot();
        if (hasOwnVersion && snapshot.version == ownVersion)
            return;
        float realValue = 0.0f;
        if (! parameter->toReal (snapshot.normalised, realValue))
            return;
        const StillHeld stillHeld (*parameter, snapshot.version);
        this->setValueFromComponent (realValue, &stillHeld);
    }

    AudioParameterFloat* getParameter() const { return parameter; }

private:
    // The parameter has stored nothing since the given version.
    struct StillHeld : ChangeCondition
    {
        StillHeld (const AudioParameterFloat& p, std::uint32_t v) : parameter (p), version (v) {}
        bool holds() const override { return parameter.getSnapshot().version == version; }
        const AudioParameterFloat& parameter;
        const std::uint32_t version;
    };

    void closeGesture()
    {
        if (--openGestures == 0)
            parameter->endChangeGesture();
    }

    AudioParameterFloat* parameter;
    std::uint32_t ownVersion = 0;   // the version of the provider's last store
    bool hasOwnVersion = false;
    int openGestures = 0;
};
} // namespace vantrel::DataBinding
