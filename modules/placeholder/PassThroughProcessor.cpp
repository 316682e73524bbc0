// Stand-in processor: the buses, identity and MIDI behaviour of the real
// processor, passing audio through unchanged.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Reports a single program, no editor and no saved state, and each callback is either empty or
// returns a fixed answer.
class PassThroughProcessor final : public juce::AudioProcessor
{
public:
    // Both main buses start as stereo and enabled, and the host may switch them to mono through
    // isBusesLayoutSupported.
    PassThroughProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Main", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Main", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Melvane"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Input and output must match and be mono or stereo, so mono in with stereo out, or 5.1 on
        // both sides, is refused.
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        return in == out
            && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaving both buffers untouched is what passes audio and incoming MIDI out unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Nothing is written here, so a restored session brings no data back.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

// The framework calls this for each plug-in instance and takes ownership of the returned
// processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PassThroughProcessor();
}
