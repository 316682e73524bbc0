/*
 * Tests the plug-in processor: its parameter set, the state chunk it saves and restores, its links
 * to the pitch engine, and how host calls from other threads interleave with the message thread.
 * Each test builds a fresh MelvanePlugin and usually settles the message thread, so that updates
 * posted by the constructor or by bindings have run. It then checks the host parameters, the
 * pluginState bindings, the mappingManager mapping and the saved XML against one another. The
 * fixture's static helpers turn a processor into its binary chunk, the XML inside that chunk, or
 * one child's "currentValue" attribute.
 */
#include "model/plugin/MelvanePlugin.h"

#include "engines/pitch/MelvaneIf.h"

#include "support/TemporaryHome.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
class MelvanePluginTest : public ::testing::Test
{
protected:
    testsupport::TemporaryHome home;

    // Returns the chunk exactly as a host would receive it, so two chunks can be compared byte for
    // byte with EXPECT_EQ.
    static juce::MemoryBlock chunkOf (MelvanePlugin& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Unwraps the chunk through JUCE's binary XML format; the result is null when the bytes are
    // not such a block, so callers assert it before dereferencing.
    static std::unique_ptr<juce::XmlElement> xmlOf (MelvanePlugin& p)
    {
        const auto block = chunkOf (p);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    static juce::String valueOf (const juce::XmlElement& root, const juce::String& tag)
    {
        auto* child = root.getChildByName (tag);
        // An absent child yields "<missing>" rather than an empty string, so a missing tag fails a
        // comparison instead of matching an empty or default value.
        return child != nullptr ? child->getStringAttribute ("currentValue") : juce::String ("<missing>");
    }
};

// Active degrees of the default mapping, the major pattern from degree 0: degrees 0, 2, 4, 5, 7, 9
// and 11 are active.
constexpr bool majorDegree[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
} // namespace

TEST_F (MelvanePluginTest, ConstructionLeavesTheMajorScaleMappedOntoItself)
{
    MelvanePlugin p;
    testsupport::settleMessageThread();

    // 19 parameters are the 12 map points plus the seven float parameters: the six in the lists
    // further down and RootPitch.
    ASSERT_EQ (p.getParameters().size(), 19);
    ASSERT_EQ (p.getMapPointParameters().size(), 12);
    const auto mapping = p.mappingManager.getMapping();
    for (int i = 0; i < 12; ++i)
    {
        // Each map point starts on its own degree, so the default mapping is the identity and only
        // the activation follows the major pattern.
        EXPECT_EQ (p.getMapPointParameters()[i]->getTarget(), i);
        EXPECT_EQ (mapping.getTarget (i), i);
        EXPECT_EQ (mapping.isActive (i), majorDegree[i]) << i;
    }
    EXPECT_TRUE (p.pluginState.midiInputIsActive.getValue());
    EXPECT_TRUE (p.pluginState.setMapPointParametersOnMidiInput.getValue());
    EXPECT_EQ (p.pluginState.inputScale.getValue(), 0);
    EXPECT_EQ (p.pluginState.outputScale.getValue(), 0);
    EXPECT_EQ (p.pluginState.outputScaleRoot.getValue(), 0);
}

TEST_F (MelvanePluginTest, EngineLinksAndInternalValuesUseTheInternalRanges)
{
    MelvanePlugin p;
    // Engine-side values in link order; they differ from the public values in the chunk
    // (Sensitivity 50 goes to the engine as 0.25, Transients 100 as 1.0, Smoothing 46 as 46,
    // PitchCorrect 0 as 0).
    const float expected[] = { 0.25f, 1.0f, 46.0f, 0.0f };
    ASSERT_EQ (p.getEngineParameterLinks().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        float v = -1.0f;
        ASSERT_TRUE (p.getEngineParameterLinks()[i].getEngineValue (v));
        EXPECT_NEAR (v, expected[i], 1e-4f) << i;
    }

    // Transpose spans 48 units from -24, so 0.75 gives 0.75 * 48 - 24 = 12; RootPitch 6.6 / 11 is
    // 6.6 in root units and snaps to 7.
    p.findFloatParameter ("Transpose")->setValueNotifyingHost (0.75f);
    p.findFloatParameter ("RootPitch")->setValueNotifyingHost (6.6f / 11.0f);
    EXPECT_FLOAT_EQ (p.getInternalParameterValue ("Transpose"), 12.0f);
    EXPECT_FLOAT_EQ (p.getInternalParameterValue ("RootPitch"), 7.0f); // whole steps: the nearest
    EXPECT_FLOAT_EQ (p.getInternalParameterValue ("DryWet"), 1.0f);
    // Map points are not float parameters, so looking one up by id returns null.
    EXPECT_EQ (p.findFloatParameter ("MapPoint0"), nullptr);

    // The per-class control follows the parameters, with the root as held.
    DegreeMapping m;
    // Degree 4 moved to target 3 is one step down. With root 7 held it lands on class (4 + 7) % 12
    // = 11 with offset -1 plus the transpose of 12, while degree 0 sits on class 7 with the
    // transpose alone.
    m.setTarget (4, 3);
    const auto control = p.computePitchClassControl (m);
    EXPECT_FLOAT_EQ (control.offsets[(4 + 7) % 12], -1.0f + 12.0f);
    EXPECT_FLOAT_EQ (control.offsets[7], 12.0f);
}

// The root is a pitch class: whatever value a host sets, the parameter
// holds, shows and reports the root the plug-in uses, saves that root, and
// a restore hands the host back the very value it read before the save. A
// host value of 0.4499 showed "4.9489", was used and saved as 4 and read
// back as 0.3636 after a restore; typed "1.5" showed 1.5 and was used as 1.
// The normalised value of each root (root / 11) stays what hosts and
// stored chunks hold.
TEST_F (MelvanePluginTest, RootPitchHoldsShowsUsesAndSavesOneWholeRoot)
{
    MelvanePlugin p;
    testsupport::settleMessageThread();
    auto* root = p.findFloatParameter ("RootPitch");
    ASSERT_NE (root, nullptr);
    // Twelve discrete steps put the normalised values at k / 11 for roots k = 0..11.
    EXPECT_TRUE (root->isDiscrete());
    EXPECT_EQ (root->getNumSteps(), 12);

    // The root the engine is given: the control of a mapping that moves
    // degree 0 alone, compared with the control of each root.
    DegreeMapping moved;
    // Moving only degree 0 gives a nonzero offset on one pitch class alone, the root's, so the
    // control pins down which root was used.
    moved.setTargetAndActivate (0, 1);
    // Returns the only root whose reference control matches the processor's: -1 when none matches
    // and 99 when several match, so that either case fails the comparison with the expected root.
    const auto usedRoot = [&]
    {
        const auto control = p.computePitchClassControl (moved);
        int found = -1;
        for (int r = 0; r < 12; ++r)
        {
            // Reference control for root r with transpose 0, matching the processor's default
            // transpose in this test.
            const auto expected = computePitchClassControl (moved, r, 0.0f, {});
            if (control.offsets == expected.offsets && control.active == expected.active)
                found = found < 0 ? r : 99;
        }
        return found;
    };

    // Sweeps 1001 host values from 0 to 1 in steps of 0.001.
    for (int step = 0; step <= 1000; ++step)
    {
        const float host = (float) step / 1000.0f;
        SCOPED_TRACE (host);
        root->setValue (host);
        // Nearest root, halves rounded up: 0.409 gives 4.499 + 0.5, floored to 4, and 0.45 gives
        // 4.95 + 0.5, floored to 5. These two steps sit near a rounding boundary and are also
        // checked through a save.
        const int expected = (int) std::floor (host * 11.0f + 0.5f);
        const float held = root->getValue();
        // Exact equality: the parameter holds the snapped k / 11, not the raw host value.
        EXPECT_EQ (held, (float) expected / 11.0f);
        EXPECT_EQ (root->getCurrentValueAsText(), juce::String (expected));
        // The text for the raw host value already names the snapped root, so the display and the
        // value in use agree.
        EXPECT_EQ (root->getText (host, 100), juce::String (expected));
        EXPECT_EQ (usedRoot(), expected);
        // Only every 50th step and the two boundary steps run the slower save-and-restore round
        // trip.
        if (step % 50 == 0 || step == 409 || step == 450)
        {
            testsupport::settleMessageThread();
            EXPECT_EQ (p.pluginState.inputScaleRoot.getValue(), expected);
            const auto saved = chunkOf (p);
            EXPECT_EQ (valueOf (*xmlOf (p), "RootPitch"), juce::String (expected));
            // Moves the root to the far end, so the restore has to bring it back rather than find
            // it already in place.
            root->setValue (host < 0.5f ? 1.0f : 0.0f);
            p.setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_EQ (root->getValue(), held) << "a restore gives the host the value it read before";
            testsupport::settleMessageThread();
            EXPECT_EQ (p.pluginState.inputScaleRoot.getValue(), expected);
        }
    }

    // Typed text: snapped to the root the plug-in uses, shown as that root.
    struct Typed
    {
        const char* text;
        int root;
    };
    // Text is parsed, snapped and clamped: "1.5" gives 2, "10.5" gives 11, "-3" clamps to 0 and
    // "40" clamps to 11.
    for (const auto& t : { Typed { "1.5", 2 }, Typed { "1,4", 1 }, Typed { "4.9489", 5 }, Typed { "10.5", 11 },
                           Typed { "-3", 0 }, Typed { "40", 11 }, Typed { "7", 7 } })
    {
        SCOPED_TRACE (t.text);
        root->setValue (root->getValueForText (t.text));
        EXPECT_EQ (root->getValue(), (float) t.root / 11.0f);
        EXPECT_EQ (root->getCurrentValueAsText(), juce::String (t.root));
        EXPECT_EQ (usedRoot(), t.root);
    }
}

TEST_F (MelvanePluginTest, FreshChunkHoldsTheDefaults)
{
    MelvanePlugin p;
    testsupport::settleMessageThread();
    const auto xml = xmlOf (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "melvanePlugin");
    // The version attribute is compared as a literal string.
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.3.5+efe5e06");

    // Children in the order they are written.
    juce::StringArray tags;
    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    juce::StringArray expected { "Sensitivity", "Transients", "Smoothing", "PitchCorrect", "DryWet",
                                 "RootPitch", "Transpose", "MicrotuningPreset" };
    // Both the "Microtunings_" and the "Microtuning" children are written, twelve of each.
    for (int i = 0; i < 12; ++i)
        expected.add ("Microtunings_" + juce::String (i));
    expected.addArray ({ "SelectedView", "MidiQuantizationRange", "MidiInputIsActive", "SetMapPointParametersOnMidiInput" });
    // Each degree writes its target, its activation and its microtuning as three consecutive
    // children.
    for (int i = 0; i < 12; ++i)
        expected.addArray ({ "MapPoint" + juce::String (i), "MapPointActivation" + juce::String (i), "Microtuning" + juce::String (i) });
    expected.add ("MidiInput");
    EXPECT_EQ (tags, expected);

    // Values are in public units (Sensitivity 50 where the engine gets 0.25, DryWet 100 where the
    // internal value is 1.0). The root is written as a whole number, and MicrotuningPreset is -1
    // in a fresh chunk.
    const std::pair<const char*, const char*> values[] = {
        { "Sensitivity", "50.0" }, { "Transients", "100.0" }, { "Smoothing", "46.0" }, { "PitchCorrect", "0.0" },
        { "DryWet", "100.0" }, { "RootPitch", "0" }, { "Transpose", "0.0" }, { "MicrotuningPreset", "-1" },
        { "SelectedView", "2" }, { "MidiQuantizationRange", "6" }, { "MidiInputIsActive", "1" },
        { "SetMapPointParametersOnMidiInput", "1" }, { "Microtunings_7", "0.0" }, { "Microtuning7", "0.0" },
    };
    for (auto [tag, value] : values)
        EXPECT_EQ (valueOf (*xml, tag), value) << tag;
    for (int j = 0; j < 12; ++j)
    {
        EXPECT_EQ (valueOf (*xml, "MapPoint" + juce::String (j)), juce::String (j));
        EXPECT_EQ (valueOf (*xml, "MapPointActivation" + juce::String (j)), majorDegree[j] ? "1" : "0") << j;
    }
    // MidiInput carries nested state rather than a "currentValue": the remembered mapping and
    // output scale index.
    auto* midi = xml->getChildByName ("MidiInput");
    ASSERT_NE (midi, nullptr);
    ASSERT_NE (midi->getChildByName ("MappingBeforeMidiInput"), nullptr);
    // The remembered mapping holds one child per degree.
    EXPECT_EQ (midi->getChildByName ("MappingBeforeMidiInput")->getNumChildElements(), 12);
    EXPECT_EQ (valueOf (*midi, "OutputScaleIndexBeforeMidiInput"), "0");
}

TEST_F (MelvanePluginTest, ChunkReadBackRestoresAnIdenticalChunk)
{
    juce::MemoryBlock saved;
    {
        MelvanePlugin a;
        auto& s = a.pluginState;
        s.sensitivity.setValue (30.0f);
        s.dryWet.setValue (42.5f);
        s.transpose.setValue (-3.0f);
        // Root 9 with transpose -3 is checked below as output root 6.
        s.inputScaleRoot.setValue (9);
        s.getMicrotuning (4)->setValue (-14.0f);
        s.microtuningPreset.setValue (3);
        s.selectedView.setValue (0);
        s.midiQuantizationRange.setValue (2);
        s.setMapPointParametersOnMidiInput.setValue (false);
        auto m = a.mappingManager.getMapping();
        // Degree 1 is sent to target 0 and marked active; degree 6 gets target 11 without its
        // activation being changed.
        m.setTargetAndActivate (1, 0);
        m.setTarget (6, 11);
        a.mappingManager.setMapping (m);
        // Settled before saving, so the derived values written into the chunk are already
        // computed.
        testsupport::settleMessageThread();
        saved = chunkOf (a);
    }

    MelvanePlugin b;
    testsupport::settleMessageThread();
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    testsupport::settleMessageThread();

    // A byte-identical chunk also covers the MidiInput children and the derived values that the
    // checks below do not read.
    EXPECT_EQ (chunkOf (b), saved);
    // The host sees the restored values, and the derived values followed.
    EXPECT_NEAR (b.findFloatParameter ("Sensitivity")->getRealValue(), 30.0f, 1e-4f);
    EXPECT_NEAR (b.findFloatParameter ("RootPitch")->getRealValue(), 9.0f, 1e-4f);
    EXPECT_EQ (b.getMapPointParameters()[1]->getTarget(), 0);
    EXPECT_EQ (b.getMapPointParameters()[6]->getTarget(), 11);
    EXPECT_EQ (b.pluginState.outputScaleRoot.getValue(), 6); // 9 - 3
}

TEST_F (MelvanePluginTest, UntrustedChunksNeverBreakTheState)
{
    MelvanePlugin p;
    testsupport::settleMessageThread();
    const auto original = chunkOf (p);
    const auto originalXml = xmlOf (p);

    const auto expectUnchanged = [&] (const char* what)
    {
        testsupport::settleMessageThread();
        EXPECT_EQ (chunkOf (p), original) << what;
    };

    // A fixed seed makes the random chunks the same on every run.
    std::mt19937 rng (1234);
    // Sizes 7, 8 and 9 lie around the eight-byte header of JUCE's binary XML format; 0 and 1 are
    // near-empty chunks, and 64 and 4096 are larger ones.
    for (int n : { 0, 1, 7, 8, 9, 64, 4096 })
    {
        juce::MemoryBlock random ((size_t) n);
        for (size_t i = 0; i < random.getSize(); ++i)
            random[i] = (char) rng();
        p.setStateInformation (random.getData(), n);
        expectUnchanged ("random bytes");
    }
    // Every 37th prefix of a valid chunk, starting with the empty one.
    for (size_t cut = 0; cut < original.getSize(); cut += 37)
    {
        p.setStateInformation (original.getData(), (int) cut);
        expectUnchanged ("truncated");
    }
    // A null pointer with a nonzero size is expected to leave the state as it was.
    p.setStateInformation (nullptr, 100);
    expectUnchanged ("null data");

    // Every value of the chunk replaced in turn by something invalid.
    int children = 0;
    for (auto* child : originalXml->getChildIterator())
    {
        if (! child->hasAttribute ("currentValue"))
            continue;
        ++children;
        // Non-numeric text, values outside the float range, negatives, a huge integer and an empty
        // string.
        for (const char* bad : { "nan", "1e39", "-1e39", "-5", "999999", "text", "" })
        {
            // A fresh copy of the original each time, so exactly one value is wrong per restore.
            juce::XmlElement edited (*originalXml);
            edited.getChildByName (child->getTagName())->setAttribute ("currentValue", bad);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (edited, block);
            p.setStateInformation (block.getData(), (int) block.getSize());
            // The parameters' updates run now, as a tick of the message
            // thread would run them (the tick itself is not waited for).
            vantrel::realtime::MessageThreadWork::runPendingNow();
            // Anything restored lies in its range: a second read of the
            // written chunk keeps every value.
            const auto after = xmlOf (p);
            ASSERT_NE (after, nullptr);
            // The chunk written after a bad restore has to read back as a whole, given the
            // processor's scale count.
            const auto reread = StateChunk::read (*after, p.scaleList.size());
            ASSERT_TRUE (reread);
            // Apart from the MicrotuningPreset children, every written value has to parse as a
            // real number.
            for (auto* c : after->getChildIterator())
                if (c->hasAttribute ("currentValue") && ! c->getTagName().startsWith ("MicrotuningPreset"))
                    EXPECT_TRUE (StateChunk::parseReal (c->getStringAttribute ("currentValue")).has_value())
                        << c->getTagName() << " after " << child->getTagName() << "=" << bad;
            // Restores the original before the next edit, so each edit starts from the same state.
            p.setStateInformation (original.getData(), (int) original.getSize());
        }
    }
    EXPECT_EQ (children, 60);
    // Once the valid original has been restored after every edit, the chunk matches the original
    // byte for byte.
    expectUnchanged ("after the edits");
}

// The look-and-feel becomes the framework's default once an editor is made,
// not before: installing it creates the framework's Desktop, which starts a
// program.
TEST_F (MelvanePluginTest, LiveInstancesShareOneDefaultLookAndFeel)
{
    // Returns null unless JUCE's current default look-and-feel is this class.
    const auto installed = [] { return dynamic_cast<RobotoTypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()); };
    std::weak_ptr<RobotoTypefaceLookAndFeel> first;
    {
        MelvanePlugin a, b;
        // Two live instances hold the same shared object.
        EXPECT_EQ (a.getSharedLookAndFeel(), b.getSharedLookAndFeel());
        EXPECT_EQ (installed(), nullptr) << "not by the processors";
        std::unique_ptr<juce::AudioProcessorEditor> editor (b.createEditorIfNeeded());
        EXPECT_EQ (installed(), a.getSharedLookAndFeel().get());
        first = a.getSharedLookAndFeel();
    }
    // With both instances and the editor gone, the shared object is destroyed and the default is
    // no longer it.
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (installed(), nullptr);

    // A later instance gets a new shared object, again not installed until it makes an editor.
    MelvanePlugin c;
    ASSERT_NE (c.getSharedLookAndFeel(), nullptr);
    EXPECT_EQ (installed(), nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (c.createEditorIfNeeded());
    EXPECT_EQ (installed(), c.getSharedLookAndFeel().get());
}

TEST_F (MelvanePluginTest, BuiltOffTheMessageThreadWithoutWaitingForIt)
{
    // The message thread (this one) does not run its loop while another
    // thread builds, uses and destroys a processor.
    std::atomic<bool> done { false };
    // The worker builds, saves, restores and destroys a processor while this thread only sleeps,
    // so the message loop never runs.
    std::thread worker ([&]
    {
        auto p = std::make_unique<MelvanePlugin>();
        juce::MemoryBlock block;
        p->getStateInformation (block);
        p->setStateInformation (block.getData(), (int) block.getSize()); // in place; the refresh is posted
        p.reset(); // a temporary instance, destroyed at once
        done = true;
    });
    // Waits without pumping messages for up to waitLimitMs. finishedAlone is true only if the
    // worker never waited for the message thread.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::waitLimitMs;
    while (! done && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    const bool finishedAlone = done.load();
    // Pumps afterwards anyway, so that a worker that did wait can finish and the join below cannot
    // hang.
    testsupport::pumpUntil ([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE (finishedAlone) << "construction waited for the message thread";

    // Whatever the instance left queued must not touch it any more.
    testsupport::settleMessageThread();
}

TEST_F (MelvanePluginTest, EngineReceivesLinkedParametersAndPitchClassControl)
{
    MelvanePlugin p;
    MelvaneIf* engine = nullptr;
    // A return of 0 means the instance was created.
    ASSERT_EQ (MelvaneIf::createInstance (&engine, 1024, 44100.0f, 2), 0);
    p.engine = engine; // owned by the processor from here on

    // Every parameter starts as changed: the first changed-only send passes all.
    p.sendEngineParameters (engine, true);
    EXPECT_NEAR (engine->getSensitivity(), 0.25f, 1e-5f);
    EXPECT_NEAR (engine->getTransients(), 1.0f, 1e-5f);
    EXPECT_NEAR (engine->getSmoothing(), 46.0f, 1e-3f);
    EXPECT_NEAR (engine->getCorrectionAmount(), 0.0f, 1e-6f);

    // Set directly on the engine, so a later send that overwrites it shows that Sensitivity was
    // sent again.
    engine->setSensitivity (0.1f);
    p.sendEngineParameters (engine, true); // nothing changed since
    EXPECT_NEAR (engine->getSensitivity(), 0.1f, 1e-6f);

    p.findFloatParameter ("PitchCorrect")->setValueNotifyingHost (0.75f);
    p.sendEngineParameters (engine, true);
    EXPECT_NEAR (engine->getCorrectionAmount(), 0.75f, 1e-6f);
    EXPECT_NEAR (engine->getSensitivity(), 0.1f, 1e-6f) << "unchanged links are not sent";
    // With false every link is sent, so the engine goes back to the processor's 0.25.
    p.sendEngineParameters (engine, false);
    EXPECT_NEAR (engine->getSensitivity(), 0.25f, 1e-5f);

    // Root 11, degree 1 -> target 11: class 0 moves down 2, not up 10.
    p.findFloatParameter ("RootPitch")->setValueNotifyingHost (1.0f);
    // 26.5 / 48 * 48 - 24 = 2.5 semitones of transpose.
    p.findFloatParameter ("Transpose")->setValueNotifyingHost (26.5f / 48.0f); // +2.5
    // -14 on target degree 11 shows up below as -0.14, in semitones.
    p.pluginState.getMicrotuning (11)->setValue (-14.0f);
    DegreeMapping m;
    m.setTarget (1, 11);
    // Degree 3 with root 11 lies on class (3 + 11) % 12 = 2; it is made inactive and keeps only
    // the transpose as its offset.
    m.setActive (3, false);
    p.applyMappingToEngine (m);
    // -2 + 2.5 - 0.14 = 0.36 for class 0, which degree 1 occupies under root 11.
    EXPECT_NEAR (engine->getPitchClassOffset (0), -2.0f + 2.5f - 0.14f, 1e-4f);
    EXPECT_TRUE (engine->isPitchClassActive (0));
    EXPECT_NEAR (engine->getPitchClassOffset ((3 + 11) % 12), 2.5f, 1e-4f);
    EXPECT_FALSE (engine->isPitchClassActive ((3 + 11) % 12));
}

TEST_F (MelvanePluginTest, AaxClientIgnoresTheFirstHostValues)
{
    // The wrapper type applies to the next processor built, so it is reset at once to keep later
    // instances unaffected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    MelvanePlugin p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto* sensitivity = p.findFloatParameter ("Sensitivity");
    // Nine host values are ignored and Sensitivity stays at its default 0.5; the next one takes
    // effect.
    for (int i = 1; i <= 9; ++i)
        sensitivity->setValue (0.1f);
    EXPECT_FLOAT_EQ (sensitivity->getValue(), 0.5f);
    sensitivity->setValue (0.1f);
    EXPECT_FLOAT_EQ (sensitivity->getValue(), 0.1f);

    auto* mapPoint = p.getMapPointParameters()[2];
    // Ten host values on this map point are ignored; the eleventh moves it from 2 to 11.
    for (int i = 1; i <= 10; ++i)
        mapPoint->setValue (1.0f);
    EXPECT_EQ (mapPoint->getTarget(), 2);
    mapPoint->setValue (1.0f);
    EXPECT_EQ (mapPoint->getTarget(), 11);

    // Built with an undefined wrapper type, so its first host value takes effect.
    MelvanePlugin elsewhere;
    elsewhere.getMapPointParameters()[2]->setValue (1.0f);
    EXPECT_EQ (elsewhere.getMapPointParameters()[2]->getTarget(), 11);
}

TEST_F (MelvanePluginTest, ModelReactionsKeepRootsScalesAndMapPointsInStep)
{
    MelvanePlugin p;
    auto& s = p.pluginState;

    struct RootCase { float transpose; int root, outputRoot; };
    // The output root is transpose plus root, wrapped into 0..11, with halves going to the even
    // neighbour: 2.5 counts as 2, so 2 + 11 = 13 gives 1; -13 + 0 wraps to 11; 3.5 counts as 4,
    // giving 4.
    for (auto c : { RootCase { 2.5f, 11, 1 }, RootCase { -13.0f, 0, 11 }, RootCase { 3.5f, 0, 4 } })
    {
        s.transpose.setValue (c.transpose);
        s.inputScaleRoot.setValue (c.root);
        // The output root is derived through the message thread, so the test pumps until it
        // arrives or the wait limit runs out.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.outputScaleRoot.getValue() == c.outputRoot; }))
            << c.transpose << " + " << c.root;
    }

    // A mapping edited elsewhere reaches the map points and the scale choice.
    const int minor = p.scaleList.indexOfName ("minor");
    ASSERT_GE (minor, 0);
    auto m = p.mappingManager.getMapping();
    // Lowering degrees 4, 9 and 11 by one step turns the major mapping into the one the scale list
    // names "minor".
    m.setTarget (4, 3);
    m.setTarget (9, 8);
    m.setTarget (11, 10);
    p.mappingManager.setMapping (m);
    // The map point follows the mapping at once; the scale choice follows only after pumping.
    EXPECT_EQ (p.getMapPointParameters()[4]->getTarget(), 3);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return s.outputScale.getValue() == minor; }));
    EXPECT_EQ (s.inputScale.getValue(), 0);

    // Choosing scales in a control (flags 1) derives the mapping again.
    s.outputScale.setValue (0, 1);
    // Output scale index 0 derives a mapping in which degree 4 maps to itself again.
    EXPECT_EQ (p.mappingManager.getMapping().getTarget (4), 4);
}

TEST_F (MelvanePluginTest, RememberedMidiStateIsRestoredAtOnceAndKeptByTheAudioThread)
{
    MelvanePlugin p;
    auto xml = xmlOf (p);
    auto* midi = xml->getChildByName ("MidiInput");
    // The remembered mapping gets degree 3 at 7 and the remembered output scale index 2, values a
    // default chunk never holds.
    midi->getChildByName ("MappingBeforeMidiInput")->getChildByName ("MapPoint3")->setAttribute ("currentValue", 7);
    midi->getChildByName ("OutputScaleIndexBeforeMidiInput")->setAttribute ("currentValue", 2);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    // Prepared before the restore, so the audio thread's MIDI path is active when the state
    // arrives.
    p.prepareToPlay (44100.0, 256);
    p.setStateInformation (edited.getData(), (int) edited.getSize());
    // The restored memory can be read at once, without settling the message thread.
    EXPECT_EQ (p.midiScaleInput.getMappingBefore (3), 7);
    EXPECT_EQ (p.midiScaleInput.getOutputScaleBefore(), 2);
    // The saved chunk echoes the edited one, the MidiInput memory included.
    EXPECT_EQ (chunkOf (p), edited);

    // A note held and released: the audio thread saves the mapping in force
    // and restores it, replacing the restored memory as a user's playing would.
    juce::AudioBuffer<float> buffer (2, 256);
    const auto block = [&] (std::optional<juce::MidiMessage> message)
    {
        buffer.clear();
        juce::MidiBuffer events;
        if (message)
            events.addEvent (*message, 0);
        p.processBlock (buffer, events);
    };
    block (std::nullopt);
    EXPECT_EQ (chunkOf (p), edited) << "blocks without notes keep the restored memory";
    // A note-on on channel 1, followed by an empty block, makes the audio thread store the mapping
    // in force: identity on degree 3 and output scale 0.
    block (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    block (std::nullopt);
    EXPECT_EQ (p.midiScaleInput.getMappingBefore (3), 3);
    EXPECT_EQ (p.midiScaleInput.getOutputScaleBefore(), 0);
    // Released so the prepared resources are freed before the processor is destroyed.
    p.releaseResources();
}

namespace
{
// What a processor tells its host: change gestures and value changes.
struct HostEvents : juce::AudioProcessorListener
{
    // Gesture begins and ends share one counter; parameter value changes use the other.
    std::atomic<int> gestures { 0 }, values { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};
} // namespace

TEST_F (MelvanePluginTest, HostRestoreIsInPlaceWhenItReturnsAndSendsNothingBack)
{
    // Pairs each chunk tag with the pluginState binding that holds its value, through member
    // pointers.
    const std::pair<const char*, PluginState::FloatBinding PluginState::*> floats[] = {
        { "Sensitivity", &PluginState::sensitivity }, { "Transients", &PluginState::transients },
        { "Smoothing", &PluginState::smoothing }, { "PitchCorrect", &PluginState::pitchCorrect },
        { "DryWet", &PluginState::dryWet }, { "Transpose", &PluginState::transpose },
    };

    // Two calling threads times three seeds gives six runs.
    for (const bool fromHostThread : { true, false })
        for (const unsigned rngStart : { 1u, 2u, 3u })
        {
            SCOPED_TRACE (testing::Message() << "rng start " << rngStart << (fromHostThread ? ", host thread" : ", message thread"));
            std::mt19937 rng (rngStart);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            MelvanePlugin p;
            testsupport::settleMessageThread();

            // The host sets every parameter, map points included, and saves
            // before the plug-in's message thread has run.
            for (auto* parameter : p.getParameters())
                parameter->setValue (unit (rng));
            const auto saved = chunkOf (p);
            const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (savedXml, nullptr);
            // Even at this point the saved map point targets match what the parameters report.
            for (int j = 0; j < 12; ++j)
                EXPECT_EQ (valueOf (*savedXml, "MapPoint" + juce::String (j)).getIntValue(),
                           p.getMapPointParameters()[j]->getTarget()) << "map point " << j;

            // A second random set, settled, so that the restore below has to change every value.
            for (auto* parameter : p.getParameters())
                parameter->setValue (unit (rng));
            testsupport::settleMessageThread();

            HostEvents events;
            p.addListener (&events);
            if (fromHostThread)
                std::thread ([&] { p.setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
            else
                p.setStateInformation (saved.getData(), (int) saved.getSize());

            // Read at once, with the message thread not having run.
            for (auto [id, member] : floats)
            {
                const float value = valueOf (*savedXml, id).getFloatValue();
                const auto range = p.publicRanges[id];
                // Each parameter holds the saved public value normalised through publicRanges, and
                // its binding holds the public value itself.
                EXPECT_NEAR (p.findFloatParameter (id)->getValue(), range.convertTo0to1 (value), 1.0e-3f) << id;
                EXPECT_NEAR ((p.pluginState.*member).getValue(), value, 1.0e-3f) << id;
            }
            const int root = valueOf (*savedXml, "RootPitch").getIntValue();
            // The root is held as root / 11 and the binding holds the whole root.
            EXPECT_NEAR (p.findFloatParameter ("RootPitch")->getValue(), (float) root / 11.0f, 1.0e-3f);
            EXPECT_EQ (p.pluginState.inputScaleRoot.getValue(), root);
            for (int j = 0; j < 12; ++j)
            {
                const int target = valueOf (*savedXml, "MapPoint" + juce::String (j)).getIntValue();
                EXPECT_EQ (p.getMapPointParameters()[j]->getTarget(), target) << "map point " << j;
                EXPECT_EQ (p.mappingManager.getMapping().getTarget (j), target) << "mapping " << j;
            }
            EXPECT_EQ (chunkOf (p), saved);

            // When the providers have caught up, nothing was sent to the host.
            testsupport::settleMessageThread();
            // Zero gestures and zero value changes: the restore and the updates it queued sent
            // nothing back to the host.
            EXPECT_EQ (events.gestures.load(), 0);
            EXPECT_EQ (events.values.load(), 0);
            EXPECT_EQ (chunkOf (p), saved);
            p.removeListener (&events);
        }
}

TEST_F (MelvanePluginTest, SavingFromInsideAHostCallbackFinishes)
{
    // A host whose parameter callback saves on its own thread and waits for
    // another of its threads that saves too (a host serialising with its
    // edit handler).
    struct SavingHost : juce::AudioProcessorListener
    {
        explicit SavingHost (MelvanePlugin& pIn) : p (pIn) {}
        // Saves on the calling thread, then starts a second thread that saves and waits up to
        // waitLimitMs for it. savedThere is true only if that second save did not block behind
        // this callback.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            juce::MemoryBlock here;
            p.getStateInformation (here);
            savedHere = here.getSize() > 0;

            auto done = std::make_shared<std::atomic<bool>> (false);
            other = std::thread ([this, done]
            {
                juce::MemoryBlock there;
                p.getStateInformation (there);
                *done = true;
            });
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::waitLimitMs;
            while (! *done && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (1);
            savedThere = done->load();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        MelvanePlugin& p;
        std::thread other;
        bool savedHere = false, savedThere = false;
    };

    MelvanePlugin p;
    testsupport::settleMessageThread();
    SavingHost host (p);
    p.addListener (&host);
    // An edit through the binding reaches the host as a parameter change, which runs the callback
    // above on this thread.
    p.pluginState.sensitivity.setValue (30.0f); // an edit in the plug-in's own controls
    p.removeListener (&host);
    // The thread exists only if the callback ran.
    if (host.other.joinable())
        host.other.join();
    EXPECT_TRUE (host.savedHere);
    EXPECT_TRUE (host.savedThere) << "a save on another thread waited for the callback";
}

TEST_F (MelvanePluginTest, RefusedPreparationReportsNoLatency)
{
    MelvanePlugin p;
    // Each of these sample rates is refused by prepareToPlay.
    for (const double refused : { 0.0, std::nan (""), 8000.0 })
    {
        p.prepareToPlay (44100.0, 512);
        // A valid preparation reports more than 1024 samples, so a drop to 0 shows that the
        // refusal cleared it.
        EXPECT_GT (p.getLatencySamples(), 1024);
        p.prepareToPlay (refused, 512);
        EXPECT_EQ (p.getLatencySamples(), 0) << refused;
    }
    p.releaseResources();
}

namespace
{
// What a control shows: the value its binding last told it.
template <typename T>
struct ShownValue : DataBinding::Provider<T>
{
    T shown {};
    std::vector<T> told;
    // Reports a change only when the value differs from the one last shown.
    bool isDifferent (const T& v) override { return ! (shown == v); }
    void valueChanged (const DataBinding::ValueChangedEvent<T>& e) override
    {
        // Keeps every value it was told, so a test can check whether a value was ever shown.
        shown = *e.value;
        told.push_back (shown);
    }
};
} // namespace

// A host sets parameters just before a restore, or just after it, from a
// thread that is not the message thread, while the message thread runs its
// loop: the restore wins over a change made before it however late that
// change reaches the bindings, a change made after it is kept, and the
// controls show what the parameters hold.
TEST_F (MelvanePluginTest, HostChangesAroundARestoreKeepOneOrder)
{
    const std::pair<const char*, PluginState::FloatBinding PluginState::*> floats[] = {
        { "Sensitivity", &PluginState::sensitivity }, { "Transients", &PluginState::transients },
        { "Smoothing", &PluginState::smoothing }, { "PitchCorrect", &PluginState::pitchCorrect },
        { "DryWet", &PluginState::dryWet }, { "Transpose", &PluginState::transpose },
    };
    struct Order
    {
        const char* name;
        bool changeBefore, changeAfter;
    };
    // Host changes before the restore, after it, or on both sides.
    const Order orders[] = { { "change, restore", true, false }, { "restore, change", false, true },
                             { "change, restore, change", true, true } };
    // Up to 30 rounds, stopping after the first round that finds a wrong value.
    constexpr int rounds = 30;

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        MelvanePlugin p;
        testsupport::settleMessageThread();
        // Controls, owned by their bindings.
        auto* shownSensitivity = new ShownValue<float>();
        auto* shownTranspose = new ShownValue<float>();
        auto* shownRoot = new ShownValue<int>();
        p.pluginState.sensitivity.addProvider (shownSensitivity, true);
        p.pluginState.transpose.addProvider (shownTranspose, true);
        p.pluginState.inputScaleRoot.addProvider (shownRoot, true);
        juce::Array<AudioParameterFloat*> hostParameters;
        for (auto [id, member] : floats)
            hostParameters.add (p.findFloatParameter (id));
        // RootPitch goes last, so getLast() picks it out when the expected values are worked out.
        hostParameters.add (p.findFloatParameter ("RootPitch"));

        int wrong = 0;
        for (int round = 0; round < rounds && wrong == 0; ++round)
        {
            std::mt19937 rng ((unsigned) round);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            // Random values are settled and saved, so each round restores a different chunk.
            for (auto* parameter : hostParameters)
                parameter->setValue (unit (rng));
            testsupport::settleMessageThread();
            const auto saved = chunkOf (p);

            // The host thread sets every parameter in a shuffled order.
            auto shuffled = hostParameters;
            // Shuffled with the round's generator, so a round repeats the same order on every run.
            std::shuffle (shuffled.begin(), shuffled.end(), rng);
            std::map<AudioParameterFloat*, float> later;
            for (auto* parameter : shuffled)
                later[parameter] = unit (rng);
            std::atomic<bool> done { false };
            std::thread host ([&]
            {
                if (order.changeBefore)
                    for (auto* parameter : shuffled)
                        parameter->setValue (1.0f - parameter->getValue());
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                if (order.changeAfter)
                    for (auto* parameter : shuffled)
                        parameter->setValue (later[parameter]);
                done = true;
            });
            // The message thread runs whatever arrives, as soon as it arrives.
            while (! done)
            {
                realtime::MessageThreadWork::runPendingNow();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
            host.join();
            testsupport::settleMessageThread();

            const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (savedXml, nullptr);
            // With changes after the restore, the later host values are kept, the root snapped
            // (0.5 gives floor(5.5 + 0.5) = 6, held as 6 / 11). Otherwise the saved public value
            // is expected, normalised.
            const auto expected = [&] (AudioParameterFloat* parameter)
            {
                // The root holds whole roots only: a host's value, the nearest.
                if (order.changeAfter)
                    return parameter == hostParameters.getLast() ? std::floor (later[parameter] * 11.0f + 0.5f) / 11.0f
                                                                 : later[parameter];
                // The parameter's name serves as the key into publicRanges and the chunk tags.
                const auto id = parameter->getName (100);
                return p.publicRanges[id].convertTo0to1 (valueOf (*savedXml, id).getFloatValue());
            };
            for (auto [id, member] : floats)
            {
                auto* parameter = p.findFloatParameter (id);
                const float value = parameter->getValue();
                const float inBinding = p.publicRanges[id].convertTo0to1 ((p.pluginState.*member).getValue());
                // Each parameter has to match the expected value, and its binding has to match the
                // parameter.
                if (std::abs (value - expected (parameter)) > 1.0e-3f || std::abs (inBinding - value) > 1.0e-3f)
                {
                    ++wrong;
                    ADD_FAILURE() << id << " in round " << round << ": parameter " << value << ", binding "
                                  << inBinding << ", expected " << expected (parameter);
                }
            }
            auto* root = p.findFloatParameter ("RootPitch");
            if (std::abs (root->getValue() - expected (root)) > 1.0e-3f
                || p.pluginState.inputScaleRoot.getValue() != (int) root->getRealValue())
            {
                ++wrong;
                ADD_FAILURE() << "RootPitch in round " << round << ": parameter " << root->getValue() << ", binding "
                              << p.pluginState.inputScaleRoot.getValue() << ", expected " << expected (root);
            }
            // Each control shows the value its binding finally holds.
            EXPECT_EQ (shownSensitivity->shown, p.pluginState.sensitivity.getValue()) << "round " << round;
            EXPECT_EQ (shownTranspose->shown, p.pluginState.transpose.getValue()) << "round " << round;
            EXPECT_EQ (shownRoot->shown, p.pluginState.inputScaleRoot.getValue()) << "round " << round;
        }
    }
}

// A host value read from its parameter before a restore and reaching the
// binding after it is dropped: the restore is made in that gap (by the
// validation the binding asks right before it stores the host value).
TEST_F (MelvanePluginTest, HostValueOvertakenByARestoreIsDropped)
{
    struct RestoreInTheGap : Validation<float>
    {
        // Run by the first validation only and then cleared, so the restore happens once.
        mutable std::function<void()> restore; // made once, then forgotten
        ValidationResult<float> validate (const float&) const override
        {
            // Cleared before it runs, so a validation started by the restore itself does not run
            // it again.
            if (auto r = std::exchange (restore, nullptr))
                r();
            return ValidationResult<float>::accepted();
        }
        std::string describe() const override { return {}; }
    };

    MelvanePlugin p;
    auto* parameter = p.findFloatParameter ("Sensitivity");
    auto* shown = new ShownValue<float>(); // a control, owned by the binding
    p.pluginState.sensitivity.addProvider (shown, true);
    // 0.2 is Sensitivity 20 in public units.
    parameter->setValue (0.2f);
    testsupport::settleMessageThread();
    const auto saved = chunkOf (p);

    auto* gap = new RestoreInTheGap();
    p.pluginState.sensitivity.setValidation (gap);
    gap->restore = [&] { p.setStateInformation (saved.getData(), (int) saved.getSize()); };
    // The host value 0.7 (70) is read from the parameter before the restore and reaches the
    // binding after it.
    std::thread ([&] { parameter->setValue (0.7f); }).join();
    // Pumps until the validation has used up the restore.
    testsupport::pumpUntil ([&] { return gap->restore == nullptr; });
    testsupport::settleMessageThread();

    EXPECT_FLOAT_EQ (parameter->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (p.pluginState.sensitivity.getValue(), 20.0f);
    EXPECT_FLOAT_EQ (shown->shown, 20.0f);
    // 70 never appears among the values the control was told.
    EXPECT_EQ (std::count (shown->told.begin(), shown->told.end(), 70.0f), 0) << "the overtaken value was shown";
    EXPECT_EQ (chunkOf (p), saved);
}

// A host setting, just after a restore, the very value the plug-in's own
// controls last sent to the host: still a change, kept by the binding.
TEST_F (MelvanePluginTest, HostRepeatingAControlsValueAfterARestoreIsKept)
{
    MelvanePlugin p;
    auto* parameter = p.findFloatParameter ("Sensitivity");
    testsupport::settleMessageThread();
    const auto saved = chunkOf (p); // Sensitivity 50
    p.pluginState.sensitivity.setValue (30.0f); // a control's edit, sent to the host
    testsupport::settleMessageThread();
    // 30 in public units is 0.3 normalised.
    ASSERT_FLOAT_EQ (parameter->getValue(), 0.3f);

    std::thread ([&]
    {
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        // The same 0.3 that the control sent earlier, set right after a restore back to 50, so it
        // is still a change.
        parameter->setValue (0.3f);
    }).join();
    testsupport::settleMessageThread();

    EXPECT_FLOAT_EQ (parameter->getValue(), 0.3f);
    // The binding keeps 30 rather than the restored 50.
    EXPECT_FLOAT_EQ (p.pluginState.sensitivity.getValue(), 30.0f);
}
