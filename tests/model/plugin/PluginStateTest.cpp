/*
 * Tests the plugin's state object: each binding's name and starting value, the twelve indexed
 * microtuning bindings, the range rules on transpose and the input scale root, and the corrected
 * value stored when a control attached through a provider offers an out-of-range input. Each test
 * builds its own PluginState, so no value carries over between tests. Label edits are sent
 * synchronously, while button clicks are awaited by pumping the message loop through
 * testsupport::pumpUntil until the expected value appears.
 */
#include "model/plugin/PluginState.h"

#include "model/databinding/ButtonProviders.h"
#include "model/databinding/LabelProvider.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using vantrel::melvane::PluginState;

namespace
{
// Checks one binding's name and current value, with the name as trace so a failure in a long list
// shows which binding it was. T is deduced from both the binding and the value, so the literal
// must match the binding's type exactly (50.0f for a float binding, 0 for an int, false for a
// bool), or the call does not compile.
template <typename T>
void expectBinding (const vantrel::DataBinding::Binding<T>& binding, const char* name, T value)
{
    SCOPED_TRACE (name);
    EXPECT_EQ (binding.getName(), name);
    EXPECT_EQ (binding.getValue(), value);
}
} // namespace

TEST (PluginState, StartsWithItsDocumentedValues)
{
    const PluginState s;
    expectBinding (s.sensitivity, "Sensitivity", 50.0f);
    expectBinding (s.transients, "Transients", 100.0f);
    expectBinding (s.smoothing, "Smoothing", 46.0f);
    expectBinding (s.pitchCorrect, "PitchCorrect", 0.0f);
    expectBinding (s.dryWet, "DryWet", 100.0f);
    expectBinding (s.transpose, "Transpose", 0.0f);
    expectBinding (s.inputScaleRoot, "InputScaleRoot", 0);
    expectBinding (s.inputScale, "InputScale", 0);
    expectBinding (s.outputScaleRoot, "OutputScaleRoot", 0);
    expectBinding (s.outputScale, "OutputScale", 0);
    // Unlike the other int bindings, this one starts at -1 rather than 0.
    expectBinding (s.microtuningPreset, "MicrotuningPreset", -1);
    expectBinding (s.keyDetectionState, "KeyDetectionState", 0);
    expectBinding (s.keyDetectionResultRoot, "KeyDetectionResultRoot", 0);
    expectBinding (s.keyDetectionResultScale, "KeyDetectionResultScale", 0);
    expectBinding (s.midiQuantizationRange, "MidiQuantizationRange", 6);
    expectBinding (s.sampleRateWarningState, "SampleRateWarningState", false);
    expectBinding (s.selectedView, "SelectedView", 2);
    expectBinding (s.midiInputIsActive, "MidiInputIsActive", true);
    expectBinding (s.setMapPointParametersOnMidiInput, "SetMapPointParametersOnMidiInput", true);

    // The host parameters take the requested values as their initial values.
    EXPECT_EQ (s.smoothing.getRequestedValue(), 46.0f);
    EXPECT_EQ (s.dryWet.getRequestedValue(), 100.0f);
}

TEST (PluginState, HoldsTwelveMicrotuningsInIndexOrder)
{
    const PluginState s;
    // Asserted rather than expected, so the loop below never asks for an index the state does not
    // hold.
    ASSERT_EQ (s.getNumMicrotunings(), 12);
    for (int i = 0; i < 12; ++i)
    {
        auto* binding = s.getMicrotuning (i);
        ASSERT_NE (binding, nullptr);
        // Names are built from the index, so index 3 must be named "Microtuning3"; the temporary
        // string lives until the end of the full call, so its c_str stays valid inside
        // expectBinding.
        expectBinding (*binding, ("Microtuning" + std::to_string (i)).c_str(), 0.0f);
    }
    // Indices past either end give null rather than being clamped to the nearest microtuning.
    for (int index : { -1, 12, 1000 })
        EXPECT_EQ (s.getMicrotuning (index), nullptr);
}

TEST (PluginState, TransposeIsClampedToTwoOctaves)
{
    PluginState s;
    // The valid range is -24 to 24 inclusive, and fractions are allowed. A rejected value carries
    // a correction to the nearest bound: 30 and 24.5 become 24, while -24.5 and minus infinity
    // become -24.
    const struct { float value; bool valid; float correction; } cases[] = {
        { 24.0f, true, 0.0f }, { -24.0f, true, 0.0f }, { 7.5f, true, 0.0f },
        { 30.0f, false, 24.0f }, { 24.5f, false, 24.0f }, { -24.5f, false, -24.0f },
        { -std::numeric_limits<float>::infinity(), false, -24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The value is reset to 3 before each case, so a rejected value can be seen to leave the
        // previous value in place.
        s.transpose.setValue (3.0f);
        const auto result = s.transpose.setValue (c.value);
        EXPECT_EQ (result.valid, c.valid);
        EXPECT_EQ (result.hasCorrection, ! c.valid);
        if (! c.valid)
            EXPECT_EQ (result.correction, c.correction);
        EXPECT_EQ (s.transpose.getValue(), c.valid ? c.value : 3.0f);
    }

    // Not a number never reaches the binding.
    EXPECT_FALSE (s.transpose.setValue (std::numeric_limits<float>::quiet_NaN()).valid);
    // The value is still 3 here, from the last loop pass, whose minus infinity was rejected.
    EXPECT_EQ (s.transpose.getValue(), 3.0f);
}

TEST (PluginState, InputRootWrapsOneStepAtATime)
{
    PluginState s;
    // The valid roots are 0 to 11. The correction does not depend on how far out the value is:
    // anything above 11 is corrected to 0 (25 gives 0, not 1), and anything below 0 is corrected
    // to 11 (-5 gives 11), as if the value had stepped once past the end.
    const struct { int value; bool valid; int correction; } cases[] = {
        { 0, true, 0 }, { 11, true, 0 }, { 12, false, 0 }, { -1, false, 11 },
        { 25, false, 0 }, { -5, false, 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        s.inputScaleRoot.setValue (4);
        const auto result = s.inputScaleRoot.setValue (c.value);
        EXPECT_EQ (result.valid, c.valid);
        EXPECT_EQ (result.hasCorrection, ! c.valid);
        if (! c.valid)
            EXPECT_EQ (result.correction, c.correction);
        EXPECT_EQ (s.inputScaleRoot.getValue(), c.valid ? c.value : 4);
    }
}

TEST (PluginState, OtherBindingsStoreAnyValue)
{
    PluginState s;
    // outputScaleRoot has no range rule, unlike inputScaleRoot: 40 is stored as given.
    EXPECT_TRUE (s.outputScaleRoot.setValue (40).valid);
    EXPECT_EQ (s.outputScaleRoot.getValue(), 40);
    EXPECT_TRUE (s.sensitivity.setValue (-1000.0f).valid);
    EXPECT_EQ (s.sensitivity.getValue(), -1000.0f);
    EXPECT_TRUE (s.selectedView.setValue (-3).valid);
    EXPECT_TRUE (s.getMicrotuning (11)->setValue (75.0f).valid);
    EXPECT_EQ (s.getMicrotuning (11)->getValue(), 75.0f);
    // Setting index 11 leaves index 10 at 0, so each index has its own binding.
    EXPECT_EQ (s.getMicrotuning (10)->getValue(), 0.0f);
}

// Controls whose providers apply corrections store the suggested value.
TEST (PluginState, ControlsStoreTheSuggestedCorrection)
{
    juce::Label transposeField;
    juce::TextButton rootUp, rootDown;
    PluginState s;
    s.transpose.addProvider (new vantrel::DataBinding::LabelProvider<float> (transposeField), true);
    s.inputScaleRoot.addProvider (new vantrel::DataBinding::IncrementDecrementButtonProvider<int> (rootUp, 0), false);
    s.inputScaleRoot.addProvider (new vantrel::DataBinding::IncrementDecrementButtonProvider<int> (rootDown, 1), false);

    // The synchronous notification makes the binding handle the text before setText returns; "30"
    // is rejected, and the suggested 24 is stored instead of being dropped.
    transposeField.setText ("30", juce::sendNotificationSync);
    EXPECT_EQ (s.transpose.getValue(), 24.0f);
    transposeField.setText ("-31.5", juce::sendNotificationSync);
    EXPECT_EQ (s.transpose.getValue(), -24.0f);

    // Starting at the top of the range, the provider built with 0 steps up, to 12, which is
    // rejected and corrected to 0. The one built with 1 then steps down from 0 to -1, which is
    // corrected to 11.
    s.inputScaleRoot.setValue (11);
    rootUp.triggerClick();
    // The click reaches the binding only through the message loop, so the test pumps it until the
    // value appears.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.inputScaleRoot.getValue() == 0; }));
    rootDown.triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.inputScaleRoot.getValue() == 11; }));
}
