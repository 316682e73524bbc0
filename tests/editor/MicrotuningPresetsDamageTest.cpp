// Settings files damaged byte by byte, in each form the framework writes
// (compressed binary, plain binary, XML): bytes changed near the start and
// the end and a sample of the rest, the file cut at many lengths. Each is
// loaded as the plug-in loads it (the screen, the presets store of a newly
// loaded instance, the list of an open editor) and one preset is saved.
// Whatever the damage, nothing crashes, and the file is either refused,
// left byte for byte as it was, or read whole: every value it held is still
// there after the save, the presets with the new one after them.
//
// Each form's table runs in a child process (a copy of this test program in
// a role), so that a row that crashes fails the test and names the row.
#include "editor/MicrotuningEditor.h"
#include "model/settings/MicrotuningPresets.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileScreen.h"

#include "editor/ChildRole.h"
#include "model/settings/SettingsFileMaker.h"
#include "support/TemporaryHome.h"

#include "support/InLocale.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using namespace vantrel::melvane;
namespace childrole = testsupport::childrole;
namespace files = testsupport::settingsfiles;

namespace
{
using testsupport::InLocale;

constexpr const char* damageVariable = "MELVANE_TEST_DAMAGED_FORM";
constexpr const char* testName = "MicrotuningPresetsDamage.EachDamagedFileIsRefusedAsItWasOrReadWhole";
const char* const forms[] = { "compressed", "binary", "XML" };
constexpr std::array<float, 12> savedCents { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 };

// A user's settings as the plug-in stores them: presets as the store writes
// them (their attributes far past the XML writer's wrap length), a key
// mapping and a plain value.
files::Pairs storedSettings()
{
    juce::XmlElement presets (MicrotuningPresets::settingsKey);
    for (int p = 0; p < 4; ++p)
    {
        auto* preset = presets.createNewChildElement ("Preset");
        preset->setAttribute ("Name", "tuning " + juce::String (p));
        for (int d = 0; d < 12; ++d)
            preset->setAttribute ("Tuning" + juce::String (d), (double) (float) ((d - 6) * (p + 1) * 0.7));
    }
    const auto singleLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    return { { MicrotuningPresets::settingsKey, presets.toString (singleLine) },
             { "KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"><MAPPING commandId=\"4097\" description=\"Show the "
                             "microtuning view\" key=\"ctrl + shift + M\"/></KEYMAPPINGS>" },
             { "lastFolder", "/home/user/tunings" } };
}

// The file in the given form, as the framework writes it.
juce::MemoryBlock storedFile (const juce::String& form, const files::Pairs& pairs)
{
    if (form != "XML")
        return files::binary (files::content (pairs), form == "compressed");

    return files::writtenByTheFramework (juce::PropertiesFile::storeAsXML, pairs);
}

struct Row
{
    juce::String what;
    juce::MemoryBlock data;
};

// The file as stored, then: every byte of the first and last 48 changed, a
// sample of about 80 bytes between them, and in the uncompressed forms every
// '<' (a changed '<' turns an element into text); the file cut to every
// length up to 32 bytes and in its last 32, and to a sample of about 60
// lengths between.
std::vector<Row> damagedFiles (const juce::MemoryBlock& stored)
{
    const auto size = stored.getSize();
    std::set<size_t> changed, cuts;
    for (size_t at = 0; at < size; ++at)
        if (at < 48 || at + 48 >= size || at % juce::jmax ((size_t) 1, size / 80) == 0 || stored[at] == '<')
            changed.insert (at);
    for (size_t length = 0; length < size; ++length)
        if (length <= 32 || length + 32 >= size || length % juce::jmax ((size_t) 1, size / 60) == 0)
            cuts.insert (length);

    std::vector<Row> rows { { "as stored", stored } };
    for (const auto at : changed)
    {
        auto data = stored;
        // ASCII stays ASCII: '<' becomes 'i', a blank 'u', a zero byte 'U'.
        data[at] = (char) (data[at] ^ 0x55);
        rows.push_back ({ "byte " + juce::String ((int) at) + " of " + juce::String ((int) size) + " changed", data });
    }
    for (const auto length : cuts)
        rows.push_back ({ "cut to " + juce::String ((int) length) + " of " + juce::String ((int) size) + " bytes",
                          juce::MemoryBlock (stored.getData(), length) });
    return rows;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

std::vector<MicrotuningPreset> userPresetsOf (std::vector<MicrotuningPreset> list)
{
    list.erase (list.begin(), list.begin() + juce::jmin ((int) list.size(), MicrotuningPresets::numBuiltIns));
    return list;
}

bool same (const std::vector<MicrotuningPreset>& a, const std::vector<MicrotuningPreset>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! a[i].isSameAs (b[i]))
            return false;
    return true;
}

// The stored presets value after the store has appended the saved preset to
// what the value held.
juce::String withSavedPreset (const juce::String& value)
{
    auto element = value.trim().isEmpty() ? std::make_unique<juce::XmlElement> (MicrotuningPresets::settingsKey)
                                          : juce::parseXML (value);
    if (element == nullptr)
        return "(not XML)";
    auto* preset = element->createNewChildElement ("Preset");
    preset->setAttribute ("Name", "saved");
    for (int d = 0; d < 12; ++d)
        preset->setAttribute ("Tuning" + juce::String (d), (double) savedCents[(size_t) d]);
    return element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

struct Outcome
{
    juce::String problem; // empty when the row behaved
    bool refused = false;
    bool valueRefused = false; // the file read, its presets value refused
};

// Loads the file in place through the screen, a newly loaded instance's
// presets store and the open editor's list, saves one preset, and judges
// the result.
Outcome loadAndSave (const juce::File& file, const juce::MemoryBlock& damaged, MicrotuningEditor& editor)
{
    Outcome outcome;
    const auto screened = SettingsFileScreen::read (file);

    SettingsFile holder;
    holder.setStorageParameters (getSettingsOptions (true));
    MicrotuningPresets store (holder);
    const auto list = store.getPresets();
    const auto readFailure = store.getLastFailure();

    editor.refreshItems (editor.getPresetsBox());
    if (! same (editor.getShownPresets(), list))
        return { "the editor's list differs from the store's" };

    const bool saved = store.savePreset ("saved", savedCents);
    const auto after = bytesOf (file);
    if (! saved)
    {
        outcome.refused = true;
        outcome.valueRefused = screened.isReadable() && readFailure.problem == MicrotuningPresets::Problem::valueUnreadable;
        if (! (after == damaged))
            outcome.problem = "refused, but the file was changed";
        else if (! store.getLastFailure().failed() || ! readFailure.failed())
            outcome.problem = "refused without a reason";
        else if (! userPresetsOf (list).empty())
            outcome.problem = "refused, yet its presets were read";
        return outcome;
    }

    // Read whole: every value of the damaged file is still there, and the
    // presets are those read, the saved one after them.
    if (! screened.isReadable())
        return { "a file the screen refuses was saved over" };
    const auto now = SettingsFileScreen::read (file);
    if (now.verdict != SettingsFileScreen::Verdict::accepted)
        return { juce::String ("the saved file is ") + SettingsFileScreen::describe (now.verdict) };
    const auto& before = screened.values;
    for (const auto& key : before.getAllKeys())
        if (! key.equalsIgnoreCase (MicrotuningPresets::settingsKey) && now.values[key] != before[key])
            return { "the value of " + key.quoted() + " was not kept" };
    const int keys = before.size() + (before.containsKey (MicrotuningPresets::settingsKey) ? 0 : 1);
    if (now.values.size() != keys)
        return { "the saved file holds " + juce::String (now.values.size()) + " values, not " + juce::String (keys) };
    const auto& presetsBefore = before[MicrotuningPresets::settingsKey];
    if (now.values[MicrotuningPresets::settingsKey] != withSavedPreset (presetsBefore))
        return { "the presets value was not kept whole: " + now.values[MicrotuningPresets::settingsKey] };
    // Nothing of the value was left out of the list: every element a preset
    // listed, no text beside them.
    if (const auto element = juce::parseXML (presetsBefore))
        if (element->getNumChildElements() != (int) userPresetsOf (list).size()
            || element->getAllSubText().containsNonWhitespaceChars())
            return { "the list does not show all the value holds: " + presetsBefore };

    SettingsFile reloaded;
    reloaded.setStorageParameters (getSettingsOptions (true));
    auto readBack = userPresetsOf (MicrotuningPresets (reloaded).getPresets());
    if (readBack.empty() || readBack.back().name != "saved")
        return { "the saved preset is not read back" };
    readBack.pop_back();
    if (! same (readBack, userPresetsOf (list)))
        return { "the presets read back are not those that were listed" };
    return outcome;
}

// In the child: runs one form's table, telling the parent each row before
// it runs and each row that misbehaves, then a summary.
[[noreturn]] void runTable (const juce::String& form)
{
    childrole::keepReportChannelToSelf();
    const auto say = [] (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        for (size_t done = 0; done < text.size();)
        {
            const auto n = ::write (3, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += (size_t) n;
        }
    };

    testsupport::TemporaryHome home;
    const auto file = getSettingsOptions (true).getDefaultFile();
    const auto rows = damagedFiles (storedFile (form, storedSettings()));
    // No other program writes here: a damaged file is read again at once,
    // not after a quiet time (hundreds of rows, each read several times).
    SettingsFileScreen::setQuietTimeForTesting (0);

    SettingsFile editorSettings;
    editorSettings.setStorageParameters (getSettingsOptions (true));
    PluginState state;
    MappingManager mappingManager;
    MicrotuningEditor editor (mappingManager, state, editorSettings);

    int refused = 0, whole = 0, valuesRefused = 0;
    for (const auto& row : rows)
    {
        say ("row " + row.what);
        if (! files::write (file, row.data))
        {
            say ("FAIL " + row.what + ": cannot be written");
            continue;
        }
        const auto outcome = loadAndSave (file, row.data, editor);
        if (outcome.problem.isNotEmpty())
            say ("FAIL " + row.what + ": " + outcome.problem);
        (outcome.refused ? refused : whole) += 1;
        valuesRefused += outcome.valueRefused ? 1 : 0;
    }
    say ("done " + juce::String ((int) rows.size()) + " " + juce::String (refused) + " " + juce::String (whole) + " "
         + juce::String (valuesRefused));
    childrole::reportAndExit ({});
}
} // namespace

TEST (MicrotuningPresetsDamage, EachDamagedFileIsRefusedAsItWasOrReadWhole)
{
    if (const char* form = childrole::get (damageVariable))
        runTable (form);

    for (const juce::String form : forms)
    {
        SCOPED_TRACE (form);
        const auto ended = childrole::run (damageVariable, form.toStdString(), testName);
        const auto lines = juce::StringArray::fromLines (juce::String (ended.report).trimEnd());
        EXPECT_EQ (ended.status, 0) << "ended during " << lines[lines.size() - 1];
        for (const auto& line : lines)
            if (line.startsWith ("FAIL "))
                ADD_FAILURE() << line;

        // Every kind of outcome came up: the table reached the damage it is for.
        const auto summary = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", "");
        ASSERT_EQ (summary[0], "done");
        EXPECT_GT (summary[2].getIntValue(), 0) << "refused";
        EXPECT_GT (summary[3].getIntValue(), 0) << "read whole";
        if (form != "compressed")
            EXPECT_GT (summary[4].getIntValue(), 0) << "read, with the presets value refused";
    }
}

namespace
{
// The presets key spelt in other ways than the plug-in spells it (a hand
// edit, another program's writer): in capitals, which a Turkic locale does
// not take for it ('I' is not the upper case of 'i' there); with a dotless
// 'ı', which neither the C locale nor a Turkic one takes for 'i'; with a
// long 's', which the C locale does not take for 's'; with a dotted 'İ',
// which only a Turkic locale takes for 'i'.
struct Spelling
{
    const char* what;
    juce::String key;
};

std::vector<Spelling> presetsKeySpellings()
{
    const auto u8 = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };
    return { { "as the plug-in spells it", MicrotuningPresets::settingsKey },
             { "in capitals", "MICROTUNINGPRESETS" },
             { "with a dotless i", u8 ("M\xc4\xb1" "crotuningPresets") },
             { "with a dotted I", u8 ("M\xc4\xb0" "crotuningPresets") },
             { "with a long s", u8 ("MicrotuningPre\xc5\xbf" "ets") } };
}

// In this thread's locale, for each spelling of the presets key and each
// form: the store of a newly loaded instance and the open editor list the
// presets the file holds, exactly those of the same file spelt as the
// plug-in spells it; a saved preset is appended to them, and the file is
// written with the key in the plug-in's spelling, its value otherwise as
// it was, and every other value as it was.
void expectTheSamePresetsInThisLocale (const juce::String& locale)
{
    testsupport::TemporaryHome home;
    const auto file = getSettingsOptions (true).getDefaultFile();
    SettingsFile editorSettings;
    editorSettings.setStorageParameters (getSettingsOptions (true));
    PluginState state;
    MappingManager mappingManager;
    MicrotuningEditor editor (mappingManager, state, editorSettings);
    const juce::String ownKey (MicrotuningPresets::settingsKey);

    for (const juce::String form : forms)
    {
        // What the file holds, read from it as the plug-in writes it.
        const auto asWritten = storedFile (form, storedSettings());
        const auto before = SettingsFileScreen::readData (asWritten.getData(), asWritten.getSize()).values;
        ASSERT_TRUE (files::write (file, asWritten));
        SettingsFile reference;
        reference.setStorageParameters (getSettingsOptions (true));
        const auto expected = userPresetsOf (MicrotuningPresets (reference).getPresets());
        ASSERT_EQ (expected.size(), (size_t) 4) << form;

        // Each spelling on its own: a row that stops early does not stop the next.
        const auto check = [&] (const Spelling& spelling)
        {
            SCOPED_TRACE ("the presets key " + juce::String (spelling.what) + ", " + form + ", locale " + locale);
            auto pairs = storedSettings();
            pairs[0].first = spelling.key;
            ASSERT_TRUE (files::write (file, storedFile (form, pairs)));

            SettingsFile holder;
            holder.setStorageParameters (getSettingsOptions (true));
            MicrotuningPresets store (holder);
            const auto list = store.getPresets();
            EXPECT_FALSE (store.getLastFailure().failed());
            EXPECT_TRUE (same (userPresetsOf (list), expected)) << userPresetsOf (list).size() << " presets listed";
            editor.refreshItems (editor.getPresetsBox());
            EXPECT_TRUE (same (editor.getShownPresets(), list));

            ASSERT_TRUE (store.savePreset ("saved", savedCents)) << (int) store.getLastFailure().problem;
            const auto now = SettingsFileScreen::read (file);
            ASSERT_EQ (now.verdict, SettingsFileScreen::Verdict::accepted);
            // Keys compared exactly: as the next reader finds them in any locale.
            const auto& keys = now.values.getAllKeys();
            EXPECT_EQ (keys.size(), before.size());
            const auto presetsAt = keys.indexOf (ownKey);
            ASSERT_GE (presetsAt, 0) << now.values.getDescription();
            EXPECT_EQ (now.values.getAllValues()[presetsAt], withSavedPreset (before[ownKey]));
            for (int i = 0; i < before.size(); ++i)
                if (before.getAllKeys()[i] != ownKey)
                {
                    const auto at = keys.indexOf (before.getAllKeys()[i]);
                    ASSERT_GE (at, 0) << before.getAllKeys()[i];
                    EXPECT_EQ (now.values.getAllValues()[at], before.getAllValues()[i]);
                }

            SettingsFile reloaded;
            reloaded.setStorageParameters (getSettingsOptions (true));
            auto readBack = userPresetsOf (MicrotuningPresets (reloaded).getPresets());
            ASSERT_FALSE (readBack.empty());
            EXPECT_EQ (readBack.back().name, "saved");
            readBack.pop_back();
            EXPECT_TRUE (same (readBack, expected));
        };
        for (const auto& spelling : presetsKeySpellings())
            check (spelling);
    }
}
} // namespace

// A file whose presets key is spelt otherwise shows the same presets in every
// locale, the C locale of a host that sets none and a UTF-8 one, and is saved
// in the plug-in's spelling.
TEST (MicrotuningPresetsDamage, APresetsKeySpeltOtherwiseShowsTheSamePresetsInEveryLocale)
{
    for (const char* locale : { "C", "C.UTF-8" })
    {
        const InLocale in (locale);
        ASSERT_TRUE (in.isSet()) << locale;
        expectTheSamePresetsInThisLocale (locale);
    }
}

// The same in a Turkic locale (where 'i' and capital 'I' are not one) and a
// UTF-8 locale of the usual kind, as far as they are installed here; one
// that is not is named, and the test is marked skipped once the others
// have run.
TEST (MicrotuningPresetsDamage, APresetsKeySpeltOtherwiseShowsTheSamePresetsInTurkicAndOtherLocales)
{
    juce::StringArray absent;
    for (const char* locale : { "tr_TR.UTF-8", "en_US.UTF-8" })
    {
        const InLocale in (locale);
        if (! in.isSet())
        {
            absent.add (locale);
            continue;
        }
        expectTheSamePresetsInThisLocale (locale);
    }
    if (! absent.isEmpty())
        GTEST_SKIP() << "not installed here, so not run in: " << absent.joinIntoString (", ")
                     << " (the locales package's locale-gen makes them)";
}
