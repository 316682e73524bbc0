#include "model/plugin/StateChunk.h"

#include "support/InLocale.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;

TEST (StateChunk, StrictNumberReaders)
{
    EXPECT_EQ (StateChunk::parseReal ("50.0"), 50.0);
    EXPECT_EQ (StateChunk::parseReal (" -2.5 "), -2.5);
    EXPECT_EQ (StateChunk::parseReal ("1e2"), 100.0);
    for (const char* bad : { "", "nan", "NaN", "inf", "-inf", "1e999", "0x10", "12abc", "1 2", "--1" })
        EXPECT_FALSE (StateChunk::parseReal (bad).has_value()) << bad;

    EXPECT_EQ (StateChunk::parseInteger ("11"), 11);
    EXPECT_EQ (StateChunk::parseInteger ("-1"), -1);
    EXPECT_EQ (StateChunk::parseInteger (" 7 "), 7);
    for (const char* bad : { "", "1.5", "x", "99999999999", "1e3", "3-" })
        EXPECT_FALSE (StateChunk::parseInteger (bad).has_value()) << bad;

    EXPECT_EQ (StateChunk::parseFlag ("1"), true);
    EXPECT_EQ (StateChunk::parseFlag ("0"), false);
    EXPECT_FALSE (StateChunk::parseFlag ("2").has_value());
}

TEST (StateChunk, RefusesWhatIsNotAChunkOfThisPlugin)
{
    EXPECT_FALSE (StateChunk::read (nullptr, 100, 11));
    const char junk[] = "random bytes that are not a chunk";
    EXPECT_FALSE (StateChunk::read (junk, (int) sizeof (junk), 11));

    juce::XmlElement other ("somethingElse");
    other.setAttribute ("version", StateChunk::version);
    EXPECT_FALSE (StateChunk::read (other, 11));

    for (const char* version : { "", "2.0.0", "x.1", "0.9" })
    {
        juce::XmlElement root (StateChunk::rootTag);
        root.setAttribute ("version", version);
        EXPECT_FALSE (StateChunk::read (root, 11)) << version;
    }
}

TEST (StateChunk, KeepsOnlyValuesInsideTheirRanges)
{
    juce::XmlElement root (StateChunk::rootTag);
    root.setAttribute ("version", "1.3.5+efe5e06");
    const auto add = [&root] (const char* tag, const char* value)
    {
        root.createNewChildElement (tag)->setAttribute ("currentValue", value);
    };
    add ("Sensitivity", "30.0");
    add ("Transients", "151");     // above 150
    add ("Smoothing", "-1");       // below 0
    add ("DryWet", "nan");
    add ("RootPitch", "11");
    add ("Transpose", "-24.0");
    add ("Microtunings_3", "-14.0");
    add ("Microtuning3", "20.0");  // the list copy wins
    add ("Microtuning4", "12.0");  // stands in for a missing list copy
    add ("Microtunings_5", "1e30");
    add ("SelectedView", "4");
    add ("MidiQuantizationRange", "3");
    add ("MidiInputIsActive", "0");
    add ("MapPoint2", "12");
    add ("MapPoint3", "5");
    add ("MapPointActivation3", "1");
    add ("MapPointActivation4", "yes");
    auto* midi = root.createNewChildElement ("MidiInput");
    auto* before = midi->createNewChildElement ("MappingBeforeMidiInput");
    before->createNewChildElement ("MapPoint0")->setAttribute ("currentValue", "7");
    before->createNewChildElement ("MapPoint1")->setAttribute ("currentValue", "-3");
    midi->createNewChildElement ("OutputScaleIndexBeforeMidiInput")->setAttribute ("currentValue", "11");

    const auto s = StateChunk::read (root, 11);
    ASSERT_TRUE (s);
    EXPECT_EQ (s->sensitivity, 30.0f);
    EXPECT_FALSE (s->transients);
    EXPECT_FALSE (s->smoothing);
    EXPECT_FALSE (s->pitchCorrect); // missing
    EXPECT_FALSE (s->dryWet);
    EXPECT_EQ (s->rootPitch, 11);
    EXPECT_EQ (s->transpose, -24.0f);
    EXPECT_EQ (s->microtunings[3], -14.0f);
    EXPECT_EQ (s->microtunings[4], 12.0f);
    EXPECT_FALSE (s->microtunings[5]);
    EXPECT_FALSE (s->selectedView);
    EXPECT_EQ (s->midiQuantizationRange, 3);
    EXPECT_EQ (s->midiInputIsActive, false);
    EXPECT_FALSE (s->setMapPointParametersOnMidiInput);
    EXPECT_FALSE (s->mapPoints[2]);
    EXPECT_EQ (s->mapPoints[3], 5);
    EXPECT_EQ (s->mapPointActive[3], true);
    EXPECT_FALSE (s->mapPointActive[4]);
    EXPECT_EQ (s->mappingBeforeMidiInput[0], 7);
    EXPECT_FALSE (s->mappingBeforeMidiInput[1]);
    EXPECT_FALSE (s->outputScaleBeforeMidiInput); // 11 scales: indices -1..10
}

// A chunk a host hands over may have been written by hand: its tags spelt
// otherwise (capitals, lower case, a dotted 'İ' or dotless 'ı' for 'i') read
// the same in every locale, where the framework's case-blind comparison of
// tags follows the host's (a Turkic locale takes neither "MIDIINPUT" nor
// "melvaneplugin" for the plug-in's own), and whose parser takes a dotless
// 'ı' in a tag for a letter only in a UTF-8 locale.
TEST (StateChunk, TagsSpeltOtherwiseReadAlikeInEveryLocale)
{
    const juce::String chunk = juce::String (juce::CharPointer_UTF8 (
        "<MELVANEPLUG\xc4\xb0N version=\"1.3.5\">"
        "<sensitivity currentValue=\"30.0\"/>"
        "<ROOTPITCH currentValue=\"4\"/>"
        "<M\xc4\xb1" "crotuningPreset currentValue=\"2\"/>"
        "<MAPPOINT3 currentValue=\"5\"/>"
        "<mappointactivation3 currentValue=\"1\"/>"
        "<midiinput><MAPPINGBEFOREMIDIINPUT><MapPo\xc4\xb1nt0 currentValue=\"7\"/></MAPPINGBEFOREMIDIINPUT>"
        "<OUTPUTSCALEINDEXBEFOREMIDIINPUT currentValue=\"3\"/></midiinput>"
        "</MELVANEPLUG\xc4\xb0N>"));
    // Framed as the framework frames a chunk: a magic number, the text's
    // length, the text and a terminating zero.
    juce::MemoryOutputStream framed;
    framed.writeInt (0x21324356);
    framed.writeInt ((int) chunk.getNumBytesAsUTF8());
    framed.write (chunk.toRawUTF8(), chunk.getNumBytesAsUTF8() + 1);

    juce::StringArray absent;
    for (const char* locale : { "C", "C.UTF-8", "en_US.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const testsupport::InLocale in (locale);
        if (! in.isSet())
        {
            absent.add (locale);
            continue;
        }
        const auto s = StateChunk::read (framed.getData(), (int) framed.getDataSize(), 11);
        ASSERT_TRUE (s);
        EXPECT_EQ (s->sensitivity, 30.0f);
        EXPECT_EQ (s->rootPitch, 4);
        EXPECT_EQ (s->microtuningPreset, 2);
        EXPECT_EQ (s->mapPoints[3], 5);
        EXPECT_EQ (s->mapPointActive[3], true);
        EXPECT_EQ (s->mappingBeforeMidiInput[0], 7);
        EXPECT_EQ (s->outputScaleBeforeMidiInput, 3);
    }
    if (! absent.isEmpty())
        GTEST_SKIP() << "not installed here, so not run in: " << absent.joinIntoString (", ");
}
