// Forwards one host parameter to one setter of the pitch-correction engine
// through a value converter (normalised host value -> engine value).
//
// Threads: send runs on the audio thread (every block, changed values only)
// and in prepareToPlay (every value). It reads the parameter's atomics,
// converts without allocating and calls the setter; no lock.
#pragma once

#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/ValueConverter.h"

#include <cstdint>
#include <functional>

class MelvaneIf;

namespace vantrel::melvane
{
class EngineParameterLink
{
public:
    using Setter = std::function<int32_t (MelvaneIf*, float)>;

    // converter: owned; becomes the link's second converter.
    EngineParameterLink (AudioParameterFloat* parameter, Setter setter,
                         ValueConverter<float, float>* converter, bool useNormalisedValue = true);

    EngineParameterLink (EngineParameterLink&&) noexcept = default;
    EngineParameterLink& operator= (EngineParameterLink&&) noexcept = default;

    // Sends the parameter's value to the engine. With changedOnly, only when
    // the parameter's changed flag was set (the flag is taken). Returns
    // whether the setter was called; without an engine nothing is sent and
    // no flag is taken.
    bool send (MelvaneIf* engine, bool changedOnly);

    // The engine value the parameter's current value converts to; false when
    // it cannot be converted.
    bool getEngineValue (float& engineValue) const;

    AudioParameterFloat* getParameter() const noexcept { return parameter; }

private:
    AudioParameterFloat* parameter;
    Setter setter;
    std::unique_ptr<ValueConverterWithDefault<float, float>> converter;
    bool useNormalisedValue;
};
} // namespace vantrel::melvane
