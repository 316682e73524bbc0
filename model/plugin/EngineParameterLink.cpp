/*
 * Builds the link around a converter with no replacement. It reads the parameter's normalised or
 * real value, converts it and passes the result to the engine's setter.
 */
#include "model/plugin/EngineParameterLink.h"

namespace vantrel::melvane
{
EngineParameterLink::EngineParameterLink (AudioParameterFloat* p, Setter s,
                                          ValueConverter<float, float>* c, bool useNormalised)
    : parameter (p),
      setter (std::move (s)),
      converter (std::make_unique<ValueConverterWithDefault<float, float>> (nullptr, c)),
      useNormalisedValue (useNormalised)
{
}

bool EngineParameterLink::getEngineValue (float& engineValue) const
{
    if (parameter == nullptr)
        return false;
    float v = parameter->getValue();
    if (! useNormalisedValue)
    {
        float real = 0.0f;
        // When the normalised value has no real counterpart, the parameter's default real value is
        // converted instead.
        v = parameter->toReal (v, real) ? real : parameter->getDefaultRealValue();
    }
    return converter->convert (v, engineValue);
}

bool EngineParameterLink::send (MelvaneIf* engine, bool changedOnly)
{
    if (engine == nullptr || parameter == nullptr || ! setter)
        return false;
    if (changedOnly)
    {
        float ignored = 0.0f;
        // The changed flag is taken before the conversion, so a conversion that fails still uses
        // up the change.
        if (! parameter->takeChangedValue (ignored))
            return false;
    }
    float engineValue = 0.0f;
    if (! getEngineValue (engineValue))
        return false;
    setter (engine, engineValue); // the engine refuses values out of its range
    return true;
}
} // namespace vantrel::melvane
