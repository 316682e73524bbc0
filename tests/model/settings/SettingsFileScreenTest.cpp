#include "model/settings/SettingsFileScreen.h"

#include "model/settings/FolderCalls.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileMaker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/InLocale.h"
#include "support/UniqueTempFolder.h"
#include "support/WaitingPipeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <locale.h>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel::melvane;
namespace files = testsupport::settingsfiles;
using Verdict = SettingsFileScreen::Verdict;

namespace
{
using testsupport::InLocale;

juce::MemoryBlock text (const std::string& s)
{
    return { s.data(), s.size() };
}

std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}

// A key of exactly this many UTF-8 bytes, of the given character (one to
// four bytes), filled up with 'k' where the character does not divide it.
juce::String keyOfBytes (int bytes, juce::juce_wchar c = 'k')
{
    const auto each = (int) juce::String::charToString (c).getNumBytesAsUTF8();
    return juce::String::repeatedString (juce::String::charToString (c), bytes / each)
         + juce::String::repeatedString ("k", bytes % each);
}

// A settings file in the XML form, its values as the framework writes them.
std::string xmlFile (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>";
}

// A value element with this many attributes in all (its "name" included),
// spread over children of at most per attributes each, named from a set of
// names distinct names ("name" included).
std::string valueWithAttributes (int attributes, int per, int names)
{
    std::string s = "<VALUE name=\"v\"><MicrotuningPresets>";
    int left = attributes - 1, next = 0;
    while (left > 0)
    {
        s += "<a";
        for (int i = 0; i < per && left > 0; ++i, --left, ++next)
            s += " n" + std::to_string (next % (names - 1)) + "=\"\"";
        s += "/>";
    }
    return s + "</MicrotuningPresets></VALUE>";
}

struct Shape
{
    const char* what;
    juce::MemoryBlock data;
    Verdict verdict;
    juce::String key; // read back when accepted
};
} // namespace

// What makes the framework's loading slow is bounded: accepted at each
// bound, refused one past it with the reason the user reads.
TEST (SettingsFileScreen, BoundsWhatMakesLoadingSlowAtEachLimit)
{
    const auto keyFile = [] (const juce::String& key, bool compressed)
    {
        return files::binary (files::content ({ { "MicrotuningPresets", "<MicrotuningPresets/>" }, { key, "1" } }), compressed);
    };
    const auto xmlKeyFile = [] (const juce::String& key)
    {
        return text (xmlFile ("<VALUE name=\"" + utf8 (key) + "\" val=\"1\"/>"));
    };
    const int keyBound = SettingsFileScreen::maximumKeyBytes;
    const int perElement = SettingsFileScreen::maximumAttributesPerElement;
    const int inAll = SettingsFileScreen::maximumXmlAttributes;
    const int names = SettingsFileScreen::maximumAttributeNames;
    const auto manyAttributes = [] (int count) { return text (xmlFile (valueWithAttributes (count, 64, 64))); };
    const auto oneElement = [] (int count)
    {
        std::string s = "<VALUE name=\"e\" val=\"1\"";
        for (int i = 2; i < count; ++i)
            s += " x" + std::to_string (i) + "=\"\"";
        return text (xmlFile (s + "/>"));
    };
    const auto manyNames = [] (int count) { return text (xmlFile (valueWithAttributes (count, 64, count))); };

    const std::vector<Shape> shapes {
        { "a key at the bound", keyFile (keyOfBytes (keyBound), true), Verdict::accepted, keyOfBytes (keyBound) },
        { "a key of four-byte characters at the bound", keyFile (keyOfBytes (keyBound, 0x1F600), true), Verdict::accepted,
          keyOfBytes (keyBound, 0x1F600) },
        { "a key one byte past it", keyFile (keyOfBytes (keyBound + 1), true), Verdict::keyTooLong, {} },
        { "a key of four-byte characters past it", keyFile (keyOfBytes (keyBound + 4, 0x1F600), true), Verdict::keyTooLong, {} },
        { "a key past it, uncompressed", keyFile (keyOfBytes (keyBound + 1), false), Verdict::keyTooLong, {} },
        { "XML form: a key at the bound", xmlKeyFile (keyOfBytes (keyBound)), Verdict::accepted, keyOfBytes (keyBound) },
        { "XML form: a key past it", xmlKeyFile (keyOfBytes (keyBound + 1)), Verdict::keyTooLong, {} },
        { "attributes of one element at the bound", oneElement (perElement), Verdict::accepted, "e" },
        { "one attribute past it", oneElement (perElement + 1), Verdict::unsafeXml, {} },
        { "attributes in all at the bound", manyAttributes (inAll), Verdict::accepted, "v" },
        { "one attribute past it in all", manyAttributes (inAll + 1), Verdict::unsafeXml, {} },
        { "distinct attribute names at the bound", manyNames (names), Verdict::accepted, "v" },
        { "one name past it", manyNames (names + 1), Verdict::unsafeXml, {} },
    };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.what);
        const auto contents = SettingsFileScreen::readData (s.data.getData(), s.data.getSize());
        ASSERT_EQ (contents.verdict, s.verdict) << SettingsFileScreen::describe (contents.verdict);
        if (s.verdict == Verdict::accepted)
        {
            EXPECT_TRUE (contents.values.containsKey (s.key));
            continue;
        }
        EXPECT_EQ (contents.values.size(), 0);
        const auto reason = SettingsFileScreen::explain (contents.verdict);
        if (s.verdict == Verdict::keyTooLong)
            EXPECT_EQ (reason, "it holds a setting whose name is longer than " + juce::String (keyBound) + " bytes");
        else
            EXPECT_TRUE (reason.contains ("not read for safety") && reason.contains ("attributes")) << reason;
    }
}

// Bytes that are no text the framework writes are a damaged file, not a
// danger; what the parser cannot take safely is still said to be that.
TEST (SettingsFileScreen, TellsADamagedFileFromUnsafeXml)
{
    juce::MemoryBlock random (1000);
    juce::Random generator (43);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) generator.nextInt (256);
    juce::MemoryBlock zeros (4096, true);

    const std::vector<Shape> shapes {
        { "4 KiB of zero bytes", zeros, Verdict::unreadable, {} },
        { "1,000 random bytes", random, Verdict::unreadable, {} },
        { "XML in Latin-1", text ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<PROPERTIES><VALUE name=\"caf\xe9\" "
                                  "val=\"\xe9t\xe9\"/></PROPERTIES>"), Verdict::unreadable, {} },
        { "a document type", text ("<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES><PROPERTIES></PROPERTIES>"), Verdict::unsafeXml, {} },
        { "an entity", text (files::recursiveEntity), Verdict::unsafeXml, {} },
    };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.what);
        const auto contents = SettingsFileScreen::readData (s.data.getData(), s.data.getSize());
        EXPECT_EQ (contents.verdict, s.verdict) << SettingsFileScreen::describe (contents.verdict);
        EXPECT_EQ (SettingsFileScreen::explain (contents.verdict),
                   s.verdict == Verdict::unreadable ? "it is damaged or not a settings file"
                                                    : SettingsFileScreen::explain (Verdict::unsafeXml));
    }
    EXPECT_TRUE (SettingsFileScreen::explain (Verdict::unsafeXml).startsWith ("it holds XML that is not read for safety"));
}

// A save never writes a file that the screen would refuse to read again.
TEST (SettingsFileScreen, ValuesToSaveMeetTheKeyBoundAndReadBackAtIt)
{
    const int bound = SettingsFileScreen::maximumKeyBytes;
    struct Case
    {
        juce::String key;
        Verdict verdict;
    };
    const Case cases[] = {
        { keyOfBytes (bound), Verdict::accepted },
        { keyOfBytes (bound, 0xE9), Verdict::accepted },
        { keyOfBytes (bound + 1), Verdict::keyTooLong },
        // Fewer characters than the bound, more bytes.
        { keyOfBytes (bound + 4, 0x1F600), Verdict::keyTooLong },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        juce::StringPairArray values;
        values.set ("MicrotuningPresets", "<MicrotuningPresets/>");
        values.set (c.key, "1");
        ASSERT_EQ (SettingsFileScreen::screenValues (values), c.verdict);
        if (c.verdict != Verdict::accepted)
            continue;

        juce::TemporaryFile temp;
        auto options = getSettingsOptions (true);
        options.millisecondsBeforeSaving = -1;
        {
            juce::PropertiesFile settings (temp.getFile(), options);
            settings.getAllProperties().addArray (values);
            ASSERT_TRUE (settings.save());
        }
        const auto contents = SettingsFileScreen::read (temp.getFile());
        EXPECT_EQ (contents.verdict, Verdict::accepted);
        EXPECT_EQ (contents.values[c.key], "1");
    }
}

// A binary file is whole or refused: one that does not read to its end
// exactly (a changed byte, cut short, a wrong count, bytes after the end)
// is damaged, never read as the values before the damage or as none. So is
// one holding a key that is not UTF-8: the framework reads a character cut
// short as another one ("Microtuning", bytes E1 90, "resets" as a second
// presets key, empty, so that no preset shows and the next save keeps only
// the new one).
TEST (SettingsFileScreen, ABinaryFileThatDoesNotReadToItsEndIsDamaged)
{
    files::Pairs pairs;
    juce::String presets ("<MicrotuningPresets>");
    for (int i = 0; i < 200; ++i)
        presets << "<Preset Name=\"preset " << i << "\" Tuning0=\"" << (i % 100 - 50) * 0.37 << "\" Tuning5=\"-12.5\"/>";
    pairs.emplace_back ("MicrotuningPresets", presets + "</MicrotuningPresets>");
    pairs.emplace_back ("KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"/>");
    const auto plain = files::content (pairs);
    const auto compressed = files::binary (plain, true);
    const auto uncompressed = files::binary (plain, false);
    ASSERT_EQ (SettingsFileScreen::readData (compressed.getData(), compressed.getSize()).verdict, Verdict::accepted);
    ASSERT_EQ (SettingsFileScreen::readData (uncompressed.getData(), uncompressed.getSize()).verdict, Verdict::accepted);

    const auto changed = [] (juce::MemoryBlock data, size_t at)
    {
        data[at] = (char) (data[at] ^ 0x55);
        return data;
    };
    const auto cut = [] (const juce::MemoryBlock& data, size_t size) { return juce::MemoryBlock (data.getData(), size); };
    const auto withCount = [&pairs] (int count, bool zipped)
    {
        auto content = files::content (pairs);
        const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) count);
        std::memcpy (content.getData(), &le, 4);
        return files::binary (content, zipped);
    };
    const auto followedBy = [] (juce::MemoryBlock data, const char* extra)
    {
        data.append (extra, std::strlen (extra));
        return data;
    };
    // A zero byte put into a key or value splits it in two and shifts every
    // string after it: a presets value then stands where a key belongs.
    const auto withZeroAt = [&plain] (size_t at, bool zipped)
    {
        auto content = plain;
        content[at] = 0;
        return files::binary (content, zipped);
    };
    const size_t firstKey = 4, firstValue = firstKey + std::strlen ("MicrotuningPresets") + 1;
    // The values and one more, empty, whose key holds these bytes.
    const auto withKeyOf = [&pairs] (const std::string& bytes, bool zipped)
    {
        auto more = pairs;
        more.emplace_back (juce::String::repeatedString ("#", (int) bytes.size()), "");
        auto content = files::content (more);
        const auto at = content.getSize() - bytes.size() - 2; // before the key's zero and the empty value's
        content.copyFrom (bytes.data(), (int) at, bytes.size());
        return files::binary (content, zipped);
    };

    const auto size = compressed.getSize();
    struct Case
    {
        juce::String what;
        juce::MemoryBlock data;
        Verdict verdict = Verdict::unreadable;
    };
    const std::string cutShort ("Microtuning\xE1\x90resets");
    std::vector<Case> cases {
        { "compressed, a key with a character cut short", withKeyOf (cutShort, true), Verdict::malformedKey },
        { "uncompressed, a key with a character cut short", withKeyOf (cutShort, false), Verdict::malformedKey },
        { "compressed, a key ending within a character", withKeyOf ("Microtuning\xE1\x90", true), Verdict::malformedKey },
        { "compressed, a key with a stray continuation byte", withKeyOf ("a\x80", true), Verdict::malformedKey },
        { "compressed, a key with an overlong form", withKeyOf ("\xC0\xAF", true), Verdict::malformedKey },
        { "compressed, a key with a surrogate", withKeyOf ("\xED\xA0\x80", true), Verdict::malformedKey },
        { "compressed, a key beyond U+10FFFF", withKeyOf ("\xF4\x90\x80\x80", true), Verdict::malformedKey },
        { "compressed, a byte of the magic number changed", changed (compressed, 1) },
        { "compressed, cut to 5 bytes", cut (compressed, 5) },
        { "compressed, cut to half", cut (compressed, size / 2) },
        { "compressed, cut by the check value", cut (compressed, size - 4) },
        { "compressed, cut by one byte", cut (compressed, size - 1) },
        { "compressed, a count one short", withCount ((int) pairs.size() - 1, true) },
        { "compressed, a count one beyond", withCount ((int) pairs.size() + 1, true) },
        { "compressed, a negative count", withCount (-1, true) },
        { "compressed, bytes after the stream", followedBy (compressed, "more") },
        { "uncompressed, a count one short", withCount ((int) pairs.size() - 1, false) },
        { "uncompressed, a count one beyond", withCount ((int) pairs.size() + 1, false) },
        { "uncompressed, a count beyond what the file can hold", withCount (1 << 30, false) },
        { "uncompressed, the last value cut short", cut (uncompressed, uncompressed.getSize() - 1) },
        { "uncompressed, bytes after the last value", followedBy (uncompressed, "x") },
        { "uncompressed, the magic number alone", cut (uncompressed, 4) },
        { "uncompressed, a zero byte in the first key", withZeroAt (firstKey + 5, false) },
        { "uncompressed, a zero byte in the presets value", withZeroAt (firstValue + 30, false) },
        { "compressed, a zero byte in the first key", withZeroAt (firstKey + 5, true) },
        { "compressed, a zero byte in the presets value", withZeroAt (firstValue + 30, true) },
        { "compressed, a zero byte in the last value", withZeroAt (plain.getSize() - 5, true) },
    };
    // A changed byte anywhere in the stream: its header, its data, its check value.
    for (const size_t at : { (size_t) 4, (size_t) 5, (size_t) 100, size / 3, size / 2, size - 5, size - 1 })
        cases.push_back ({ "compressed, the byte at " + juce::String ((int) at) + " of " + juce::String ((int) size)
                               + " changed", changed (compressed, at) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto contents = SettingsFileScreen::readData (c.data.getData(), c.data.getSize());
        EXPECT_EQ (contents.verdict, c.verdict) << SettingsFileScreen::describe (contents.verdict);
        EXPECT_EQ (contents.values.size(), 0);
        EXPECT_EQ (SettingsFileScreen::explain (contents.verdict, contents.detail()),
                   c.verdict == Verdict::unreadable ? "it is damaged or not a settings file"
                                                    : "it holds a setting whose name is not valid text (UTF-8), so it is damaged");
    }
}

// The framework's single-line XML writer (every stored value, the state
// chunk) on an element that follows text: it stays on the one line, however
// long its attributes, at every level and after every kind of text, and
// reads back as it was. A file holding such a value loads, under any key.
TEST (SettingsFileScreen, AValueWithTextBesideAnElementIsWrittenOnOneLineAndLoads)
{
    // Attributes well past the writer's wrap length of 60 characters.
    juce::String longAttributes;
    for (int d = 0; d < 12; ++d)
        longAttributes << " Tuning" << d << "=\"" << (d - 6) * 1.25 << "\"";
    const auto preset = [&] (const char* name) { return "<Preset Name=\"" + juce::String (name) + "\"" + longAttributes + "/>"; };
    const auto presets = [] (const juce::String& children) { return "<MicrotuningPresets>" + children + "</MicrotuningPresets>"; };
    const juce::String keyMapping ("<KEYMAPPINGS basedOnDefaults=\"1\">x<MAPPING commandId=\"1001\" description=\"A long "
                                   "description of the command\" key=\"ctrl + shift + Z\"/></KEYMAPPINGS>");

    struct Case
    {
        const char* what;
        juce::String value; // exactly as the writer writes it
    };
    const std::vector<Case> cases {
        { "one character before a preset", presets (preset ("a") + "x" + preset ("b")) },
        // The rest of the damaged preset is text, written escaped.
        { "a preset whose '<' was changed",
          presets (preset ("a") + "i" + preset ("b").substring (1).replace ("\"", "&quot;").replace (">", "&gt;") + preset ("c")) },
        { "text first", presets ("text" + preset ("a")) },
        { "text between every preset and after the last", presets ("1" + preset ("a") + "2" + preset ("b") + "3") },
        { "escaped text in white space", presets ("\n  &lt;&amp;\n  " + preset ("a")) },
        { "an element after text inside an element after text",
          presets ("x<Preset Name=\"outer\"" + longAttributes + ">y" + preset ("inner") + "</Preset>") },
        { "another key's value", keyMapping },
    };

    const auto singleLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    juce::String file ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        const auto element = juce::parseXML (c.value);
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->toString (singleLine), c.value);

        // The multi-line form reads back the same.
        const auto again = juce::parseXML (element->toString());
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->toString (singleLine), c.value);

        // The state chunk's binary form uses the same writer.
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*element, chunk);
        const auto fromChunk = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (fromChunk, nullptr);
        EXPECT_EQ (fromChunk->toString (singleLine), c.value);

        file << "  <VALUE name=\"key" << (int) i << "\">\n    " << c.value << "\n  </VALUE>\n";
    }
    file << "</PROPERTIES>\n";

    // A settings file of the XML form, as a hand edit leaves it, loads with
    // each value as the framework's setter stores it.
    juce::TemporaryFile temp;
    ASSERT_TRUE (temp.getFile().replaceWithText (file));
    const auto contents = SettingsFileScreen::read (temp.getFile());
    ASSERT_EQ (contents.verdict, Verdict::accepted) << SettingsFileScreen::describe (contents.verdict);
    ASSERT_EQ (contents.values.size(), (int) cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (contents.values["key" + juce::String ((int) i)], cases[i].value) << cases[i].what;
}

namespace
{
const juce::String storedPresets ("<MicrotuningPresets><Preset Name=\"a\"/><Preset Name=\"b\"/></MicrotuningPresets>");

juce::String u8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

// The table of keys: read in each form, in the calling thread's locale,
// whose comparison of keys the framework uses for every lookup.
void checkKeysInThisLocale (const juce::String& locale)
{
    const auto& presets = storedPresets;
    const auto xmlOf = [] (const files::Pairs& pairs)
    {
        std::string values;
        for (const auto& [key, value] : pairs)
            values += "<VALUE name=\"" + utf8 (key) + "\" val=\"" + utf8 (value.replace ("\"", "&quot;").replace ("<", "&lt;")) + "\"/>";
        return text (xmlFile (values));
    };

    struct Case
    {
        const char* what;
        files::Pairs pairs;
        Verdict verdict;
        juce::String key;   // the key named, or one read back (spelt exactly so)
        juce::String value; // what the framework finds under key, when given
    };
    const std::vector<Case> cases {
        { "the presets, then the key in lower case and empty",
          { { "MicrotuningPresets", presets }, { "KeyMapping", "<KEYMAPPINGS/>" }, { "microtuningpresets", "" } },
          Verdict::duplicateKey, "microtuningpresets" },
        { "one key twice, spelt alike", { { "KeyMapping", "a" }, { "lastFolder", "b" }, { "KeyMapping", "c" } },
          Verdict::duplicateKey, "KeyMapping" },
        // One in a UTF-8 locale, distinct in the C locale.
        { "an accented letter in the other case", { { u8 ("caf\xc3\xa9"), "1" }, { u8 ("CAF\xc3\x89"), "2" } },
          Verdict::duplicateKey, u8 ("CAF\xc3\x89") },
        { "sigma and final sigma", { { u8 ("\xcf\x83"), "1" }, { u8 ("\xcf\x82"), "2" } }, Verdict::duplicateKey,
          u8 ("\xcf\x82") },
        { "final sigma and capital sigma", { { u8 ("\xcf\x82"), "1" }, { u8 ("\xce\xa3"), "2" } }, Verdict::duplicateKey,
          u8 ("\xce\xa3") },
        { "fullwidth letters in the other case", { { u8 ("\xef\xbc\xa1"), "1" }, { u8 ("\xef\xbd\x81"), "2" } },
          Verdict::duplicateKey, u8 ("\xef\xbd\x81") },
        // Dotless 'ı' is 'I' in a UTF-8 locale; 'i' is dotted 'İ' in a Turkic one.
        { "dotless i and I", { { u8 ("f\xc4\xb1le"), "1" }, { "FILE", "2" } }, Verdict::duplicateKey, "FILE" },
        { "i and dotted I", { { "file", "1" }, { u8 ("F\xc4\xb0LE"), "2" } }, Verdict::duplicateKey, u8 ("F\xc4\xb0LE") },
        { "dotless i and dotted I", { { u8 ("\xc4\xb1"), "1" }, { u8 ("\xc4\xb0"), "2" } }, Verdict::duplicateKey,
          u8 ("\xc4\xb0") },
        // Long 's' is 'S' in a UTF-8 locale.
        { "the presets key and the same with a long s",
          { { "MicrotuningPresets", presets }, { u8 ("MicrotuningPre\xc5\xbf" "ets"), "" } }, Verdict::duplicateKey,
          u8 ("MicrotuningPre\xc5\xbf" "ets") },
        { "the presets key in capitals, then as the plug-in spells it",
          { { "MICROTUNINGPRESETS", presets }, { "MicrotuningPresets", "" } }, Verdict::duplicateKey, "MicrotuningPresets" },
        { "alike but distinct keys", { { "key1", "1" }, { "key2", "2" }, { "Key10", "3" }, { "key1 ", "4" } },
          Verdict::accepted, "Key10", "3" },
        { "alike but distinct letters beyond ASCII",
          { { u8 ("\xef\xbc\xa1"), "1" }, { "A", "2" }, { u8 ("\xc3\xa9"), "3" }, { "E", "4" }, { u8 ("\xc3\x9f"), "5" },
            { "SS", "6" }, { u8 ("\xce\xa3"), "7" }, { "S", "8" } },
          Verdict::accepted, u8 ("\xc3\xa9"), "3" },
        { "empty keys, which are never stored", { { "", "1" }, { "", "2" }, { "a", "3" } }, Verdict::accepted, "a", "3" },
        // A key of the plug-in's spelt otherwise is one that some locale
        // takes for the plug-in's and another does not (capitals in a
        // Turkic locale, dotless 'ı' in the C and Turkic locales, long 's'
        // in the C locale, dotted 'İ' outside a Turkic one): it is handed
        // over in the plug-in's own spelling, found in every locale.
        { "the presets key in capitals", { { "MICROTUNINGPRESETS", presets }, { "KeyMapping", "<KEYMAPPINGS/>" } },
          Verdict::accepted, "MicrotuningPresets", presets },
        { "the presets key with a dotless i", { { u8 ("M\xc4\xb1" "crotuningPresets"), presets } }, Verdict::accepted,
          "MicrotuningPresets", presets },
        { "the presets key with a dotted I", { { u8 ("M\xc4\xb0" "crotuningPresets"), presets } }, Verdict::accepted,
          "MicrotuningPresets", presets },
        { "the presets key with a long s", { { u8 ("MicrotuningPre\xc5\xbf" "ets"), presets } }, Verdict::accepted,
          "MicrotuningPresets", presets },
        { "the presets key in capitals with a dotted I and a long s",
          { { "lastFolder", "/home" }, { u8 ("M\xc4\xb0" "CROTUN\xc4\xb0NGPRE\xc5\xbf" "ETS"), presets } }, Verdict::accepted,
          "MicrotuningPresets", presets },
        { "the key mapping key in lower case", { { "keymapping", "<KEYMAPPINGS/>" } }, Verdict::accepted, "KeyMapping",
          "<KEYMAPPINGS/>" },
        // A key the plug-in does not use is kept as it is.
        { "another key in capitals", { { "LASTFOLDER", "/home" }, { "MicrotuningPresets", presets } }, Verdict::accepted,
          "LASTFOLDER", "/home" },
        { "another key with a dotted I", { { u8 ("F\xc4\xb0LE"), "1" }, { "MicrotuningPresets", presets } },
          Verdict::accepted, u8 ("F\xc4\xb0LE"), "1" },
    };

    for (const auto& c : cases)
    for (const juce::String form : { "compressed", "binary", "XML" })
    {
        SCOPED_TRACE (juce::String (c.what) + ", " + form + ", locale " + locale);
        const auto data = form == "XML" ? xmlOf (c.pairs) : files::binary (files::content (c.pairs), form == "compressed");
        const auto contents = SettingsFileScreen::readData (data.getData(), data.getSize());
        ASSERT_EQ (contents.verdict, c.verdict) << SettingsFileScreen::describe (contents.verdict);
        if (c.verdict == Verdict::accepted)
        {
            EXPECT_TRUE (contents.values.getAllKeys().contains (c.key)) << contents.values.getDescription();
            const auto stored = std::count_if (c.pairs.begin(), c.pairs.end(), [] (const auto& p) { return p.first.isNotEmpty(); });
            EXPECT_EQ (contents.values.size(), (int) stored);
            if (c.value.isNotEmpty())
                EXPECT_EQ (contents.values.getValue (c.key, "(none)"), c.value);
            continue;
        }
        EXPECT_EQ (contents.values.size(), 0);
        EXPECT_EQ (contents.key, c.key);
        EXPECT_EQ (SettingsFileScreen::explain (contents.verdict, contents.detail()),
                   "it holds the setting " + c.key.quoted() + " twice (names are compared without case), so it is damaged");
    }
}

// The tags of the XML form, compared as the keys are: the root and the value
// elements spelt otherwise read the same in every locale (the framework's
// case-blind comparison of tags takes "properties" for "PROPERTIES" in the C
// locale but not in a Turkic one, and dotless "PROPERTıES" for it only in a
// UTF-8 one that is not Turkic); other tags are no settings file, or no
// value, in every locale.
void checkTagsInThisLocale (const juce::String& locale)
{
    const auto presetsValue = "<VALUE name=\"MicrotuningPresets\" val=\""
                              + utf8 (storedPresets.replace ("\"", "&quot;").replace ("<", "&lt;")) + "\"/>";
    struct Case
    {
        const char* what;
        std::string document;
        Verdict verdict;
        int values;
    };
    const auto file = [] (const std::string& root, const std::string& values)
    { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + values + "</" + root + ">"; };
    const auto valueTagged = [&] (const std::string& tag)
    { return "<" + tag + presetsValue.substr (6, presetsValue.size() - 8) + "/>"; };
    const std::vector<Case> cases {
        { "the framework's own spelling", file ("PROPERTIES", presetsValue), Verdict::accepted, 1 },
        { "the root in lower case", file ("properties", presetsValue), Verdict::accepted, 1 },
        { "the root with a dotless i", file (utf8 (u8 ("PROPERT\xc4\xb1" "ES")), presetsValue), Verdict::accepted, 1 },
        { "the root with a dotted I", file (utf8 (u8 ("propert\xc4\xb0" "es")), presetsValue), Verdict::accepted, 1 },
        { "the value element in lower case", file ("PROPERTIES", valueTagged ("value")), Verdict::accepted, 1 },
        { "both in mixed case", file ("Properties", valueTagged ("Value")), Verdict::accepted, 1 },
        { "another root", file ("PROPERTY", presetsValue), Verdict::unreadable, 0 },
        { "another element beside the value", file ("PROPERTIES", presetsValue + "<VALUES name=\"x\" val=\"1\"/>"),
          Verdict::accepted, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + ", locale " + locale);
        const auto data = text (c.document);
        const auto contents = SettingsFileScreen::readData (data.getData(), data.getSize());
        ASSERT_EQ (contents.verdict, c.verdict) << SettingsFileScreen::describe (contents.verdict);
        EXPECT_EQ (contents.values.size(), c.values);
        if (c.values > 0)
            EXPECT_EQ (contents.values["MicrotuningPresets"], storedPresets);
    }
}

// The framework's comparison of keys in this thread's locale: whether "Ärger"
// and "äRGER" are one, and whether capital 'I' is the upper case of 'i'.
void expectComparison (const juce::String& locale, bool umlautsAlike, bool capitalsAlike)
{
    EXPECT_EQ (u8 ("\xc3\x84rger").equalsIgnoreCase (u8 ("\xc3\xa4RGER")), umlautsAlike) << locale;
    EXPECT_EQ (juce::String ("MICROTUNINGPRESETS").equalsIgnoreCase ("MicrotuningPresets"), capitalsAlike) << locale;
}
} // namespace

// A key stored twice, compared as the settings compare keys (without case)
// in any host's locale, is damage in every form: the framework keeps the
// later value and drops the earlier, so that a presets value followed by an
// empty one reads as no presets, and the next save writes them so. So is an
// XML value holding several elements (the framework keeps the first). The
// refusal names the key; keys that are alike but distinct read, and a key of
// the plug-in's spelt otherwise reads in the plug-in's spelling. The verdict
// and the values are the same whether the host runs in the C locale (where
// the framework changes the case of ASCII only) or in a UTF-8 one.
TEST (SettingsFileScreen, AKeyStoredTwiceIsDamagedAndNamed)
{
    const auto& presets = storedPresets;
    for (const auto& [locale, umlautsAlike] : { std::pair ("C", false), std::pair ("C.UTF-8", true) })
    {
        const InLocale in (locale);
        ASSERT_TRUE (in.isSet()) << locale;
        expectComparison (locale, umlautsAlike, true);
        checkKeysInThisLocale (locale);
        checkTagsInThisLocale (locale);
    }

    // Two value elements of one name, and one value of two elements.
    const std::vector<Shape> shapes {
        { "two value elements of the presets key",
          text (xmlFile ("<VALUE name=\"MicrotuningPresets\">" + utf8 (presets) + "</VALUE><VALUE name=\"MICROTUNINGPRESETS\">"
                         "<MicrotuningPresets/></VALUE>")), Verdict::duplicateKey, "MICROTUNINGPRESETS" },
        { "a value of two elements",
          text (xmlFile ("<VALUE name=\"MicrotuningPresets\">" + utf8 (presets) + "<MicrotuningPresets/></VALUE>")),
          Verdict::severalElements, "MicrotuningPresets" },
        { "a value of one element amid white space",
          text (xmlFile ("<VALUE name=\"MicrotuningPresets\">\n  " + utf8 (presets) + "\n</VALUE>")), Verdict::accepted,
          "MicrotuningPresets" },
    };
    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.what);
        const auto contents = SettingsFileScreen::readData (s.data.getData(), s.data.getSize());
        ASSERT_EQ (contents.verdict, s.verdict) << SettingsFileScreen::describe (contents.verdict);
        if (s.verdict == Verdict::accepted)
        {
            EXPECT_EQ (contents.values[s.key], presets);
            continue;
        }
        EXPECT_EQ (contents.key, s.key);
        EXPECT_EQ (contents.values.size(), 0);
        EXPECT_TRUE (SettingsFileScreen::explain (contents.verdict, contents.detail()).startsWith ("it holds the setting " + s.key.quoted()));
    }
    EXPECT_EQ (SettingsFileScreen::explain (Verdict::severalElements, "MicrotuningPresets"),
               "it holds the setting \"MicrotuningPresets\" whose value is more than one element, so it is damaged");
}

// The same table in a Turkic locale, where capital 'I' is not the upper case
// of 'i' (so that the framework there takes "MICROTUNINGPRESETS" for another
// key) but dotted 'İ' is, and in a UTF-8 locale of the usual kind. Their
// data is whatever is installed (nothing is generated here): a locale that
// is not installed is named, and the test is marked skipped once the others
// have run.
TEST (SettingsFileScreen, KeysReadAlikeInTurkicAndOtherUtf8Locales)
{
    juce::StringArray absent;
    for (const auto& [locale, capitalsAlike] : { std::pair ("tr_TR.UTF-8", false), std::pair ("en_US.UTF-8", true) })
    {
        const InLocale in (locale);
        if (! in.isSet())
        {
            absent.add (locale);
            continue;
        }
        expectComparison (locale, true, capitalsAlike);
        checkKeysInThisLocale (locale);
        checkTagsInThisLocale (locale);
    }
    if (! absent.isEmpty())
        GTEST_SKIP() << "not installed here, so not run in: " << absent.joinIntoString (", ")
                     << " (the locales package's locale-gen makes them)";
}

namespace
{
// A fresh folder of the test's own, removed with what is in it when it goes.
struct TestFolder
{
    explicit TestFolder (const char* prefix) : folder (testsupport::createUniqueTempFolder (prefix)) {}
    ~TestFolder() { folder.deleteRecursively(); }
    const juce::File& get() const { return folder; }
    const juce::File folder;
};

// Writes bytes into the file in place, as a sync tool or a restore with
// --inplace does: the same file (inode), its content replaced whole.
void writeInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::pwrite (fd, bytes.getData(), bytes.getSize(), 0), (ssize_t) bytes.getSize());
    ASSERT_EQ (::ftruncate (fd, (off_t) bytes.getSize()), 0);
    ::close (fd);
}

// The calls of one reading of the file, counted (through the layer every
// reading goes through).
int callsOfReading (const juce::File& file)
{
    int calls = 0;
    FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& seen) { calls += seen.after ? 0 : 1; });
    SettingsFileScreen::read (file);
    FolderCalls::setObserverForTesting ({});
    return calls;
}
} // namespace

// Another program writes a whole settings file of another length into the
// file in place while it is read, right before or right after any call of
// the reading: the reading gets the start of one version and the end of the
// other, and must read again rather than call the file damaged. Whatever
// the call, one of the two versions is read whole, and its bytes are what
// the version read holds. A file that really is damaged is still refused.
TEST (SettingsFileScreen, AFileRewrittenInPlaceWhileItIsReadIsReadAgain)
{
    const TestFolder folder ("melvane-screen-inplace");
    const auto file = folder.get().getChildFile ("Melvane.settings");
    const files::Pairs shortVersion { { "MicrotuningPresets", storedPresets } };
    const files::Pairs longVersion { { "MicrotuningPresets", storedPresets }, { "KeyMapping", juce::String::repeatedString ("k", 3000) } };

    for (const bool compressed : { true, false })
    for (const bool growing : { true, false })
    {
        const auto first = files::binary (files::content (growing ? shortVersion : longVersion), compressed);
        const auto second = files::binary (files::content (growing ? longVersion : shortVersion), compressed);
        ASSERT_TRUE (file.replaceWithData (first.getData(), first.getSize()));
        const int calls = callsOfReading (file);
        ASSERT_GT (calls, 2);
        for (int at = 0; at < calls; ++at)
        for (const bool after : { false, true })
        {
            SCOPED_TRACE ((compressed ? "compressed, " : "plain, ") + juce::String (growing ? "growing" : "shrinking")
                          + ", " + (after ? "after" : "before") + " call " + juce::String (at));
            ASSERT_TRUE (file.replaceWithData (first.getData(), first.getSize()));
            int seen = 0;
            FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
            {
                if (s.after == after && seen++ == at)
                    writeInPlace (file, second);
            });
            const auto contents = SettingsFileScreen::read (file);
            FolderCalls::setObserverForTesting ({});
            ASSERT_EQ (contents.verdict, Verdict::accepted) << SettingsFileScreen::describe (contents.verdict);
            ASSERT_NE (contents.identity.bytes, nullptr);
            const bool readFirst = *contents.identity.bytes == first, readSecond = *contents.identity.bytes == second;
            EXPECT_TRUE (readFirst || readSecond);
            EXPECT_EQ (contents.values.size(), (readSecond == growing) ? 2 : 1);
        }
    }

    // Really damaged (one byte changed): refused, as the same bytes twice.
    auto damaged = files::binary (files::content (longVersion), true);
    static_cast<char*> (damaged.getData())[damaged.getSize() / 2] ^= 0x55;
    ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
    EXPECT_EQ (SettingsFileScreen::read (file).verdict, Verdict::unreadable);
}

// A file another program keeps writing into for longer than the wait is
// refused as such once the deadline has passed, not as damaged, and the
// reading ends near that deadline.
TEST (SettingsFileScreen, AFileThatKeepsChangingIsRefusedAtTheDeadline)
{
    const TestFolder folder ("melvane-screen-changing");
    const auto file = folder.get().getChildFile ("Melvane.settings");
    const auto a = files::binary (files::content ({ { "MicrotuningPresets", storedPresets } }), true);
    const auto b = files::binary (files::content ({ { "MicrotuningPresets", storedPresets }, { "x", "1" } }), true);
    ASSERT_TRUE (file.replaceWithData (a.getData(), a.getSize()));
    int writes = 0;
    FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
    {
        if (s.call == FolderCalls::Call::read && s.after)
            writeInPlace (file, ++writes % 2 != 0 ? b : a);
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto contents = SettingsFileScreen::read (file, start + 300);
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    FolderCalls::setObserverForTesting ({});
    EXPECT_EQ (contents.verdict, Verdict::keptChanging) << SettingsFileScreen::describe (contents.verdict);
    EXPECT_EQ (SettingsFileScreen::explain (contents.verdict), "another program kept writing into it all the while it was read");
    EXPECT_GE (took, 300.0);
    EXPECT_LT (took, 300.0 + 2500.0);
    EXPECT_EQ (SettingsFileScreen::read (file).verdict, Verdict::accepted);
}

// A pipe or a device at the file's place that this user may not open is
// named for what it is, not as a file that cannot be read. (Run as another
// user, in a process of its own, so that it runs as root too.)
TEST (SettingsFileScreen, APipeOrDeviceThisUserMayNotOpenIsNamed)
{
    const TestFolder folder ("melvane-screen-device");
    ASSERT_EQ (::chmod (folder.get().getFullPathName().toRawUTF8(), 0755), 0);
    const auto pipe = folder.get().getChildFile ("pipe.settings");
    const auto device = folder.get().getChildFile ("device.settings");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const bool hasDevice = ::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0;

    struct Case
    {
        juce::File file;
        const char* kind;
    };
    std::vector<Case> cases { { pipe, "a pipe" } };
    if (hasDevice)
        cases.push_back ({ device, "a device" });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Another user than the file's owner: nobody, when this runs as root.
        const bool asOther = ::geteuid() == 0;
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (fds[0]);
            if (asOther && (::setresgid (65534, 65534, 65534) != 0 || ::setresuid (65534, 65534, 65534) != 0))
                ::_exit (2);
            const auto contents = SettingsFileScreen::read (c.file);
            const auto said = juce::String (SettingsFileScreen::describe (contents.verdict)) + "|" + contents.detail();
            [[maybe_unused]] const auto n = ::write (fds[1], said.toRawUTF8(), said.getNumBytesAsUTF8());
            ::_exit (0);
        }
        ::close (fds[1]);
        char said[256] {};
        size_t got = 0;
        for (ssize_t n; got < sizeof (said) - 1 && (n = ::read (fds[0], said + got, sizeof (said) - 1 - got)) > 0;)
            got += (size_t) n;
        ::close (fds[0]);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
        EXPECT_EQ (juce::String (said), juce::String ("not a file|") + c.kind);
    }
}

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The file made to hold exactly these bytes, none too (the framework's
// replaceWithData removes a file given none).
bool storeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.deleteFile();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write (fd, bytes.getData(), bytes.getSize()) == (ssize_t) bytes.getSize();
    return ::close (fd) == 0 && written;
}

// Another program's rewrite in place in two steps, each a whole call of
// its own, with a pause between them, as rsync --inplace or dd then
// truncate (written, then cut to length) and cp, `cat >` or an editor
// (cut, then written through the same descriptor) do. The first step is
// taken at once (right before the reading's first call, through its
// observer); the second, pause later, from a thread of its own.
class TwoStepRewrite
{
public:
    enum class Order
    {
        writeThenCut,
        cutThenWrite
    };

    TwoStepRewrite (const juce::File& file, const juce::MemoryBlock& version, Order order, int pauseMs)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC)), bytes (version), order (order),
          pauseMs (pauseMs)
    {
    }
    ~TwoStepRewrite()
    {
        if (second.joinable())
            second.join();
        ::close (fd);
    }

    void firstStep()
    {
        if (order == Order::writeThenCut)
            write();
        else
            cut (0);
        second = std::thread ([this]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
            if (order == Order::writeThenCut)
                cut ((off_t) bytes.getSize());
            else
                write();
        });
    }

private:
    void write() { ASSERT_EQ (::pwrite (fd, bytes.getData(), bytes.getSize(), 0), (ssize_t) bytes.getSize()); }
    void cut (off_t size) { ASSERT_EQ (::ftruncate (fd, size), 0); }

    const int fd;
    const juce::MemoryBlock bytes;
    const Order order;
    const int pauseMs;
    std::thread second;
};
} // namespace

// A file seen to change while it is read is read again at least once,
// whatever the deadline: a change whose wait went before its reading (a
// busy machine, a lock waited for) takes one write of another program for
// what it is, never for one that never stopped. Only a file still changing
// on that last read is refused as kept changing, at once.
TEST (SettingsFileScreen, AFileSeenToChangeIsReadAgainOnceWhateverTheDeadline)
{
    const TestFolder folder ("melvane-screen-once");
    const auto file = folder.get().getChildFile ("Melvane.settings");
    const auto a = files::binary (files::content ({ { "MicrotuningPresets", storedPresets } }), true);
    const auto b = files::binary (files::content ({ { "MicrotuningPresets", storedPresets }, { "x", "1" } }), true);
    for (const bool always : { false, true })
    {
        SCOPED_TRACE (always ? "written into at every read" : "written into once");
        ASSERT_TRUE (file.replaceWithData (a.getData(), a.getSize()));
        int writes = 0;
        FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
        {
            if (s.call == FolderCalls::Call::read && s.after && (always || writes == 0))
                writeInPlace (file, ++writes % 2 != 0 ? b : a);
        });
        // The deadline has passed before the reading starts.
        const auto start = now();
        const auto contents = SettingsFileScreen::read (file, start);
        const auto took = now() - start;
        FolderCalls::setObserverForTesting ({});
        if (always)
        {
            EXPECT_EQ (contents.verdict, Verdict::keptChanging) << SettingsFileScreen::describe (contents.verdict);
            EXPECT_LE (writes, 6); // read again once, not until a deadline
        }
        else
        {
            ASSERT_EQ (contents.verdict, Verdict::accepted) << SettingsFileScreen::describe (contents.verdict);
            ASSERT_NE (contents.identity.bytes, nullptr);
            EXPECT_TRUE (*contents.identity.bytes == b);
            EXPECT_EQ (contents.values.size(), 2);
        }
        EXPECT_LT (took, 2500.0);
    }
}

// A file read empty, or refused for its content, is read again after a
// quiet time, and taken as such only when it stayed the same all the
// while: another program's rewrite in place that pauses between its two
// steps (written then cut, cut then written) is read whole once it is
// done, never refused as damaged nor taken as empty. A file really damaged
// or really empty is so still, after the quiet time. A write that the
// file's times do not show (a file system that keeps no times of writes)
// is seen in its bytes. Where less than the quiet time is left of the
// wait, a damaged file that reads the same again is refused, and an empty
// one is never taken as empty.
TEST (SettingsFileScreen, AFileReadEmptyOrDamagedIsReadAgainAfterAQuietTime)
{
    const TestFolder folder ("melvane-screen-quiet");
    const auto file = folder.get().getChildFile ("Melvane.settings");
    const files::Pairs shortPairs { { "MicrotuningPresets", storedPresets } };
    const files::Pairs longPairs { { "MicrotuningPresets", storedPresets }, { "KeyMapping", "<KEYMAPPINGS/>" } };
    const auto shortVersion = files::binary (files::content (shortPairs), false);
    const auto longVersion = files::binary (files::content (longPairs), false);
    auto damaged = longVersion;
    static_cast<char*> (damaged.getData())[damaged.getSize() - 1] = 'x'; // no longer ends in a zero
    const auto noValues = text (xmlFile (""));
    using Order = TwoStepRewrite::Order;
    const auto quiet = (double) SettingsFileScreen::quietTimeMs;

    struct Case
    {
        const char* what;
        juce::MemoryBlock stored;
        std::optional<Order> rewrite; // another program's, to this version:
        juce::MemoryBlock rewritten;
        bool hideWrites;   // the times show no write (only the bytes do)
        double waitMs;     // the reading's deadline, from its start
        Verdict verdict;
        juce::MemoryBlock read; // accepted: the bytes read
    };
    const std::vector<Case> cases {
        { "written shorter, then cut 50 ms later", longVersion, Order::writeThenCut, shortVersion, false, 3000,
          Verdict::accepted, shortVersion },
        { "cut, then written 50 ms later", longVersion, Order::cutThenWrite, shortVersion, false, 3000,
          Verdict::accepted, shortVersion },
        { "damaged, then whole, the times showing no write", damaged, std::nullopt, longVersion, true, 3000,
          Verdict::accepted, longVersion },
        { "really damaged", damaged, std::nullopt, {}, false, 3000, Verdict::unreadable, {} },
        { "really empty", {}, std::nullopt, {}, false, 3000, Verdict::accepted, {} },
        { "no values", noValues, std::nullopt, {}, false, 3000, Verdict::accepted, noValues },
        { "really damaged, less than the quiet time left", damaged, std::nullopt, {}, false, quiet / 5,
          Verdict::unreadable, {} },
        { "really empty, less than the quiet time left", {}, std::nullopt, {}, false, quiet / 5, Verdict::notSettled,
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (storeBytes (file, c.stored));
        std::optional<TwoStepRewrite> rewrite;
        if (c.rewrite)
            rewrite.emplace (file, c.rewritten, *c.rewrite, 50);
        if (c.hideWrites)
            FolderCalls::setStatusFilterForTesting ([] (int, const char*, struct stat& st) { st.st_mtim = st.st_ctim = {}; });
        int seeks = 0;
        bool acted = false;
        FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
        {
            if (s.after)
                return;
            if (rewrite && ! std::exchange (acted, true))
                rewrite->firstStep();
            // The same size, right as the file is read again.
            if (c.hideWrites && s.call == FolderCalls::Call::seek && seeks++ == 0)
                writeInPlace (file, c.rewritten);
        });
        const auto start = now();
        const auto contents = SettingsFileScreen::read (file, start + c.waitMs);
        const auto took = now() - start;
        FolderCalls::setObserverForTesting ({});
        FolderCalls::setStatusFilterForTesting ({});
        rewrite.reset();

        ASSERT_EQ (contents.verdict, c.verdict) << SettingsFileScreen::describe (contents.verdict);
        if (c.verdict == Verdict::accepted)
        {
            ASSERT_NE (contents.identity.bytes, nullptr);
            EXPECT_TRUE (*contents.identity.bytes == c.read);
            EXPECT_EQ (contents.values.size(), c.read == longVersion ? 2 : c.read == shortVersion ? 1 : 0);
        }
        // Nothing is taken as empty or damaged before the quiet time.
        if (! c.rewrite && ! c.hideWrites)
            EXPECT_GE (took, juce::jmin (c.waitMs, quiet) - 1);
        EXPECT_LT (took, c.waitMs + 2500.0);
    }
    EXPECT_EQ (SettingsFileScreen::explain (Verdict::notSettled),
               "it was empty when read, and no time was left to read it again after a quiet moment, so another program "
               "may be writing it");
}

// A pipe at the file's place with another program's writer waiting on it
// (`echo data > Melvane.settings`), itself or through a symbolic link: the
// reading names it for what it is and never opens it, so the writer is
// never let go (to die of SIGPIPE with its data once the pipe is closed):
// it still waits once the reading is over, and its data reaches the reader
// that comes next.
TEST (SettingsFileScreen, APipeWithAWriterWaitingOnItIsNamedAndNeverLetGo)
{
    const TestFolder folder ("melvane-screen-fifo");
    const auto pipe = folder.get().getChildFile ("pipe");
    const auto link = folder.get().getChildFile ("Melvane.settings");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (pipe.createSymbolicLink (link, true));
    for (const auto& file : { pipe, link })
    {
        SCOPED_TRACE (file.getFileName());
        testsupport::WaitingPipeWriter writer (pipe);
        ASSERT_TRUE (writer.isWaiting()) << writer.describe();
        const auto contents = SettingsFileScreen::read (file);
        EXPECT_EQ (contents.verdict, Verdict::notAFile) << SettingsFileScreen::describe (contents.verdict);
        EXPECT_EQ (contents.detail(), "a pipe");
        EXPECT_TRUE (writer.stillWaiting()) << writer.describe();
        bool ended = false;
        EXPECT_EQ (writer.letGo (ended), testsupport::WaitingPipeWriter::data);
        EXPECT_TRUE (ended);
    }
}

// Without /proc (a chroot, a minimal container), the file looked at is
// opened by its name: another program that renames its own version over
// it, removes it, or removes it and makes it again between the look and
// the opening makes the reading look again (its version read, or the file
// missing), never "cannot be read"; one that does so at every look is
// "kept changing" at the deadline.
TEST (SettingsFileScreen, WithoutProcAFileChangedBetweenTheLookAndTheOpeningIsLookedAtAgain)
{
    enum class Act { renameOver, remove, makeAgain };
    struct Case
    {
        const char* what;
        Act act;
        bool everyLook;
        Verdict verdict;
        int values; // of an accepted file
    };
    const Case cases[] = {
        { "another version renamed over it", Act::renameOver, false, Verdict::accepted, 2 },
        { "removed", Act::remove, false, Verdict::missing, 0 },
        { "removed and made again", Act::makeAgain, false, Verdict::accepted, 2 },
        { "made again at every look", Act::makeAgain, true, Verdict::keptChanging, 0 },
    };
    const TestFolder folder ("melvane-screen-no-proc");
    const TestFolder emptyProc ("melvane-screen-empty-proc");
    const auto file = folder.get().getChildFile ("Melvane.settings");
    const auto other = folder.get().getChildFile ("other");
    const auto looked = files::binary (files::content ({ { "MicrotuningPresets", storedPresets } }), true);
    const auto another = files::binary (files::content ({ { "MicrotuningPresets", storedPresets }, { "Other", "1" } }), true);
    FolderCalls::setProcFolderForTesting (emptyProc.get().getFullPathName().toStdString());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (looked.getData(), looked.getSize()));
        int acts = 0;
        // The reading's deadline is 300 ms away; the other program goes on
        // acting well past it (however fast the machine looks again), so
        // that only a reading that keeps its deadline ends as "kept
        // changing", and stops in the end, so that one that does not ends.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
        {
            // Right after each look through a descriptor that opens nothing.
            if (s.call != FolderCalls::Call::open || ! s.after || s.name == nullptr
                || juce::String (s.name) != file.getFullPathName() || (acts > 0 && ! c.everyLook)
                || juce::Time::getMillisecondCounterHiRes() > start + 20000)
                return;
            ++acts;
            switch (c.act)
            {
                case Act::renameOver:
                    other.replaceWithData (another.getData(), another.getSize());
                    ::rename (other.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());
                    break;
                case Act::remove: file.deleteFile(); break;
                case Act::makeAgain:
                    file.deleteFile();
                    file.replaceWithData (another.getData(), another.getSize());
                    break;
            }
        });
        const auto contents = SettingsFileScreen::read (file, start + 300);
        FolderCalls::setObserverForTesting ({});
        EXPECT_GT (acts, 0);
        EXPECT_EQ (contents.verdict, c.verdict) << SettingsFileScreen::describe (contents.verdict) << " "
                                                << std::strerror (contents.error);
        if (c.verdict == Verdict::accepted)
            EXPECT_EQ (contents.values.size(), c.values) << "the version there now";
    }
    FolderCalls::setProcFolderForTesting ({});
}
