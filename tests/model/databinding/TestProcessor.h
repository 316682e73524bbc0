// A bare processor to hold parameters, and a listener that records what the
// host would see of them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace testsupport
{
// A processor whose overrides do nothing and give fixed answers (one program, no editor, no MIDI,
// no tail), so tests can add parameters to it and listen through its listener list.
class TestProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Records "begin", "value <normalised>" and "end" as the host hears them.
struct HostJournal : juce::AudioProcessorListener
{
    // In the order the processor reported them.
    std::vector<std::string> events;
    // The parameter index is ignored, so every parameter writes into the same journal; values get
    // three decimals, as in value 0.400.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override
    {
        events.push_back ("value " + juce::String (v, 3).toStdString());
    }
    // Processor-wide changes are not recorded, so the journal holds only gestures and parameter
    // values.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events.push_back ("begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { events.push_back ("end"); }
};
} // namespace testsupport
