// The processor in process: preparation and release, unsupported rates,
// reactions to the scale, root and transposition bindings, key learning.
#include "model/plugin/MelvanePlugin.h"

#include "engines/base/VtlAlloc.h"
#include "engines/pitch/MelvaneIf.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace vantrel::melvane;

namespace
{
struct MelvanePluginAudioTest : ::testing::Test
{
    void SetUp() override
    {
        plugin = std::make_unique<MelvanePlugin>();
        testsupport::settleMessageThread();
    }
    void TearDown() override
    {
        plugin->releaseResources();
        plugin.reset();
        testsupport::settleMessageThread();
    }

    int scale (const char* name) const { return plugin->scaleList.indexOfName (name); }

    // A change made through a control (flags 1), applied at once.
    void choose (vantrel::DataBinding::Binding<int>& binding, int value)
    {
        binding.setValue (value, 1);
        testsupport::settleMessageThread();
    }

    // A fresh processor taking held notes (a quantisation range of 6),
    // prepared for blocks of 256 at 44.1 kHz.
    void startWithHeldNotes()
    {
        plugin = std::make_unique<MelvanePlugin>();
        testsupport::settleMessageThread();
        plugin->pluginState.midiQuantizationRange.setValue (6);
        plugin->prepareToPlay (44100.0, 256);
        testsupport::settleMessageThread();
    }

    // One block of silence, processed or bypassed, with at most one event
    // (at sample 10), which passes on as it came.
    void playBlock (std::optional<juce::MidiMessage> event, bool bypassed)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        if (event)
            midi.addEvent (*event, 10);
        if (bypassed)
            plugin->processBlockBypassed (buffer, midi);
        else
            plugin->processBlock (buffer, midi);
        EXPECT_EQ (midi.getNumEvents(), event ? 1 : 0);
        for (const auto m : midi)
            EXPECT_TRUE (event && m.getMessage().getDescription() == event->getDescription());
        testsupport::settleMessageThread (1);
    }

    std::unique_ptr<MelvanePlugin> plugin;
};

// A triad with a few harmonics per note, for the key learning.
void addChord (juce::AudioBuffer<float>& buffer, int start, int frames, double rate, std::initializer_list<int> midiNotes)
{
    for (int note : midiNotes)
    {
        const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (int h = 1; h <= 3; ++h)
            for (int i = 0; i < frames; ++i)
            {
                const float v = (float) (0.08 / h * std::sin (2.0 * M_PI * hz * h * (start + i) / rate));
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.addSample (c, i, v);
            }
    }
}

// Plays C-F-G-C (C major) through the processor until the state leaves 1 or
// the seconds run out; returns the blocks played.
int playProgression (MelvanePlugin& plugin, double seconds, std::function<void (int)> everyBlock = {})
{
    const double rate = 44100.0;
    const int block = 1024;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const std::initializer_list<int> chords[] = { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } };
    const int blocks = (int) (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        const int chord = (int) ((b * block) / (rate * 0.5)) % 4;
        addChord (buffer, b * block, block, rate, chords[chord]);
        plugin.processBlock (buffer, midi);
        if (everyBlock)
            everyBlock (b);
        if (b % 8 == 0)
            testsupport::settleMessageThread (1);
    }
    return blocks;
}
} // namespace

TEST_F (MelvanePluginAudioTest, TransposeAndRootGiveTheOutputRoot)
{
    struct Case { float transpose; int root; int outputRoot; };
    for (auto c : { Case { 2.5f, 11, 1 }, Case { -13.0f, 0, 11 }, Case { 3.5f, 0, 4 }, Case { 0.0f, 7, 7 } })
    {
        plugin->pluginState.inputScaleRoot.setValue (c.root, 1);
        plugin->pluginState.transpose.setValue (c.transpose, 1);
        testsupport::settleMessageThread();
        EXPECT_EQ (plugin->pluginState.outputScaleRoot.getValue(), c.outputRoot) << c.transpose << " " << c.root;
    }
}

TEST_F (MelvanePluginAudioTest, ScalesChosenInAControlDeriveTheMapping)
{
    auto& s = plugin->pluginState;
    struct Case { const char* in; const char* out; int targets[12]; unsigned active; };
    const Case cases[] = {
        // Degrees 4, 9 and 11 move down; 1, 3, 6, 8 and 10 are not corrected.
        { "major", "minor", { 0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 10 }, 0b101010110101 },
        { "chromatic", "major", { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 }, 0xFFF },
        { "major", "gypsy I", { 0, 1, 2, 3, 3, 6, 6, 7, 8, 8, 10, 11 }, 0b101010110101 },
        { "major", "chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 0b101010110101 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.in) + " -> " + c.out);
        choose (s.outputScale, scale (c.out));
        choose (s.inputScale, scale (c.in));
        const auto m = plugin->mappingManager.getMapping();
        for (int d = 0; d < 12; ++d)
        {
            EXPECT_EQ (m.isActive (d), ((c.active >> d) & 1u) != 0) << d;
            if (m.isActive (d))
                EXPECT_EQ (m.getTarget (d), c.targets[d]) << d;
        }
        // The map points follow on the message thread.
        for (int d = 0; d < 12; ++d)
            EXPECT_EQ (plugin->mapPointParameters[d]->getTarget(), m.getTarget (d)) << d;
    }
}

TEST_F (MelvanePluginAudioTest, ProgramChangesOfTheScalesNeverDeriveTheMapping)
{
    auto& s = plugin->pluginState;
    const auto before = plugin->mappingManager.getMapping();
    s.inputScale.setValue (scale ("minor"), 0);
    testsupport::settleMessageThread();
    EXPECT_EQ (plugin->mappingManager.getMapping(), before);

    // A mapping whose output set is no scale shows OutputScale -1 and stays.
    auto odd = before;
    odd.setTargetAndActivate (0, 1);
    plugin->mappingManager.setMapping (odd);
    testsupport::settleMessageThread();
    EXPECT_EQ (s.outputScale.getValue(), -1);
    EXPECT_EQ (plugin->mappingManager.getMapping(), odd);
}

TEST_F (MelvanePluginAudioTest, UnsupportedRatesLeaveTheProcessorSilentWithTheWarningSet)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);

    plugin->prepareToPlay (8000.0, 256);
    testsupport::settleMessageThread();
    EXPECT_FALSE (plugin->prepared.load());
    EXPECT_TRUE (plugin->pluginState.sampleRateWarningState.getValue());
    buffer.applyGain (0.0f);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);

    plugin->prepareToPlay (11025.0, 256);
    testsupport::settleMessageThread();
    EXPECT_TRUE (plugin->prepared.load());
    EXPECT_FALSE (plugin->pluginState.sampleRateWarningState.getValue());
}

TEST_F (MelvanePluginAudioTest, PreparationIsKeptForTheSameSettingsAndRedoneForOthers)
{
    plugin->prepareToPlay (44100.0, 512);
    auto* engine = plugin->engine;
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (plugin->getLatencySamples(), 7680);
    plugin->prepareToPlay (44100.0, 512);
    EXPECT_EQ (plugin->engine, engine);

    // Another layout while prepared: prepared again for one channel.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (plugin->setBusesLayout (mono));
    plugin->prepareToPlay (44100.0, 512);
    EXPECT_EQ (plugin->dryDelayRings.size(), 1);

    plugin->releaseResources();
    EXPECT_FALSE (plugin->prepared.load());
    EXPECT_EQ (plugin->engine, nullptr);
    EXPECT_TRUE (plugin->dryDelayRings.isEmpty());
}

TEST_F (MelvanePluginAudioTest, AnEngineThatCannotBeBuiltLeavesTheProcessorUnpreparedAndSilent)
{
    const auto previous = vtlSetAllocHooks ({ [] (int32_t, int32_t) -> void* { return nullptr; }, vtlDefaultRelease });
    plugin->prepareToPlay (44100.0, 512);
    vtlSetAllocHooks (previous);

    EXPECT_FALSE (plugin->prepared.load());
    EXPECT_EQ (plugin->engine, nullptr);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.setSample (0, 3, 0.5f);
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    plugin->prepareToPlay (44100.0, 512);   // memory is back
    EXPECT_TRUE (plugin->prepared.load());
}

namespace
{
std::atomic<int> allocationsLeft { -1 };   // -1: never fail
VtlAllocHooks defaultHooks;
void* failingAllocate (int32_t size, int32_t alignment)
{
    if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub (1) == 0)
        return nullptr;
    return defaultHooks.allocate (size, alignment);
}
} // namespace

TEST_F (MelvanePluginAudioTest, MemoryRunningOutAfterTheEngineLeavesTheProcessorUnprepared)
{
    // Count the allocations of a whole preparation, then let the last of
    // them (a dry-delay ring's samples) fail.
    defaultHooks = vtlSetAllocHooks ({ failingAllocate, vtlDefaultRelease });
    allocationsLeft = 1 << 30;
    plugin->prepareToPlay (44100.0, 512);
    const int used = (1 << 30) - allocationsLeft.load();
    plugin->releaseResources();
    ASSERT_TRUE (used > 2);

    allocationsLeft = used - 1;
    EXPECT_NO_THROW (plugin->prepareToPlay (44100.0, 512));
    allocationsLeft = -1;
    vtlSetAllocHooks (defaultHooks);

    EXPECT_FALSE (plugin->prepared.load());
    EXPECT_EQ (plugin->engine, nullptr);
    EXPECT_TRUE (plugin->dryDelayRings.isEmpty());
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.setSample (1, 7, 0.5f);
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (MelvanePluginAudioTest, KeyLearningProposesCMajorForACMajorProgression)
{
    auto& s = plugin->pluginState;
    plugin->prepareToPlay (44100.0, 1024);
    s.keyDetectionResultRoot.setValue (5);
    choose (s.keyDetectionState, 1);

    playProgression (*plugin, 12.0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.keyDetectionState.getValue() == 2; }));
    EXPECT_EQ (s.keyDetectionResultRoot.getValue(), 0);
    EXPECT_EQ (s.keyDetectionResultScale.getValue(), scale ("major"));

    // Applying it sets the input key and ends in the idle state.
    choose (s.inputScaleRoot, 4);
    choose (s.keyDetectionState, 3);
    testsupport::settleMessageThread();
    EXPECT_EQ (s.inputScaleRoot.getValue(), 0);
    EXPECT_EQ (s.inputScale.getValue(), scale ("major"));
    EXPECT_EQ (s.keyDetectionState.getValue(), 0);
}

TEST_F (MelvanePluginAudioTest, ACancelledKeyLearningProposesNothing)
{
    auto& s = plugin->pluginState;
    plugin->prepareToPlay (44100.0, 1024);
    s.keyDetectionResultRoot.setValue (5);
    choose (s.keyDetectionState, 1);

    playProgression (*plugin, 12.0, [&] (int block) {
        if (block == 20)
            choose (s.keyDetectionState, 0);
    });
    testsupport::settleMessageThread();
    EXPECT_EQ (s.keyDetectionState.getValue(), 0);
    EXPECT_EQ (s.keyDetectionResultRoot.getValue(), 5);
}

TEST_F (MelvanePluginAudioTest, HeldMidiNotesMoveTheMapPointsInTheNextBlockAndReleaseRestoresThem)
{
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto targets = [&] {
        std::vector<int> t;
        for (auto* p : plugin->mapPointParameters)
            t.push_back (p->getTarget());
        return t;
    };
    const std::vector<int> identity { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const std::vector<int> allOnE (12, 4);

    const auto play = [&] (std::optional<juce::MidiMessage> event) {
        buffer.clear();
        midi.clear();
        if (event)
            midi.addEvent (*event, 100);
        plugin->processBlock (buffer, midi);
    };
    play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    EXPECT_EQ (targets(), identity);   // the block that changed the held notes
    play ({});
    EXPECT_EQ (targets(), allOnE);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return plugin->mappingManager.getMapping().getTarget (0) == 4; }));

    play (juce::MidiMessage::noteOff (1, 64));
    EXPECT_EQ (targets(), allOnE);
    play ({});
    EXPECT_EQ (targets(), identity);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return plugin->mappingManager.getMapping().getTarget (0) == 0; }));
}

TEST_F (MelvanePluginAudioTest, ApplyingARunThatFoundNoKeyChangesNothing)
{
    auto& s = plugin->pluginState;
    choose (s.inputScaleRoot, 4);
    choose (s.inputScale, scale ("dorian"));
    s.keyDetectionResultRoot.setValue (-1);
    s.keyDetectionResultScale.setValue (scale ("minor"));
    choose (s.keyDetectionState, 3);
    testsupport::settleMessageThread();
    EXPECT_EQ (s.inputScaleRoot.getValue(), 4);
    EXPECT_EQ (s.inputScale.getValue(), scale ("dorian"));
    EXPECT_EQ (s.keyDetectionState.getValue(), 0);
}

TEST_F (MelvanePluginAudioTest, ChromaFollowsTheInputAndReadsZeroWhileBypassedOrSilent)
{
    plugin->prepareToPlay (44100.0, 1024);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    const auto chroma = [&] {
        const juce::ScopedLock sl (plugin->chromaSnapshot.lock);
        return std::vector<float> (plugin->chromaSnapshot.values, plugin->chromaSnapshot.values + 12);
    };
    const auto loudest = [] (const std::vector<float>& v) { return (int) (std::max_element (v.begin(), v.end()) - v.begin()); };

    int frame = 0;
    const auto fill = [&] {   // A4
        for (int i = 0; i < 1024; ++i, ++frame)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.4f * (float) std::sin (2.0 * M_PI * 440.0 * frame / 44100.0));
    };
    for (int b = 0; b < 40; ++b)
    {
        fill();
        plugin->processBlock (buffer, midi);
    }
    EXPECT_EQ (loudest (chroma()), 9);

    fill();
    plugin->processBlockBypassed (buffer, midi);
    EXPECT_EQ (chroma(), std::vector<float> (12, 0.0f));

    for (int b = 0; b < 5; ++b)
    {
        fill();
        plugin->processBlock (buffer, midi);
    }
    EXPECT_GT (chroma()[9], 0.0f);
    buffer.clear();
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (chroma(), std::vector<float> (12, 0.0f));
}

namespace
{
struct FixedPlayHead : juce::AudioPlayHead
{
    FixedPlayHead (double bpmIn, int numeratorIn) : bpm (bpmIn), numerator (numeratorIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        return info;
    }

    double bpm;
    int numerator;
};
} // namespace

TEST_F (MelvanePluginAudioTest, KeyLearningHearsFourBarsAtTheHostsTempo)
{
    // Seconds fed until the run ends, with and without a play head.
    const auto secondsToLearn = [&] (juce::AudioPlayHead* head)
    {
        plugin = std::make_unique<MelvanePlugin>();
        plugin->setPlayHead (head);
        plugin->prepareToPlay (44100.0, 1024);
        choose (plugin->pluginState.keyDetectionState, 1);
        int ended = -1;
        playProgression (*plugin, 12.0, [&] (int block) {
            if (ended < 0 && ! plugin->keyDetectionDriver.isEnabled())
                ended = block;
        });
        plugin->releaseResources();
        return ended < 0 ? -1.0 : (ended + 1) * 1024 / 44100.0;
    };

    FixedPlayHead halfSecondBar (480.0, 4), bar1point5 (120.0, 3), threeSecondBar (80.0, 4), noTempo (0.0, 4);
    struct Case
    {
        juce::AudioPlayHead* head;
        double seconds;   // heard before the run may end
    };
    for (const Case& c : { Case { nullptr, 7.0 }, Case { &halfSecondBar, 3.0 }, Case { &bar1point5, 6.0 },
                           Case { &threeSecondBar, 8.0 }, Case { &noTempo, 7.0 } })
    {
        SCOPED_TRACE (c.seconds);
        const double seconds = secondsToLearn (c.head);
        EXPECT_GE (seconds, c.seconds);
        EXPECT_LT (seconds, c.seconds + 0.5);
    }
}

namespace
{
// A host transport: tempo, meter, whether it plays, and the song position
// of the block being processed (`seconds` from where the audio starts).
struct Transport : juce::AudioPlayHead
{
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool playing = true;
    double startPpq = 0.0;
    double seconds = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        info.setIsPlaying (playing);
        const double ppq = startPpq + seconds * bpm / 60.0;
        const double quartersPerBar = 4.0 * numerator / denominator;
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (quartersPerBar * std::floor (ppq / quartersPerBar));
        return info;
    }
};
} // namespace

TEST_F (MelvanePluginAudioTest, KeyLearningTakesThePhraseStartsFromTheHostsBars)
{
    // C-G-Am-F heard from Am, one chord a bar: C major or A minor, as the
    // host's bars put the phrase starts (bars 1, 5, 9, ...) on C or on Am.
    const std::initializer_list<int> loop[] = { { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 48, 60, 64, 67 }, { 43, 59, 62, 67 } };
    struct Case
    {
        const char* name;
        double bpm;
        int numerator, denominator;
        bool playing;
        double startPpq;
        double chordSeconds;
        int root;
        const char* scaleName;
    };
    const Case cases[] = {
        { "4/4, Am on bar 1", 120.0, 4, 4, true, 0.0, 2.0, 9, "minor" },
        { "4/4, Am on bar 3", 120.0, 4, 4, true, 8.0, 2.0, 0, "major" },
        { "6/8, Am on bar 1", 180.0, 6, 8, true, 0.0, 1.0, 9, "minor" },
        { "transport stopped", 120.0, 4, 4, false, 0.0, 2.0, 0, "major" },
    };
    const double rate = 44100.0;
    const int block = 1024;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Transport head;
        head.bpm = c.bpm;
        head.numerator = c.numerator;
        head.denominator = c.denominator;
        head.playing = c.playing;
        head.startPpq = c.startPpq;
        plugin = std::make_unique<MelvanePlugin>();
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (rate, block);
        auto& s = plugin->pluginState;
        choose (s.keyDetectionState, 1);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b * block < 11.0 * rate && plugin->keyDetectionDriver.isEnabled(); ++b)
        {
            buffer.clear();
            head.seconds = b * block / rate;
            addChord (buffer, b * block, block, rate, loop[(int) (head.seconds / c.chordSeconds) % 4]);
            plugin->processBlock (buffer, midi);
        }
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.keyDetectionState.getValue() == 2; }));
        EXPECT_EQ (s.keyDetectionResultRoot.getValue(), c.root);
        EXPECT_EQ (s.keyDetectionResultScale.getValue(), scale (c.scaleName));
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }
}

TEST_F (MelvanePluginAudioTest, AKeyLearnedBeforeACancelNeverShowsInTheNextRun)
{
    auto& s = plugin->pluginState;
    plugin->prepareToPlay (44100.0, 1024);
    s.keyDetectionResultRoot.setValue (5);
    choose (s.keyDetectionState, 1);

    // The first run ends (C major) and its result waits in the queue while
    // the user cancels and starts again.
    const double rate = 44100.0;
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    const auto play = [&] (int transpose, int blocks, bool pump) {
        const std::initializer_list<int> chords[] = { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } };
        for (int b = 0; b < blocks && s.keyDetectionState.getValue() == 1; ++b)
        {
            buffer.clear();
            const int chord = (int) ((b * 1024) / (rate * 0.5)) % 4;
            std::vector<int> notes;
            for (int n : chords[chord])
                notes.push_back (n + transpose);
            addChord (buffer, b * 1024, 1024, rate, { notes[0], notes[1], notes[2] });
            plugin->processBlock (buffer, midi);
            if (! pump && ! plugin->keyDetectionDriver.isEnabled())
                return;
            if (pump && b % 8 == 0)
                testsupport::settleMessageThread (1);
        }
    };
    play (0, 500, false);
    ASSERT_FALSE (plugin->keyDetectionDriver.isEnabled());
    s.keyDetectionState.setValue (0, 1);
    s.keyDetectionState.setValue (1, 1);
    testsupport::settleMessageThread();
    EXPECT_EQ (s.keyDetectionState.getValue(), 1);
    EXPECT_EQ (s.keyDetectionResultRoot.getValue(), 5);

    // The new run (D major) shows its own key.
    play (2, 500, true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.keyDetectionState.getValue() == 2; }));
    EXPECT_EQ (s.keyDetectionResultRoot.getValue(), 2);
    EXPECT_EQ (s.keyDetectionResultScale.getValue(), scale ("major"));
}

TEST_F (MelvanePluginAudioTest, NonFiniteInputSamplesDoNotSilenceTheOutputForGood)
{
    const double rate = 44100.0;
    const int block = 512;
    plugin->prepareToPlay (rate, block);
    ASSERT_TRUE (plugin->prepared.load());
    plugin->findFloatParameter ("PitchCorrect")->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int64_t frame = 0;
    const auto play = [&] (int blocks, std::optional<float> oddSample)
    {
        float peak = 0.0f;
        bool allFinite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++frame)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * (double) frame / rate)));
            if (oddSample && b == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 100, *oddSample);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    allFinite = allFinite && std::isfinite (v);
                    if (std::isfinite (v))
                        peak = std::max (peak, std::abs (v));
                }
        }
        return std::make_pair (allFinite, peak);
    };

    for (const float odd : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        play (1, odd);
        play (2 * (int) rate / block, std::nullopt);   // beyond the latency
        const auto [finite, peak] = play ((int) rate / block, std::nullopt);
        EXPECT_TRUE (finite) << odd;
        EXPECT_GT (peak, 0.05f) << odd;
    }
}

TEST_F (MelvanePluginAudioTest, AMappingDerivedFromHeldNotesHoldsWhileTheNotesChange)
{
    // Hold E, then add G, then B: degree 0 goes to E from the block after E
    // arrives on, through the block that adds G and after it (B, one below
    // C, takes it a block after B arrives); degree 7 follows G from the
    // block after G arrives. Never a block with the map points' own targets
    // in between, whichever way the map-point option is set.
    for (const bool mapPointsFollow : { true, false })
    {
        SCOPED_TRACE (mapPointsFollow);
        plugin = std::make_unique<MelvanePlugin>();
        testsupport::settleMessageThread();
        plugin->pluginState.setMapPointParametersOnMidiInput.setValue (mapPointsFollow);
        plugin->pluginState.midiQuantizationRange.setValue (6);
        plugin->prepareToPlay (44100.0, 256);
        testsupport::settleMessageThread();

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::vector<std::pair<int, int>> seen;   // targets of degrees 0 and 7 after each block
        const auto play = [&] (std::optional<juce::MidiMessage> event) {
            buffer.clear();
            midi.clear();
            if (event)
                midi.addEvent (*event, 10);
            plugin->processBlock (buffer, midi);
            const auto m = plugin->mappingManager.getMapping();
            seen.emplace_back (m.getTarget (0), m.getTarget (7));
            testsupport::settleMessageThread (1);
        };
        play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));   // E
        play ({});
        play ({});
        play (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));   // G
        play ({});
        play ({});
        play (juce::MidiMessage::noteOn (1, 71, (juce::uint8) 100));   // B
        play ({});
        const std::vector<std::pair<int, int>> expected {
            { 0, 7 }, { 4, 4 }, { 4, 4 }, { 4, 4 }, { 4, 7 }, { 4, 7 }, { 4, 7 }, { 11, 7 }
        };
        EXPECT_EQ (seen, expected);
        plugin->releaseResources();
    }
}

TEST_F (MelvanePluginAudioTest, NonFiniteInputCountsAsSilenceAtEveryMix)
{
    const double rate = 44100.0;
    const int block = 1024;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float mix : { 0.0f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (mix);
        plugin = std::make_unique<MelvanePlugin>();
        testsupport::settleMessageThread();
        plugin->prepareToPlay (rate, block);
        plugin->findFloatParameter ("PitchCorrect")->setValueNotifyingHost (1.0f);
        plugin->findFloatParameter ("DryWet")->setValueNotifyingHost (mix);
        const int latency = plugin->getLatencySamples();

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int64_t frame = 0;
        int nonFinite = 0;
        float cleanPeak = 0.0f;
        const int oddBlocks[] = { 10, 11, 12 };
        const int blocks = 12 + (latency + 3 * (int) rate) / block;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++frame)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * (double) frame / rate)));
            if (std::find (std::begin (oddBlocks), std::end (oddBlocks), b) != std::end (oddBlocks))
                for (int i = 0; i < block; ++i)
                {
                    buffer.setSample (0, i, i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf));
                    buffer.setSample (1, i, nan);
                }
            plugin->processBlock (buffer, midi);
            const bool clean = (int64_t) b * block > 13 * block + latency + (int) rate;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    if (! std::isfinite (v))
                        ++nonFinite;
                    else if (clean)
                        cleanPeak = std::max (cleanPeak, std::abs (v));
                }
        }
        EXPECT_EQ (nonFinite, 0);
        EXPECT_GT (cleanPeak, 0.1f);   // the signal is back once the input is clean
        plugin->releaseResources();
    }
}

TEST_F (MelvanePluginAudioTest, KeysStruckAndLetGoOfInBypassedBlocksAreTheKeysHeldWhenTheBypassEnds)
{
    // E held; bypassed blocks bring a release of E (or of every note), a
    // new G, or both; then processed blocks. The mapping after the bypass
    // follows the keys held then: degree 0 to G, to E, or its own. A
    // bypassed block passes its events on unchanged and holds the mapping
    // as it was.
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> bypassed;   // one bypassed block each
        int degree0After;
    };
    const Case cases[] = {
        { "E let go of", { juce::MidiMessage::noteOff (1, 64) }, 0 },
        { "all notes off", { juce::MidiMessage::allNotesOff (2) }, 0 },
        { "transport stop", { juce::MidiMessage::midiStop() }, 0 },
        { "G struck, E let go of", { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 64) }, 7 },
        { "G struck and let go of", { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 67) }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWithHeldNotes();
        playBlock (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), false);   // E
        playBlock ({}, false);
        ASSERT_EQ (plugin->mappingManager.getMapping().getTarget (0), 4);
        for (const auto& e : c.bypassed)
            playBlock (e, true);
        EXPECT_EQ (plugin->mappingManager.getMapping().getTarget (0), 4);   // unchanged while bypassed
        playBlock ({}, false);
        playBlock ({}, false);
        EXPECT_EQ (plugin->mappingManager.getMapping().getTarget (0), c.degree0After);
        plugin->releaseResources();
    }
}

TEST_F (MelvanePluginAudioTest, WithTheMidiInputOffABypassedBlockLeavesTheHeldNotesAlone)
{
    // With the MIDI input option off a processed block ignores MIDI for the
    // held notes, and so does a bypassed one: a key struck then is not held
    // when the option is turned on again, and a key let go of then stays
    // held (as the processed block leaves it). The events still pass on.
    struct Case
    {
        const char* what;
        std::optional<juce::MidiMessage> heldBefore;   // struck while the option is on
        juce::MidiMessage whileOff;
        int heldAfter;       // pitch classes held once the option is back on
        int degree0After;    // the mapping's target of degree 0 then
    };
    const Case cases[] = {
        { "G struck", std::nullopt, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0, 0 },
        { "E let go of", juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 64), 1, 4 },
        { "all notes off", juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), juce::MidiMessage::allNotesOff (1), 1, 4 },
    };
    for (const auto& c : cases)
        for (const bool bypassed : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (bypassed ? " in a bypassed block" : " in a processed block"));
            startWithHeldNotes();
            if (c.heldBefore)
            {
                playBlock (c.heldBefore, false);
                playBlock ({}, false);
                ASSERT_EQ (plugin->mappingManager.getMapping().getTarget (0), 4);
            }
            plugin->pluginState.midiInputIsActive.setValue (false);
            testsupport::settleMessageThread();
            playBlock ({}, false);
            playBlock (c.whileOff, bypassed);
            playBlock ({}, false);
            plugin->pluginState.midiInputIsActive.setValue (true);
            testsupport::settleMessageThread();
            playBlock ({}, false);
            playBlock ({}, false);
            EXPECT_EQ (plugin->midiScaleInput.getNumHeldPitchClasses(), c.heldAfter);
            EXPECT_EQ (plugin->mappingManager.getMapping().getTarget (0), c.degree0After);
            plugin->releaseResources();
        }
}

namespace
{
// A steady tone through a fresh processor, with the host's bypass on for
// stretches of blocks; the input and output kept whole for the checks.
struct BypassRun
{
    const char* what;
    double rate;
    int block;
    int channels;
    std::vector<std::pair<double, int>> bypasses;   // start (seconds after the previous one ended) and frames
    bool correcting;   // a held E pulls the tone (A3): the processed signal is no copy of the dry one
    float dryWet;      // normalised
};

struct BypassRecord
{
    std::vector<std::vector<float>> in, out;   // per channel
    std::vector<int64_t> bypassStarts;         // first input frame of each bypass
    int64_t bypassEnd = 0;                     // first input frame after the last one
    int latencyBefore = 0, latencyAfter = 0;
    int internalLatency = 0;
    int bypassedChunks = 0;                    // the most chunks completed inside one bypass
    int bypassesDuringHandover = 0;            // bypasses that began while the output was still dry
};

float testTone (int64_t frame, int channel, double rate)
{
    return (float) (0.2 * std::sin (2.0 * M_PI * 220.0 * (double) frame / rate + channel));
}

// withBypass false: the same blocks, all processed.
BypassRecord playWithBypass (MelvanePlugin& plugin, const BypassRun& run, bool withBypass = true)
{
    BypassRecord r;
    if (run.channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (plugin.setBusesLayout (mono));
    }
    plugin.prepareToPlay (run.rate, run.block);
    testsupport::settleMessageThread();
    r.latencyBefore = plugin.getLatencySamples();
    r.internalLatency = plugin.engine->getInternalLatency();
    plugin.findFloatParameter ("PitchCorrect")->setValueNotifyingHost (run.correcting ? 1.0f : 0.0f);
    plugin.findFloatParameter ("DryWet")->setValueNotifyingHost (run.dryWet);
    testsupport::settleMessageThread();

    // Blocks: 0.7 s of processing (past the latency and the start), then
    // each bypass after its gap, then 0.7 s more.
    const auto frames = [&] (double seconds) { return (int64_t) (seconds * run.rate); };
    std::vector<std::pair<int64_t, int64_t>> bypassed;   // [start, end) in frames, on block boundaries
    int64_t at = frames (0.7);
    for (const auto& [gap, length] : run.bypasses)
    {
        at += frames (gap);
        const int64_t start = (at + run.block - 1) / run.block * run.block;
        const int64_t end = start + std::max<int64_t> (1, (length + run.block - 1) / run.block) * run.block;
        bypassed.emplace_back (start, end);
        r.bypassStarts.push_back (start);
        at = end;
    }
    r.bypassEnd = at;
    const int64_t total = (at + frames (0.7)) / run.block * run.block + run.block;

    r.in.assign ((size_t) run.channels, std::vector<float> ((size_t) total));
    r.out = r.in;
    juce::AudioBuffer<float> buffer (run.channels, run.block);
    juce::MidiBuffer midi;
    for (int64_t start = 0; start < total; start += run.block)
    {
        for (int c = 0; c < run.channels; ++c)
            for (int i = 0; i < run.block; ++i)
            {
                const float v = testTone (start + i, c, run.rate);
                buffer.setSample (c, i, v);
                r.in[(size_t) c][(size_t) (start + i)] = v;
            }
        midi.clear();
        if (start == 0 && run.correcting)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        const bool bypass = withBypass && std::any_of (bypassed.begin(), bypassed.end(),
                                         [&] (const auto& b) { return start >= b.first && start < b.second; });
        if (bypass && std::any_of (bypassed.begin(), bypassed.end(), [&] (const auto& b) { return start == b.first; })
            && plugin.dryHandover.warmUpFramesLeft() > 0)
            ++r.bypassesDuringHandover;
        if (bypass)
        {
            // Chunks end every 1,024 input frames.
            const auto b = std::find_if (bypassed.begin(), bypassed.end(), [&] (const auto& b) { return start >= b.first && start < b.second; });
            r.bypassedChunks = std::max (r.bypassedChunks, (int) (std::min (start + run.block, b->second) / 1024 - b->first / 1024));
            plugin.processBlockBypassed (buffer, midi);
        }
        else
        {
            plugin.processBlock (buffer, midi);
        }
        for (int c = 0; c < run.channels; ++c)
            for (int i = 0; i < run.block; ++i)
                r.out[(size_t) c][(size_t) (start + i)] = buffer.getSample (c, i);
        if ((start + run.block) / 8192 != start / 8192)
            testsupport::settleMessageThread (1);
    }
    testsupport::settleMessageThread();
    r.latencyAfter = plugin.getLatencySamples();
    return r;
}

// What the output did over a span of output frames.
struct OutputMeasure
{
    int longestZeroRun = 0;   // samples of one channel exactly 0, in a row
    float largestStep = 0.0f; // sample to sample
    float peak = 0.0f;
    float quietestWindow = 1.0f;   // RMS over windows of 10 ms
};

OutputMeasure measure (const std::vector<std::vector<float>>& signal, int64_t from, int64_t to, double rate)
{
    OutputMeasure m;
    const int64_t window = (int64_t) (rate / 100.0);
    for (const auto& channel : signal)
    {
        int run = 0;
        double sum = 0.0;
        for (int64_t f = from; f < to; ++f)
        {
            const float v = channel[(size_t) f];
            run = v == 0.0f ? run + 1 : 0;
            m.longestZeroRun = std::max (m.longestZeroRun, run);
            if (f > from)
                m.largestStep = std::max (m.largestStep, std::abs (v - channel[(size_t) f - 1]));
            m.peak = std::max (m.peak, std::abs (v));
            sum += (double) v * v;
            if ((f - from + 1) % window == 0)
            {
                m.quietestWindow = std::min (m.quietestWindow, (float) std::sqrt (sum / (double) window));
                sum = 0.0;
            }
        }
    }
    return m;
}
} // namespace

TEST_F (MelvanePluginAudioTest, TheOutputNeitherDropsOutNorStepsAroundTheBypass)
{
    // When the bypass ends the engine is reset and needs its latency and
    // half a frame to give real output again: until then the output is the
    // dry signal, sample for sample as while bypassed, and then crosses over
    // to the processed one; when the bypass starts the output crosses to the
    // dry signal. Over the whole run from the first bypass on the output has
    // no run of zeros (the tone never stops), no sample-to-sample step
    // larger than the signal's own (the larger of the input's and the
    // steady processed output's), no peak above the signal's own and no 10 ms
    // quieter than half of it; the latency never changes.
    const BypassRun runs[] = {
        { "one block", 44100.0, 512, 2, { { 0.0, 512 } }, false, 1.0f },
        { "many blocks", 44100.0, 512, 2, { { 0.0, 8192 } }, false, 1.0f },
        { "many blocks, mono", 96000.0, 2048, 1, { { 0.0, 8192 } }, false, 1.0f },
        { "one block, correcting", 44100.0, 512, 2, { { 0.0, 512 } }, true, 1.0f },
        { "many blocks, correcting", 48000.0, 480, 2, { { 0.0, 24000 } }, true, 1.0f },
        { "one frame, mono", 48000.0, 1, 1, { { 0.0, 1 } }, true, 1.0f },
        { "blocks of one frame, mono", 44100.0, 1, 1, { { 0.0, 3000 } }, true, 1.0f },
        { "a block larger than a chunk", 96000.0, 4096, 2, { { 0.0, 4096 } }, true, 1.0f },
        { "many blocks, half mixed", 96000.0, 1000, 2, { { 0.0, 30000 } }, true, 0.5f },
        { "odd blocks, half mixed", 44100.0, 3000, 1, { { 0.0, 3000 } }, true, 0.5f },
        { "again during the hand-over", 44100.0, 64, 2, { { 0.0, 2048 }, { 0.1, 2048 } }, true, 1.0f },
        { "again during the hand-over, mono", 96000.0, 256, 1, { { 0.0, 2048 }, { 0.1, 8192 } }, true, 1.0f },
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE (juce::String (run.what) + " at " + juce::String (run.rate) + " Hz, blocks of " + juce::String (run.block));
        plugin = std::make_unique<MelvanePlugin>();
        testsupport::settleMessageThread();
        const auto r = playWithBypass (*plugin, run);
        plugin->releaseResources();
        EXPECT_EQ (r.latencyAfter, r.latencyBefore);
        EXPECT_EQ (r.bypassesDuringHandover, (int) run.bypasses.size() - 1);

        // The signal's own: the input, and the output processed steadily
        // before the first bypass reached it.
        const int64_t firstBypass = r.bypassStarts.front();
        const int64_t steadyFrom = r.latencyBefore + (int64_t) (0.3 * run.rate);
        ASSERT_LT (steadyFrom + (int64_t) (0.1 * run.rate), firstBypass);
        const auto input = measure (r.in, steadyFrom, firstBypass, run.rate);
        const auto steady = measure (r.out, steadyFrom, firstBypass, run.rate);
        const float ownStep = std::max (input.largestStep, steady.largestStep);
        const float ownPeak = std::max (input.peak, steady.peak);
        const float ownQuietest = std::min (input.quietestWindow, steady.quietestWindow);

        const auto after = measure (r.out, firstBypass, (int64_t) r.out[0].size(), run.rate);
        EXPECT_LE (after.longestZeroRun, 1);
        EXPECT_LE (after.largestStep, 1.5f * ownStep) << "the signal's own: " << ownStep;
        EXPECT_LE (after.peak, 1.1f * ownPeak);
        EXPECT_GE (after.quietestWindow, 0.5f * ownQuietest);

        // Uncorrected, the processed signal is a plain function of the
        // input: wherever the output holds any of it after the bypass, it
        // holds what processing without a bypass gives.
        if (! run.correcting)
        {
            auto reference = std::make_unique<MelvanePlugin>();
            testsupport::settleMessageThread();
            const auto ref = playWithBypass (*reference, run, false);
            reference->releaseResources();
            float worst = 0.0f;
            for (int64_t f = firstBypass; f < (int64_t) r.out[0].size(); ++f)
                for (size_t c = 0; c < r.out.size(); ++c)
                {
                    const float dry = r.in[c][(size_t) (f - r.latencyBefore)];
                    if (r.out[c][(size_t) f] != dry)
                        worst = std::max (worst, std::abs (r.out[c][(size_t) f] - ref.out[c][(size_t) f]));
                }
            EXPECT_LE (worst, 1.0e-5f);
        }

        // Exactly dry, aligned as while bypassed: the bypassed chunks after
        // the first one's fade and, when the engine missed a chunk and was
        // reset, at least its latency after them. (A chunk reaches the
        // output a chunk after it began.)
        if (run.correcting && r.bypassedChunks > 0)
        {
            int64_t longestDry = 0, dryRun = 0;
            for (int64_t f = firstBypass; f < (int64_t) r.out[0].size(); ++f)
            {
                bool dry = true;
                for (size_t c = 0; c < r.out.size(); ++c)
                    dry = dry && r.out[c][(size_t) f] == r.in[c][(size_t) (f - r.latencyBefore)];
                dryRun = dry ? dryRun + 1 : 0;
                longestDry = std::max (longestDry, dryRun);
            }
            EXPECT_GE (longestDry, r.bypassedChunks == 1 ? 1 : (int64_t) (r.bypassedChunks - 1) * 1024 + r.internalLatency);
        }
    }
}

TEST_F (MelvanePluginAudioTest, APreparationDuringTheHandOverKeepsItOrStartsAfresh)
{
    // Prepared again for the same settings while the output is still dry
    // after a bypass, the processor carries on where it was; for another
    // rate it starts afresh, as a new processor does: processed from the
    // start (the engine is new, nothing was missed), at the new latency.
    plugin->prepareToPlay (44100.0, 512);
    plugin->findFloatParameter ("PitchCorrect")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int64_t frame = 0;
    const auto play = [&] (int blocks, bool bypassed, double rate) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, testTone (frame + i, c, rate));
            frame += 512;
            if (bypassed)
                plugin->processBlockBypassed (buffer, midi);
            else
                plugin->processBlock (buffer, midi);
        }
    };
    play (40, false, 44100.0);
    play (4, true, 44100.0);
    play (2, false, 44100.0);
    const int left = plugin->dryHandover.warmUpFramesLeft();
    ASSERT_GT (left, 0);
    EXPECT_EQ (plugin->dryHandover.processedWeight(), 0.0f);

    plugin->prepareToPlay (44100.0, 512);
    EXPECT_EQ (plugin->dryHandover.warmUpFramesLeft(), left);
    play (2, false, 44100.0);   // one chunk
    EXPECT_LT (plugin->dryHandover.warmUpFramesLeft(), left);

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 8192);
    EXPECT_EQ (plugin->dryHandover.warmUpFramesLeft(), 0);
    EXPECT_EQ (plugin->dryHandover.processedWeight(), 1.0f);
    frame = 0;
    play (40, false, 48000.0);
    EXPECT_EQ (plugin->dryHandover.processedWeight(), 1.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.1f);
}
