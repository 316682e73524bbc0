// The plug-in processor: buses, host parameters, the plug-in state and its
// callbacks, the pitch mapping, engine control, the state chunk and the
// settings file.
//
// Threads:
// - Construction and destruction: the thread the framework's client uses
//   (the message thread, or the host's thread under the VST3 client on
//   Linux). Neither waits for the message thread: while the processor is
//   being built its own binding changes are applied on the building thread
//   (nobody else can see the state yet) and nothing is posted that refers
//   to the processor. The shared look-and-feel is only held: the editor
//   makes it the framework's default (which creates the framework's
//   Desktop and, on Linux, starts a program), so a processor without an
//   editor starts nothing.
// - Fixed-answer overrides: any thread.
// - getStateInformation: any thread. Takes no lock a host callback could
//   hold: bindings, host parameters, map points, the mapping and the MIDI
//   scale input's remembered state are each read as one atomic value (the
//   microtuning list's lock is held only for a look-up).
// - setStateInformation: any thread, synchronous, never waiting for the
//   message thread. The chunk is screened and parsed on the calling thread;
//   when the call returns, every host parameter, map point, binding and
//   remembered MIDI value the chunk holds reads the restored value (each
//   binding's lock is taken only for the store itself, with the store into
//   its host parameter). Host changes and a restore keep one order whatever
//   their threads: a host value set before the restore but still on its way
//   to its binding is dropped (the binding stores a host value only while
//   the parameter still holds it); one set after the restore is kept. Only
//   the bindings' providers (controls, callbacks) and the mapping's
//   listeners hear of it later, on the message thread (at once when called
//   there), through a message that finds the processor through a lifeline
//   the destructor cuts; that refresh tells them what the bindings hold then
//   and never sets a host parameter. A restore sends no change gesture and
//   no value to the host: the host reads the values back. Restores are
//   serialised by their own mutex, which nothing else takes.
// - Binding callbacks and the mapping listener: message thread.
// - prepareToPlay, releaseResources: the host's preparing thread (holding
//   the callback lock while the host renders offline); they create and free
//   the engine, FIFOs, dry-delay rings and key detectors.
// - sendEngineParameters, applyMappingToEngine, processBlock,
//   processBlockBypassed: audio thread. They read parameter atomics and
//   bindings lock-free (the Microtuning list too), write the chroma snapshot
//   under a try-lock and read and publish the mapping as one atomic word;
//   nothing waits for the message thread, nothing is allocated or posted.
//   Changed per-block copies, mapping changes, map-point values for the host
//   and a learned key go to the message thread through preallocated
//   lock-free hand-overs (model/realtime); the engine's reset after a
//   bypass rewinds its buffers in place.
#pragma once

#include "engines/base/CBuffSrc.h"
#include "compat/JuceCompat.h"
#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/GenericProvider.h"
#include "model/plugin/DryDelayRing.h"
#include "model/plugin/DryHandover.h"
#include "model/plugin/EngineParameterLink.h"
#include "model/plugin/KeyDetectionDriver.h"
#include "model/plugin/MapPointParameter.h"
#include "model/plugin/MappingManager.h"
#include "model/plugin/MidiScaleInput.h"
#include "model/plugin/PitchClassControl.h"
#include "model/plugin/PluginState.h"
#include "model/plugin/RobotoTypefaceLookAndFeel.h"
#include "model/plugin/ScaleList.h"
#include "model/settings/SettingsFile.h"
#include "model/plugin/StateChunk.h"
#include "model/realtime/LatestValue.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MelvaneIf;
class Melvane;

// The pitch-class energies the pitch matrix shades its keys with.
struct ChromaSnapshot
{
    juce::CriticalSection lock;
    float values[12] {};
};

class MelvanePlugin : public juce::AudioProcessor,
                      public vantrel::compat::AAXClientExtensions,
                      public vantrel::melvane::MappingManager::Listener
{
public:
    MelvanePlugin();
    ~MelvanePlugin() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The dry signal, delayed by the same latency as a processed block
    // (crossing over from the processed signal in its first chunk, see
    // DryHandover); the MIDI passes on unchanged, and while the MIDI input
    // is on its notes (struck, let go of, ended) still reach the held notes,
    // so they match the keys held when the bypass ends.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;

    // MappingManager::Listener
    void mappingChanged (const vantrel::melvane::DegreeMapping& oldMapping,
                         const vantrel::melvane::DegreeMapping& newMapping,
                         bool fromAudioThread) override;

    // The first float parameter whose name is id; null when there is none.
    vantrel::AudioParameterFloat* findFloatParameter (const juce::String& id) const;
    // The normalised value of that parameter in the id's internal range
    // (the normalised value itself for an id without one); 0 for an unknown id.
    // Allocation-free for an id held in a stored text (the audio thread's way).
    float getInternalParameterValue (const juce::String& id) const;

    // Sends every engine parameter link (or only those whose parameter
    // changed) to the engine.
    void sendEngineParameters (MelvaneIf* engine, bool changedOnly);
    // Folds the mapping, root, transposition and microtuning into the
    // engine's per-class offsets and active flags.
    void applyMappingToEngine (const vantrel::melvane::DegreeMapping& mapping);
    // The per-class control applyMappingToEngine sends (audio thread).
    vantrel::melvane::PitchClassControl computePitchClassControl (const vantrel::melvane::DegreeMapping& mapping) const;

    const std::vector<vantrel::melvane::EngineParameterLink>& getEngineParameterLinks() const { return engineParameterLinks; }
    const juce::Array<vantrel::melvane::MapPointParameter*>& getMapPointParameters() const { return mapPointParameters; }
    const std::shared_ptr<vantrel::RobotoTypefaceLookAndFeel>& getSharedLookAndFeel() const { return lookAndFeel; }

    // Members the editor reads directly.
    juce::HashMap<juce::String, juce::NormalisableRange<float>> publicRanges;
    juce::HashMap<juce::String, juce::NormalisableRange<float>> internalRanges;
    vantrel::melvane::PluginState pluginState;
    // The user's settings file, opened by the editor (see SettingsFile).
    vantrel::melvane::SettingsFile settings;

private:
    // Cut by the destructor; a posted refresh finds the processor through it.
    struct Lifeline
    {
        std::mutex mutex;
        MelvanePlugin* owner = nullptr;
    };
    class RefreshRestoredStateMessage;

    static BusesProperties makeBuses();

    void addFloatParameter (const juce::String& id, const juce::String& unit,
                            vantrel::DataBinding::Binding<float>& binding);
    void addIntParameter (const juce::String& unit, vantrel::DataBinding::Binding<int>& binding);
    template <typename T>
    void addCallback (vantrel::DataBinding::Binding<T>& binding, const char* name,
                      void (MelvanePlugin::*method) (const vantrel::DataBinding::ValueChangedEvent<T>&));

    // A change the processor makes itself (flags 0): applied at once while
    // the processor is being built, posted afterwards.
    template <typename T>
    void setFromProcessor (vantrel::DataBinding::Binding<T>& binding, T value);

    void transposeChanged (const vantrel::DataBinding::ValueChangedEvent<float>& event);
    void inputScaleRootChanged (const vantrel::DataBinding::ValueChangedEvent<int>& event);
    void inputOrOutputScaleChanged (const vantrel::DataBinding::ValueChangedEvent<int>& event);
    void keyDetectionStateChanged (const vantrel::DataBinding::ValueChangedEvent<int>& event);
    void updateOutputScaleRoot();
    void deriveMappingFromScales();

    void freeEngineResources();

    // Audio path (MelvanePluginAudio.cpp).
    struct LearnedKeyResult
    {
        int root = 0;
        int scale = 0;
        uint32_t run = 0; // the learning run that found the key
    };
    void deliverLearnedKey();
    void runChunks (juce::AudioBuffer<float>& buffer, bool silent, bool bypassed) noexcept;
    void clearChroma() noexcept;
    // The host's bar in seconds (0 when the host gives no tempo) and where
    // the block starts in bars from the song's first bar (not finite when
    // unknown).
    struct LearningTime
    {
        float barSeconds = 0.0f;
        double barPosition = vantrel::melvane::KeyDetectionDriver::unknownPosition;
    };
    LearningTime learningTime() const;
    Melvane* chromaEngine = nullptr;   // the engine when it reports a chroma
    int preparedInputChannels = 0, preparedOutputChannels = 0;
    int sliceSize = 16384;             // frames of a host block handled at once
    std::array<float, 1024> handoverWeights {};   // one chunk's weights of the processed signal
    int majorScaleIndex = 0, minorScaleIndex = 5;
    // State chunk (MelvanePlugin.cpp).
    vantrel::melvane::SavedState collectState() const;
    float savedHostValue (const juce::String& id, float bindingValue) const;
    int savedRootPitch() const;
    void applyRestoredState (const vantrel::melvane::RestoredState& state);
    template <typename T>
    void restoreHostValue (const juce::String& id, vantrel::DataBinding::Binding<T>& binding,
                           const std::optional<T>& value);
    void refreshRestoredBindings();
    // The provider that couples the binding to its host parameter; null for
    // a binding without one.
    vantrel::DataBinding::Provider<float>* hostParameterProviderOf (const vantrel::DataBinding::Binding<float>& binding) const;
    vantrel::DataBinding::Provider<int>* hostParameterProviderOf (const vantrel::DataBinding::Binding<int>& binding) const;
    vantrel::DataBinding::Provider<bool>* hostParameterProviderOf (const vantrel::DataBinding::Binding<bool>&) const { return nullptr; }

public:
    std::atomic<bool> prepared { false };
    double sampleRate = 0.0;
    int blockSize = 0;
    MelvaneIf* engine = nullptr;
    std::vector<vantrel::melvane::EngineParameterLink> engineParameterLinks;
    vantrel::melvane::ScaleList scaleList;
    vantrel::melvane::MappingManager mappingManager;
    bool sampleRateUnsupported = false;
    vantrel::melvane::KeyDetectionDriver keyDetectionDriver;
    juce::Array<vantrel::melvane::DryDelayRing*> dryDelayRings;
    CBuffSrc inputFifo, outputFifo;
    juce::AudioBuffer<float> inputChunk, outputChunk;
    ChromaSnapshot chromaSnapshot;
    juce::Array<vantrel::melvane::MapPointParameter*> mapPointParameters;
    // Set by a bypassed chunk the engine did not process: the next
    // processBlock resets the engine, and the output stays dry until the
    // engine's output is real again (dryHandover).
    bool engineResetRequested = false;
    vantrel::melvane::DryHandover dryHandover;
    vantrel::melvane::MidiScaleInput midiScaleInput;

private:
    std::shared_ptr<vantrel::RobotoTypefaceLookAndFeel> lookAndFeel;
    std::shared_ptr<Lifeline> lifeline;
    bool constructing = true;
    std::mutex restoreMutex;   // one restore at a time; held by nothing else
    // The host parameters' providers (owned by their bindings).
    std::vector<vantrel::DataBinding::Provider<float>*> floatHostProviders;
    vantrel::DataBinding::Provider<int>* rootPitchHostProvider = nullptr;

    // The key a learning run found, from the audio thread to the message
    // thread (declared last: no delivery runs once destruction reaches the
    // members).
    vantrel::realtime::LatestValue<LearnedKeyResult> learnedKeys;
    vantrel::realtime::MessageThreadWork learnedKeyDelivery { [this] { deliverLearnedKey(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MelvanePlugin)
};
