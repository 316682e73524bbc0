#include "model/plugin/StateChunk.h"

#include "model/plugin/LocaleFreeText.h"

#include "support/InLocale.h"
#include "support/InWholeLocale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

namespace
{
// Each row's text is read as the chunk reads a value (a real number, an
// integer, a flag) or as the presets reader takes a stored value (blank or
// not), and its reading written out: the number with three decimals,
// "true"/"false", "blank"/"text", or "none" for a value left out.
enum class Kind { real, integer, flag, stored };

struct StoredRow
{
    Kind kind;
    const char* text; // UTF-8
    const char* reads;
};

std::string readingOf (Kind kind, const char* text)
{
    const auto t = juce::String (juce::CharPointer_UTF8 (text));
    switch (kind)
    {
        case Kind::real:
        {
            const auto v = StateChunk::parseReal (t);
            return v ? LocaleFreeText::formatFixed (*v, 3) : "none";
        }
        case Kind::integer:
        {
            const auto v = StateChunk::parseInteger (t);
            return v ? std::to_string (*v) : "none";
        }
        case Kind::flag:
        {
            const auto v = StateChunk::parseFlag (t);
            return v ? (*v ? "true" : "false") : "none";
        }
        case Kind::stored: return LocaleFreeText::isBlank (t) ? "blank" : "text";
    }
    return "?";
}

SavedState fractionalState()
{
    SavedState saved;
    saved.sensitivity = 30.5f;
    saved.transients = 77.25f;
    saved.smoothing = 120.25f;
    saved.pitchCorrect = 12.5f;
    saved.dryWet = 66.5f;
    saved.transpose = -3.5f;
    saved.microtunings[0] = 12.25f;
    saved.microtunings[11] = -7.75f;
    return saved;
}
} // namespace

// The stored values of a chunk and of the settings file read the same in
// the C locale of a host that sets none, a UTF-8 locale and a Turkic one
// (decimal comma), the whole locale set as hosts set it: numbers always
// with '.', never ',' (the C library's reader stops at the '.' under a
// decimal comma, so that every real-valued setting fell back); blanks are
// one set, Unicode spaces included (the host's iswspace took them for
// blanks in UTF-8 locales only); flags are compared with the case folded
// as tags are ("falſe" was false in UTF-8 hosts and left out in C).
TEST (StateChunk, StoredValuesReadTheSameInEveryLocale)
{
    const std::vector<StoredRow> rows {
        { Kind::real, "30.5", "30.500" },
        { Kind::real, "120.25", "120.250" },
        { Kind::real, "-3.5", "-3.500" },
        { Kind::real, "+5", "5.000" },
        { Kind::real, ".5", "0.500" },
        { Kind::real, "1e2", "100.000" },
        { Kind::real, "\xe3\x80\x80" "30.5\xe2\x80\x83", "30.500" }, // U+3000, U+2003 around
        { Kind::real, "30,5", "none" },
        { Kind::real, "1.000,5", "none" },
        { Kind::real, "\xc2\xa0" "30.5", "none" }, // a no-break space is no blank
        { Kind::real, "+-1", "none" },
        { Kind::real, "1e999", "none" },
        { Kind::integer, "7", "7" },
        { Kind::integer, "+7", "7" },
        { Kind::integer, "\xe3\x80\x80" "7", "7" },
        { Kind::integer, "7,0", "none" },
        { Kind::integer, "1.000", "none" },
        { Kind::flag, "1", "true" },
        { Kind::flag, "0", "false" },
        { Kind::flag, "true", "true" },
        { Kind::flag, "TRUE", "true" },
        { Kind::flag, "False", "false" },
        { Kind::flag, "fal\xc5\xbf" "e", "false" }, // long s
        { Kind::flag, "\xe2\x80\x83" "true", "true" },
        { Kind::flag, "tru\xd0\xb5", "none" }, // Cyrillic e
        { Kind::flag, "fa1se", "none" },
        { Kind::stored, "", "blank" },
        { Kind::stored, " \t\r\n", "blank" },
        { Kind::stored, "\xe3\x80\x80\xe2\x80\x83", "blank" }, // a presets value of Unicode spaces alone
        { Kind::stored, "\xe1\x9a\x80\xe2\x81\x9f\xe2\x80\xa8", "blank" }, // U+1680, U+205F, U+2028
        { Kind::stored, "\xc2\xa0", "text" },
        { Kind::stored, "\xe2\x80\x8b", "text" }, // zero width space
        { Kind::stored, "\xe3\x80\x80<MicrotuningPresets/>", "text" },
    };

    for (const char* locale : testsupport::everyTestLocale)
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        for (const auto& row : rows)
            EXPECT_EQ (readingOf (row.kind, row.text), row.reads) << "'" << row.text << "'";
    }
}

// A chunk written in one locale reads back whole in the others, every real
// value exactly, and is written byte for byte the same in each.
TEST (StateChunk, AChunkWrittenInOneLocaleReadsBackInEveryOther)
{
    const auto saved = fractionalState();
    std::vector<juce::MemoryBlock> written;
    for (const char* locale : testsupport::everyTestLocale)
    {
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale;
        written.emplace_back();
        StateChunk::write (saved, written.back());
    }
    for (size_t w = 0; w < written.size(); ++w)
    {
        EXPECT_EQ (written[w], written[0]) << "written in " << testsupport::everyTestLocale[w];
        for (const char* locale : testsupport::everyTestLocale)
        {
            SCOPED_TRACE (std::string ("written in ") + testsupport::everyTestLocale[w] + ", read in " + locale);
            const testsupport::InWholeLocale in (locale, true);
            const auto s = StateChunk::read (written[w].getData(), (int) written[w].getSize(), 11);
            ASSERT_TRUE (s);
            EXPECT_EQ (s->sensitivity, saved.sensitivity);
            EXPECT_EQ (s->transients, saved.transients);
            EXPECT_EQ (s->smoothing, saved.smoothing);
            EXPECT_EQ (s->pitchCorrect, saved.pitchCorrect);
            EXPECT_EQ (s->dryWet, saved.dryWet);
            EXPECT_EQ (s->transpose, saved.transpose);
            EXPECT_EQ (s->microtunings[0], saved.microtunings[0]);
            EXPECT_EQ (s->microtunings[11], saved.microtunings[11]);
            EXPECT_EQ (s->midiInputIsActive, true);
        }
    }
}

// Reading a chunk parses it in a fixed locale for a while (on the reading
// thread only) and puts the thread's own locale back: a host thread in its
// own locale, and one in the process's global locale, format and read
// numbers afterwards as before.
TEST (StateChunk, ReadingPutsTheThreadsOwnLocaleBack)
{
    juce::MemoryBlock chunk;
    StateChunk::write (fractionalState(), chunk);
    const auto readOnce = [&chunk]
    {
        const auto s = StateChunk::read (chunk.getData(), (int) chunk.getSize(), 11);
        return s.has_value() && s->sensitivity == 30.5f;
    };

    std::thread ownLocale ([&]
    {
        const testsupport::InWholeLocale in ("tr_TR.UTF-8");
        ASSERT_TRUE (in.isSet());
        EXPECT_TRUE (readOnce());
        EXPECT_EQ (uselocale ((locale_t) 0), in.get());
        char text[16];
        std::snprintf (text, sizeof (text), "%.1f", 0.5);
        EXPECT_STREQ (text, "0,5"); // the thread's own decimal comma, as before the reading
        EXPECT_EQ (std::strtod ("0,5", nullptr), 0.5);
    });
    ownLocale.join();

    std::thread globalLocale ([&]
    {
        EXPECT_TRUE (readOnce());
        EXPECT_EQ (uselocale ((locale_t) 0), LC_GLOBAL_LOCALE);
    });
    globalLocale.join();
}
