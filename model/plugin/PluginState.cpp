#include "model/plugin/PluginState.h"

#include "model/databinding/Validation.h"

namespace vantrel::melvane
{
PluginState::PluginState()
{
    sensitivity.setValue (50.0f);
    transients.setValue (100.0f);
    smoothing.setValue (46.0f);
    pitchCorrect.setValue (0.0f);
    dryWet.setValue (100.0f);

    transpose.setValue (0.0f);
    transpose.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, MinMaxValidation<float>::clamp));

    inputScaleRoot.setValue (0);
    inputScaleRoot.setValidation (new MinMaxValidation<int> (0, 11, MinMaxValidation<int>::wrap));

    inputScale.setValue (0);
    outputScaleRoot.setValue (0);
    outputScale.setValue (0);

    for (int i = 0; i < numMicrotunings; ++i)
    {
        auto* binding = new FloatBinding ("Microtuning" + std::to_string (i));
        {
            const juce::ScopedLock sl (microtunings.getLock());
            microtunings.add (binding);
        }
        binding->setValue (0.0f);
    }

    // No preset is selected at first (the offsets all start at 0 cents).
    microtuningPreset.setValue (-1);

    keyDetectionResultRoot.setValue (0);
    keyDetectionResultScale.setValue (0);
    midiQuantizationRange.setValue (6);
    keyDetectionState.setValue (0);
    sampleRateWarningState.setValue (false);
    selectedView.setValue (2);

    // The processor switches MIDI input on at the end of its construction;
    // a state on its own starts with the same values.
    midiInputIsActive.setValue (true);
    setMapPointParametersOnMidiInput.setValue (true);
}
} // namespace vantrel::melvane
