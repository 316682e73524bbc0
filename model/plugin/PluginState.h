// The processor's fixed set of named values: every user-visible setting
// except the pitch mapping itself (which lives in the MappingManager).
//
// Threads: constructed and destroyed on the message thread while no audio
// callback uses the state. Each binding guards its own value (see Binding);
// the audio thread reads them without their locks (lock-free copies of the
// values) or through per-block copies. The list of Microtuning bindings is
// filled by the constructor and never changes afterwards, so it is read
// without a lock (getMicrotuning takes none; the audio thread calls it once
// per active pitch class and block).
#pragma once

#include "model/databinding/Binding.h"

#include <juce_core/juce_core.h>

namespace vantrel::melvane
{
class PluginState
{
public:
    using IntBinding = DataBinding::Binding<int>;
    using FloatBinding = DataBinding::Binding<float>;
    using BoolBinding = DataBinding::Binding<bool>;

    static constexpr int numMicrotunings = 12;

    PluginState();

    // Number of Microtuning bindings (twelve).
    int getNumMicrotunings() const { return microtunings.size(); }

    // The Microtuning binding of output degree index, or null outside 0..11.
    // Lock-free: the list never changes after construction.
    FloatBinding* getMicrotuning (int index) const noexcept { return microtunings[index]; }

    // Correction settings, each carried by the host parameter of the same name.
    FloatBinding sensitivity { "Sensitivity" };   // percent
    FloatBinding transients { "Transients" };     // percent
    FloatBinding smoothing { "Smoothing" };       // milliseconds
    FloatBinding pitchCorrect { "PitchCorrect" }; // percent
    FloatBinding dryWet { "DryWet" };             // percent of corrected signal

    FloatBinding transpose { "Transpose" };       // semitones, -24..24 (clamping)
    IntBinding inputScaleRoot { "InputScaleRoot" }; // pitch class 0..11 (wrapping); host parameter "RootPitch"
    IntBinding inputScale { "InputScale" };       // scale-list index
    IntBinding outputScaleRoot { "OutputScaleRoot" }; // kept by the processor at input root + transposition
    IntBinding outputScale { "OutputScale" };     // scale-list index

    // Cent offsets of the output degrees 0..11 (Microtuning0 .. Microtuning11).
    // Fixed after construction, hence no lock.
    juce::OwnedArray<FloatBinding, juce::DummyCriticalSection> microtunings;
    IntBinding microtuningPreset { "MicrotuningPreset" }; // preset index, -1 for none

    IntBinding keyDetectionState { "KeyDetectionState" }; // 0 idle, 1 learning, 2 result ready, 3 apply
    IntBinding keyDetectionResultRoot { "KeyDetectionResultRoot" }; // 0..11, -1 when no key was found
    IntBinding keyDetectionResultScale { "KeyDetectionResultScale" }; // scale-list index

    IntBinding midiQuantizationRange { "MidiQuantizationRange" }; // semitones
    BoolBinding sampleRateWarningState { "SampleRateWarningState" };
    IntBinding selectedView { "SelectedView" }; // 0 simple, 1 normal, 2 advanced, 3 microtuning
    BoolBinding midiInputIsActive { "MidiInputIsActive" };
    BoolBinding setMapPointParametersOnMidiInput { "SetMapPointParametersOnMidiInput" };

private:
    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
} // namespace vantrel::melvane
