#include "model/plugin/PluginState.h"

#include "model/databinding/Validation.h"

namespace vantrel::melvane
{
namespace
{
// Sets a value of the state under construction. Some plug-in clients build
// the processor, and with it this state, off the message thread; the plain
// setter would then wait for the message thread. Nobody else can see the
// bindings yet, so off the message thread the value is stored right here.
template <typename T>
void initialise (DataBinding::Binding<T>& binding, T value)
{
    if (compat::isMessageThreadOrNoMessageManager())
    {
        binding.setValue (value);
        return;
    }
    if (! binding.validate (value).valid)
        return;
    DataBinding::ValueChangedEvent<T> event;
    event.binding = &binding;
    event.value = &value;
    binding.applyChange (event);
}
} // namespace

PluginState::PluginState()
{
    initialise (sensitivity, 50.0f);
    initialise (transients, 100.0f);
    initialise (smoothing, 46.0f);
    initialise (pitchCorrect, 0.0f);
    initialise (dryWet, 100.0f);

    initialise (transpose, 0.0f);
    transpose.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, MinMaxValidation<float>::clamp));

    initialise (inputScaleRoot, 0);
    inputScaleRoot.setValidation (new MinMaxValidation<int> (0, 11, MinMaxValidation<int>::wrap));

    initialise (inputScale, 0);
    initialise (outputScaleRoot, 0);
    initialise (outputScale, 0);

    for (int i = 0; i < numMicrotunings; ++i)
    {
        auto* binding = new FloatBinding ("Microtuning" + juce::String (i).toStdString());
        microtunings.add (binding);
        initialise (*binding, 0.0f);
    }

    // No preset is selected at first (the offsets all start at 0 cents).
    initialise (microtuningPreset, -1);

    initialise (keyDetectionResultRoot, 0);
    initialise (keyDetectionResultScale, 0);
    initialise (midiQuantizationRange, 6);
    initialise (keyDetectionState, 0);
    initialise (sampleRateWarningState, false);
    initialise (selectedView, 2);

    // The processor switches MIDI input on at the end of its construction;
    // a state on its own starts with the same values.
    initialise (midiInputIsActive, true);
    initialise (setMapPointParametersOnMidiInput, true);
}
} // namespace vantrel::melvane
