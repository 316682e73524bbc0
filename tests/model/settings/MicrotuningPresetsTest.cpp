#include "model/settings/MicrotuningPresets.h"

#include "editor/MicrotuningPresetMessages.h"

#include "model/settings/SettingsFolder.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileMaker.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace vantrel::melvane;
using testsupport::SettingsFolder;

namespace
{
using Cents = std::array<float, 12>;

constexpr Cents someCents { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 };

juce::StringArray namesOf (const std::vector<MicrotuningPreset>& list)
{
    juce::StringArray names;
    for (const auto& p : list)
        names.add (p.name);
    return names;
}

// The user presets' names joined by "|".
std::string userNamesOf (const std::vector<MicrotuningPreset>& list)
{
    auto names = namesOf (list);
    names.removeRange (0, MicrotuningPresets::numBuiltIns);
    return names.joinIntoString ("|").toStdString();
}
} // namespace

TEST (MicrotuningPresets, BuiltInsComeFirstAndCannotBeChanged)
{
    const std::vector<std::pair<const char*, Cents>> expected {
        { "equal", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "pure", { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 } },
        { "mean tone", { 0, 17.5f, -7, 10.5f, -14, 3.5f, -21, -3.5f, 14, -10.5f, 7, -17.5f } },
        { "pythagorean", { 0, -10, 4, -6, 8, -2, -12, 2, -8, 6, -4, 10 } },
        { "werckmeister", { 0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8 } },
        { "kirnberger", { 0, -10, -7, -6, -14, -2, -10, -3, -8, -10, -4, -12 } },
    };

    SettingsFolder folder;
    auto settings = folder.open();
    MicrotuningPresets withFile (settings.get());
    MicrotuningPresets withoutFile (nullptr);

    for (auto* store : { &withFile, &withoutFile })
    {
        const auto list = store->getPresets();
        ASSERT_EQ (list.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (list[i].name, expected[i].first);
            EXPECT_FALSE (list[i].user);
            EXPECT_EQ (list[i].cents, expected[i].second) << expected[i].first;
        }
        for (int i = 0; i < MicrotuningPresets::numBuiltIns; ++i)
            EXPECT_FALSE (store->deletePreset (i)) << i;
    }

    EXPECT_FALSE (withoutFile.savePreset ("mine", someCents));
    EXPECT_FALSE (withoutFile.deletePreset (6));
    EXPECT_FALSE (folder.file.exists()); // nothing was written
}

TEST (MicrotuningPresets, WritesOnePresetElementPerSaveInTheFrameworkNumberFormat)
{
    SettingsFolder folder;
    auto settings = folder.open();
    MicrotuningPresets store (settings.get());

    const Cents cents { 0, 11.7f, -14, 0.5f, -50, 50, 1.0e-6f, 2, 3, 4, 5, -0.25f };
    ASSERT_TRUE (store.savePreset ("first", cents));
    ASSERT_TRUE (store.savePreset ("first", someCents)); // a used name is appended again

    // What another instance finds in the file.
    const auto xml = juce::parseXML (folder.readValue());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MicrotuningPresets");
    ASSERT_EQ (xml->getNumChildElements(), 2);

    const auto* e = xml->getChildElement (0);
    EXPECT_EQ (e->getTagName(), "Preset");
    ASSERT_EQ (e->getNumAttributes(), 13);
    EXPECT_EQ (e->getAttributeName (0), "Name");
    EXPECT_EQ (e->getAttributeValue (0), "first");
    const char* texts[] = { "0.0", "11.69999980926514", "-14.0", "0.5", "-50.0", "50.0",
                            "9.999999974752427e-7", "2.0", "3.0", "4.0", "5.0", "-0.25" };
    for (int d = 0; d < 12; ++d)
    {
        EXPECT_EQ (e->getAttributeName (d + 1), "Tuning" + juce::String (d));
        EXPECT_EQ (e->getAttributeValue (d + 1), texts[d]) << d;
    }

    // Read back by a store on its own settings object: exactly the saved floats.
    auto other = folder.open();
    const auto list = MicrotuningPresets (other.get()).getPresets();
    ASSERT_EQ (list.size(), 8u);
    EXPECT_EQ (userNamesOf (list), "first|first");
    EXPECT_TRUE (list[6].user && list[7].user);
    EXPECT_EQ (list[6].cents, cents);
    EXPECT_EQ (list[7].cents, someCents);
}

TEST (MicrotuningPresets, RefusedSavesAndDeletesLeaveTheFileAlone)
{
    SettingsFolder folder;
    auto settings = folder.open();
    MicrotuningPresets store (settings.get());

    EXPECT_FALSE (store.savePreset ({}, someCents));
    EXPECT_FALSE (folder.file.exists());

    ASSERT_TRUE (store.savePreset ("a", someCents));
    ASSERT_TRUE (store.savePreset ("b", someCents));
    const auto stored = folder.readValue();

    EXPECT_FALSE (store.savePreset ({}, someCents));
    for (int index : { -1, 0, 5, 8, 100 })
        EXPECT_FALSE (store.deletePreset (index)) << index;
    EXPECT_EQ (folder.readValue(), stored);

    store.getPresets();
    EXPECT_TRUE (store.deletePreset (6));
    EXPECT_EQ (userNamesOf (store.getPresets()), "b");
    EXPECT_TRUE (store.deletePreset (6));
    EXPECT_EQ (userNamesOf (store.getPresets()), "");
    EXPECT_FALSE (store.deletePreset (6));
}

TEST (MicrotuningPresets, HandEditedAndHostileValuesReadSafely)
{
    const auto preset = [] (const juce::String& attributes) { return "<Preset " + attributes + "/>"; };
    const auto root = [] (const juce::String& children) { return "<MicrotuningPresets>" + children + "</MicrotuningPresets>"; };

    struct Case
    {
        const char* what;
        juce::String value;
        juce::StringArray names;       // user presets read
        std::vector<float> firstCents; // degrees 0.. of the first user preset
        bool writable;                 // saving is allowed (the value is not lost)
    };

    juce::String deep;
    for (int i = 0; i < 1000; ++i)
        deep << "<a>";
    for (int i = 0; i < 1000; ++i)
        deep << "</a>";

    // count attributes named from the store's own names on; the store's 13
    // names and count - 13 others make count distinct names.
    const auto attributes = [] (int count, int from = 0)
    {
        juce::String s;
        for (int i = from; i < from + count; ++i)
            s << " " << (i == 0 ? juce::String ("Name") : i <= 12 ? "Tuning" + juce::String (i - 1) : "x" + juce::String (i)) << "=\"1\"";
        return s;
    };
    // Attribute names in presets of at most 64 attributes.
    const auto namesInPresets = [&] (int count)
    {
        juce::String s;
        for (int from = 0; from < count; from += 64)
            s << "<Preset" << attributes (juce::jmin (64, count - from), from) << "/>";
        return root (s);
    };

    const std::vector<Case> cases {
        { "missing name", root (preset ("Tuning1=\"5\"") + preset ("Name=\"x\"")), { "", "x" }, { 0, 5 }, true },
        { "missing degree", root (preset ("Name=\"p\" Tuning0=\"1\" Tuning2=\"2\"")), { "p" }, { 1, 0, 2 }, true },
        { "other tag", root ("<Other Name=\"o\" Tuning0=\"-3.5\"/>"), { "o" }, { -3.5f }, true },
        // Formatted by hand: white space is no part of the value.
        { "white space between presets", root ("\n  " + preset ("Name=\"a\"") + "\r\n\t " + preset ("Name=\"b\"") + "\n"),
          { "a", "b" }, {}, true },
        // Text is damage (a preset whose '<' was changed reads as text):
        // refused whole, never saved without it.
        { "text beside presets", root ("junk<Other Name=\"o\" Tuning0=\"-3.5\"/>more"), {}, {}, false },
        { "a preset whose '<' was changed",
          root (preset ("Name=\"a\"") + "iPreset Name=\"b\"/>" + preset ("Name=\"c\"")), {}, {}, false },
        { "one character before a preset", root ("x" + preset ("Name=\"a\" Tuning0=\"1\" Tuning1=\"2\" Tuning2=\"3\" Tuning3=\"4\"")),
          {}, {}, false },
        { "text within a preset", root ("<Preset Name=\"a\">text</Preset>"), {}, {}, false },
        { "an escaped character between presets", root (preset ("Name=\"a\"") + " &amp; " + preset ("Name=\"b\"")), {}, {}, false },
        { "not a number", root (preset ("Name=\"n\" Tuning0=\"NaN\" Tuning1=\"nan\" Tuning2=\"garbage\"")), { "n" }, { 0, 0, 0 }, true },
        { "infinite", root (preset ("Name=\"i\" Tuning0=\"1e999\" Tuning1=\"-1e999\" Tuning2=\"inf\"")), { "i" }, { 0, 0, 0 }, true },
        { "out of range", root (preset ("Name=\"r\" Tuning0=\"500\" Tuning1=\"-500\" Tuning2=\"50.5\"")), { "r" }, { 50, -50, 50 }, true },
        { "empty root", "<MicrotuningPresets/>", {}, {}, true },
        { "empty value", "", {}, {}, true },
        { "not xml", "garbage", {}, {}, false },
        { "unterminated", root (preset ("Name=\"u")), {}, {}, false },
        { "entity expansion",
          "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          + root (preset ("Name=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"")), {}, {}, false },
        { "deep nesting", deep, {}, {}, false },
        // Each new attribute name is filed in the framework's name pool.
        { "a preset's attributes at the bound", root ("<Preset" + attributes (64) + "/>"), { "1" }, std::vector<float> (12, 1.0f), true },
        { "one attribute past it", root ("<Preset" + attributes (65) + "/>"), {}, {}, false },
        { "distinct names at the bound", namesInPresets (256), { "1", "", "", "" }, std::vector<float> (12, 1.0f), true },
        { "one name past it", namesInPresets (257), {}, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        folder.writeValue (c.value);

        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        const auto list = store.getPresets();
        EXPECT_EQ (userNamesOf (list), c.names.joinIntoString ("|").toStdString());
        EXPECT_EQ (store.getLastFailure().problem,
                   c.writable ? MicrotuningPresets::Problem::none : MicrotuningPresets::Problem::valueUnreadable);
        if (! c.firstCents.empty() && list.size() > 6)
            for (size_t d = 0; d < 12; ++d)
                EXPECT_EQ (list[6].cents[d], d < c.firstCents.size() ? c.firstCents[d] : 0.0f) << d;

        EXPECT_EQ (store.savePreset ("new", someCents), c.writable);
        if (c.writable)
            EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()),
                       (c.names.joinIntoString ("|") + (c.names.isEmpty() ? "" : "|") + "new").toStdString());
        else
            EXPECT_EQ (folder.readValue(), c.value);
    }

    EXPECT_EQ (MicrotuningPresets::limitCents (std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ (MicrotuningPresets::limitCents (-std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ (MicrotuningPresets::limitCents (-12.25), -12.25f);
}

TEST (MicrotuningPresets, EmptyNamedPresetsKeepTheirPositions)
{
    SettingsFolder folder;
    folder.writeValue ("<MicrotuningPresets><Preset Tuning0=\"1\"/><Preset Name=\"x\" Tuning0=\"2\"/>"
                       "<Preset Tuning0=\"3\"/></MicrotuningPresets>");
    auto settings = folder.open();
    MicrotuningPresets store (settings.get());

    const auto list = store.getPresets();
    ASSERT_EQ (list.size(), 9u);
    EXPECT_EQ (list[7].name, "x");

    ASSERT_TRUE (store.deletePreset (7));
    const auto after = store.getPresets();
    ASSERT_EQ (after.size(), 8u);
    EXPECT_EQ (after[6].cents[0], 1.0f);
    EXPECT_EQ (after[7].cents[0], 3.0f);
    EXPECT_EQ (after[7].name, "");
}

TEST (MicrotuningPresets, TwoInstancesOnOneFileKeepEachOthersPresets)
{
    SettingsFolder folder;
    auto settingsA = folder.open();
    auto settingsB = folder.open();
    MicrotuningPresets a (settingsA.get());
    MicrotuningPresets b (settingsB.get());

    EXPECT_EQ (a.getPresets().size(), 6u);
    ASSERT_TRUE (b.savePreset ("b1", someCents));
    ASSERT_TRUE (a.savePreset ("a1", someCents)); // appends to what b stored
    EXPECT_EQ (userNamesOf (b.getPresets()), "b1|a1");

    // a's list still says b1, a1; b adds b2 behind a's back, then a deletes
    // its position 6 (b1): b2 must survive, and a1 is not taken for b1.
    ASSERT_TRUE (b.savePreset ("b2", someCents));
    ASSERT_TRUE (a.deletePreset (6));
    EXPECT_EQ (userNamesOf (a.getLastPresets()), "a1|b2");

    // b's list still holds b1 at 6: it is gone, so deleting it changes nothing.
    EXPECT_FALSE (b.deletePreset (6));
    EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()),
               "a1|b2");

    // Of two same presets the one at the position deleted goes.
    ASSERT_TRUE (a.savePreset ("same", someCents));
    ASSERT_TRUE (a.savePreset ("between", someCents));
    ASSERT_TRUE (a.savePreset ("same", someCents));
    const auto list = a.getPresets();
    ASSERT_EQ (userNamesOf (list), "a1|b2|same|between|same");
    ASSERT_TRUE (b.deletePreset (list, 10));
    EXPECT_EQ (userNamesOf (a.getPresets()), "a1|b2|same|between");
}

TEST (MicrotuningPresets, FailedWritesReportFailureAndLoseNothing)
{
    SettingsFolder folder;
    {
        auto settings = folder.open();
        ASSERT_TRUE (MicrotuningPresets (settings.get()).savePreset ("kept", someCents));
    }
    const auto stored = folder.readValue();

    // A file that cannot be written.
    {
        auto readOnly = folder.open (false);
        MicrotuningPresets store (readOnly.get());
        EXPECT_FALSE (store.savePreset ("lost", someCents));
        EXPECT_EQ (userNamesOf (store.getPresets()), "kept");
        EXPECT_FALSE (store.deletePreset (6));
        EXPECT_EQ (userNamesOf (store.getPresets()), "kept");
        EXPECT_FALSE (readOnly->needsToBeSaved()); // nothing stale waits to be written later
    }
    EXPECT_EQ (folder.readValue(), stored);

    // A file that cannot be read (damaged by hand): never overwritten.
    auto settings = folder.open();
    MicrotuningPresets store (settings.get());
    EXPECT_EQ (userNamesOf (store.getPresets()), "kept");
    ASSERT_TRUE (folder.file.replaceWithText ("damaged"));
    EXPECT_FALSE (store.savePreset ("new", someCents));
    EXPECT_FALSE (store.deletePreset (6));
    EXPECT_EQ (folder.file.loadFileAsString(), "damaged");
}

TEST (MicrotuningPresets, AFileThatFailsTheScreenIsNeitherReadNorOverwritten)
{
    namespace files = testsupport::settingsfiles;
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const auto text = [] (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); };
    const std::vector<Case> cases {
        { "recursive entity", text (files::recursiveEntity) },
        { "40,000 nested elements", text (files::deeplyNested (40000)) },
        { "1 MB expanding to 1 GB", files::compressedHugeValue (MicrotuningPresets::settingsKey, 1024) },
        { "a 50 MB value", files::compressedHugeValue (MicrotuningPresets::settingsKey, 50) },
        { "50,000 keys", files::manyKeys (50000) },
        { "damaged", text ("damaged") },
        { "compressed, one byte changed", [&]
          {
              auto data = files::binary (files::content ({ { MicrotuningPresets::settingsKey,
                                                             "<MicrotuningPresets><Preset Name=\"stored\"/></MicrotuningPresets>" } }),
                                         true);
              data[data.getSize() / 2] = (char) (data[data.getSize() / 2] ^ 0x55);
              return data;
          }() },
        { "compressed, cut short", [&]
          {
              const auto data = files::binary (files::content ({ { MicrotuningPresets::settingsKey, "<MicrotuningPresets/>" },
                                                                 { "other", "value" } }),
                                               true);
              return juce::MemoryBlock (data.getData(), data.getSize() - 6);
          }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        ASSERT_TRUE (store.savePreset ("kept", someCents));
        ASSERT_EQ (userNamesOf (store.getPresets()), "kept");

        // Replaced behind the open settings' back (by hand, or by another
        // program).
        ASSERT_TRUE (files::write (folder.file, c.data));
        EXPECT_EQ (userNamesOf (store.getPresets()), "") << "the built-ins only";
        EXPECT_FALSE (store.savePreset ("new", someCents));
        EXPECT_FALSE (store.deletePreset (6));
        EXPECT_FALSE (settings->needsToBeSaved());
        settings.reset();

        juce::MemoryBlock after;
        ASSERT_TRUE (folder.file.loadFileAsData (after));
        EXPECT_TRUE (after == c.data) << "never overwritten";
    }
}

// A lock held on the settings files past the change's time limit: another
// holder of this plug-in's lock, or another program holding its own lock on
// the settings file (a backup tool, shared or exclusive) or on the lock
// file. The change waits once, up to its limit, whatever it waits for, and
// is refused as the file being in use, never as changed; reading needs no
// lock.
TEST (MicrotuningPresets, AChangeWaitsOnceForALockAndIsRefusedAsInUse)
{
    enum class Holder { thisPluginsLock, sharedOnTheFile, exclusiveOnTheFile, exclusiveOnTheLockFile };
    for (const auto holder : { Holder::thisPluginsLock, Holder::sharedOnTheFile, Holder::exclusiveOnTheFile,
                               Holder::exclusiveOnTheLockFile })
        for (const bool saving : { true, false })
        {
            SCOPED_TRACE ((int) holder);
            SCOPED_TRACE (saving ? "saving" : "deleting");
            SettingsFolder folder;
            auto settings = folder.open();
            MicrotuningPresets store (settings.get());
            ASSERT_TRUE (store.savePreset ("kept", someCents));
            const auto stored = folder.readValue();

            SettingsFileLock other (folder.file);
            int held = -1;
            if (holder == Holder::thisPluginsLock)
                ASSERT_TRUE (other.lock (0));
            else
            {
                const auto& path = holder == Holder::exclusiveOnTheLockFile ? SettingsFileLock::getLockFile (folder.file)
                                                                            : folder.file;
                held = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_GE (held, 0);
                ASSERT_EQ (::flock (held, holder == Holder::sharedOnTheFile ? LOCK_SH : LOCK_EX), 0);
            }
            const auto start = juce::Time::getMillisecondCounterHiRes();
            EXPECT_FALSE (saving ? store.savePreset ("new", someCents) : store.deletePreset (MicrotuningPresets::numBuiltIns));
            const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
            EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::fileBusy);
            EXPECT_TRUE (MicrotuningPresetMessages::explain (store.getLastFailure())
                             .startsWith ("The settings file is in use by another program"));
            EXPECT_GE (waited, SettingsFileLock::defaultTimeoutMs - 10.0);
            EXPECT_LT (waited, 2.0 * SettingsFileLock::defaultTimeoutMs) << "one wait, not one for each try";
            EXPECT_EQ (folder.readValue(), stored);
            EXPECT_EQ (userNamesOf (store.getPresets()), "kept") << "reading needs no lock";

            other.unlock();
            if (held >= 0)
                ::close (held);
            EXPECT_TRUE (store.savePreset ("new", someCents));
            EXPECT_EQ (userNamesOf (store.getPresets()), "kept|new");
        }
}

// A save or deletion whose stored value would no longer be read back (too
// long, too many presets) or whose file would no longer pass the screen is
// refused before anything is written: what was readable stays readable.
TEST (MicrotuningPresets, AChangeThatWouldNotReadBackIsRefusedBeforeAnythingIsWritten)
{
    using Problem = MicrotuningPresets::Problem;
    // A preset as the store writes it.
    const auto presetText = [] (const juce::String& name)
    {
        juce::XmlElement e ("Preset");
        e.setAttribute ("Name", name);
        for (int d = 0; d < 12; ++d)
            e.setAttribute ("Tuning" + juce::String (d), (double) someCents[(size_t) d]);
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };
    const juce::String head ("<MicrotuningPresets>"), tail ("</MicrotuningPresets>");
    // Twenty presets, the first with its name padded so that saving "new"
    // makes the value exactly `after` characters long.
    const auto twentyPresetsBefore = [&] (int after)
    {
        juce::String rest;
        for (int i = 1; i < 20; ++i)
            rest << presetText ("p" + juce::String (i));
        const int pad = after - head.length() - tail.length() - rest.length() - presetText ("new").length()
                        - presetText ("").length();
        return head + presetText (juce::String::repeatedString ("n", pad)) + rest + tail;
    };
    const auto limit = MicrotuningPresets::maximumStoredLength;

    struct Case
    {
        const char* what;
        juce::String stored;
        juce::String name;      // saved
        bool saved;
        Problem problem;
        int userPresets;        // read back afterwards by another store
    };
    const std::vector<Case> cases {
        { "at the limit", twentyPresetsBefore (limit), "new", true, Problem::none, 21 },
        { "one over", twentyPresetsBefore (limit + 1), "new", false, Problem::wouldNotFit, 20 },
        { "a huge name", twentyPresetsBefore (2000), juce::String::repeatedString ("x", 1100000), false,
          Problem::wouldNotFit, 20 },
        // 150,000 characters, each stored as an 8-character reference.
        { "a non-ASCII name", twentyPresetsBefore (2000),
          juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\x97\xa5"), 150000), false, Problem::wouldNotFit, 20 },
        { "the most presets", head + juce::String::repeatedString ("<a/>", MicrotuningPresets::maximumPresets) + tail,
          "new", false, Problem::presetLimitReached, MicrotuningPresets::maximumPresets },
        { "more than the most presets",
          head + juce::String::repeatedString ("<a/>", MicrotuningPresets::maximumPresets + 1) + tail, "new", false,
          Problem::tooManyPresets, 0 },
        { "a stored value already too long", twentyPresetsBefore (limit + 500), "new", false, Problem::valueTooLong, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        folder.writeValue (c.stored);
        const auto before = folder.file.loadFileAsString();

        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        EXPECT_EQ (store.savePreset (c.name, someCents), c.saved);
        EXPECT_EQ (store.getLastFailure().problem, c.problem);
        if (c.saved)
            EXPECT_EQ (folder.readValue().length(), limit);
        else
            EXPECT_EQ (folder.file.loadFileAsString(), before) << "nothing written";

        auto other = folder.open();
        const auto list = MicrotuningPresets (other.get()).getPresets();
        EXPECT_EQ ((int) list.size() - MicrotuningPresets::numBuiltIns, c.userPresets);
    }
}

// The whole file must pass the screen once written, not only the value: a
// preset that would push the file's content past its limit is refused.
TEST (MicrotuningPresets, AChangeThatWouldMakeTheFileFailTheScreenIsRefused)
{
    namespace screen = vantrel::melvane::SettingsFileScreen;
    SettingsFolder folder;
    {
        auto settings = folder.open();
        ASSERT_TRUE (MicrotuningPresets (settings.get()).savePreset ("kept", someCents));
        // Another setting filling the file's content up to a few bytes
        // short of its limit.
        const auto used = 4 + settings->getAllProperties().getAllKeys()[0].length() + 1
                        + settings->getValue (MicrotuningPresets::settingsKey).length() + 1 + 7;
        settings->setValue ("filler", juce::String::repeatedString ("f", (int) (screen::maximumExpandedBytes - used - 100)));
    }
    ASSERT_TRUE (screen::read (folder.file).isReadable());
    const auto before = folder.readValue();

    auto settings = folder.open();
    MicrotuningPresets store (settings.get());
    EXPECT_FALSE (store.savePreset ("one more", someCents));
    EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::wouldNotFit);
    EXPECT_EQ (folder.readValue(), before);
    EXPECT_TRUE (store.deletePreset (store.getPresets(), 6)) << "a deletion makes it smaller";
    EXPECT_TRUE (screen::read (folder.file).isReadable());
}

// The settings folder moved away, and a copy (or a link to one, or nothing)
// put at its place, while a save holds the lock: another instance then
// locks the folder at the path and saves at once. The first save writes
// only into the folder it holds and is refused with that reason; the
// other's preset stays in the file.
TEST (MicrotuningPresets, ASaveWhoseFolderIsReplacedMeanwhileIsRefusedAndLosesNothing)
{
    struct Case
    {
        const char* what;
        bool copied;  // what was in the folder is at its place again
        bool linked;  // through a link to the copy
    };
    const std::vector<Case> cases {
        { "moved away, a copy put in its place", true, false },
        { "moved away, a link to a copy put in its place", true, true },
        { "removed", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        const auto moved = folder.folder.getSiblingFile (folder.folder.getFileName() + "-moved");
        const auto copy = folder.folder.getSiblingFile (folder.folder.getFileName() + "-copy");
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        ASSERT_TRUE (store.savePreset ("kept", someCents));

        bool otherSaved = false;
        SettingsFileWriter::setBeforeWritingForTesting ([&]
        {
            SettingsFileWriter::setBeforeWritingForTesting ({});
            ASSERT_TRUE (folder.folder.moveFileTo (moved));
            if (c.copied && c.linked)
            {
                ASSERT_TRUE (moved.copyDirectoryTo (copy));
                ASSERT_TRUE (copy.createSymbolicLink (folder.folder, false));
            }
            else if (c.copied)
                ASSERT_TRUE (moved.copyDirectoryTo (folder.folder));
            else
                ASSERT_TRUE (moved.deleteRecursively());
            auto otherSettings = folder.open();
            otherSaved = MicrotuningPresets (otherSettings.get()).savePreset ("other", someCents);
        });
        EXPECT_FALSE (store.savePreset ("first", someCents));
        SettingsFileWriter::setBeforeWritingForTesting ({});
        EXPECT_TRUE (otherSaved) << "the folder at the path was locked at once";
        EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::folderReplaced);
        const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
        EXPECT_TRUE (said.contains ("the settings folder was moved or replaced while saving")) << said;

        EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()), c.copied ? "kept|other" : "other");
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (folder.file).isEmpty());
        moved.deleteRecursively();
        copy.deleteRecursively();
    }
}

namespace
{
// Puts these bytes at the settings file's place as a sync tool or a
// restore does: a new file renamed over it.
void replaceAsAnotherProgram (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto copy = file.getSiblingFile ("sync-tool.tmp");
    ASSERT_TRUE (copy.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (copy.moveFileTo (file));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

// Another program (a sync tool, a restore) replaces the settings file while
// a save or deletion is under way, at the start of the write or right
// before the replacing call, on a file system that exchanges files and on
// one that does not: the change is made again on the other program's file,
// whose presets are kept. One that replaces it at every try refuses the
// change, with the other program's file whole at its place.
TEST (MicrotuningPresets, AFileAnotherProgramReplacesWhileSavingKeepsItsPresets)
{
    using Problem = MicrotuningPresets::Problem;
    for (const bool atTheStart : { true, false })
        for (const bool exchange : { true, false })
            for (const bool remove : { false, true })
                for (const bool everyTry : { false, true })
                {
                    SCOPED_TRACE (juce::String (atTheStart ? "at the start" : "right before replacing")
                                  + (exchange ? ", exchange" : ", no exchange") + (remove ? ", deleting" : ", saving")
                                  + (everyTry ? ", at every try" : ", once"));
                    SettingsFolder folder;
                    auto settings = folder.open();
                    MicrotuningPresets store (settings.get());
                    ASSERT_TRUE (store.savePreset ("kept", someCents));
                    const auto list = store.getPresets();
                    // The other program's version: one preset more.
                    const auto before = bytesOf (folder.file);
                    ASSERT_TRUE (MicrotuningPresets (folder.open().get()).savePreset ("synced", someCents));
                    const auto theirs = bytesOf (folder.file);
                    replaceAsAnotherProgram (folder.file, before);

                    SettingsFileWriter::Faults faults;
                    faults.renameFlags = exchange ? 0 : EINVAL;
                    SettingsFileWriter::setFaultsForTesting (faults);
                    int tries = 0;
                    const auto other = [&]
                    {
                        ++tries;
                        if (everyTry || tries == 1)
                            replaceAsAnotherProgram (folder.file, theirs);
                    };
                    if (atTheStart)
                        SettingsFileWriter::setBeforeWritingForTesting (other);
                    else
                        SettingsFileWriter::setBeforeReplacingForTesting (other);
                    const bool done = remove ? store.deletePreset (list, MicrotuningPresets::numBuiltIns)
                                             : store.savePreset ("first", someCents);
                    SettingsFileWriter::setBeforeWritingForTesting ({});
                    SettingsFileWriter::setBeforeReplacingForTesting ({});
                    SettingsFileWriter::setFaultsForTesting ({});

                    const auto stored = userNamesOf (MicrotuningPresets (folder.open().get()).getPresets());
                    EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (folder.file).isEmpty());
                    if (everyTry)
                    {
                        EXPECT_FALSE (done);
                        EXPECT_EQ (tries, SettingsFileWriter::attemptsWhenChanged);
                        EXPECT_EQ (store.getLastFailure().problem, Problem::changedMeanwhile);
                        const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
                        EXPECT_TRUE (said.contains ("the settings file was changed by another program while saving; "
                                                    "nothing was changed"))
                            << said;
                        EXPECT_TRUE (bytesOf (folder.file) == theirs) << "the other program's file, whole";
                        continue;
                    }
                    EXPECT_TRUE (done) << MicrotuningPresetMessages::explain (store.getLastFailure());
                    EXPECT_FALSE (store.getLastFailure().failed()) << "a try that succeeds leaves no failure";
                    EXPECT_EQ (tries, 2);
                    EXPECT_EQ (stored, remove ? "synced" : "kept|synced|first");
                    EXPECT_EQ (userNamesOf (store.getLastPresets()), stored);
                }
}

// One save holds the folder lock, the other (a user who may not read the
// folder, a file system without folder locks) only the lock file, and the
// lock file is removed between them: the other saves while the first is
// under way. Every save reported as done is in the file. At the start of
// the first's write, the other's preset is kept too (the first takes the
// new lock file, or finds its own lost, and reads the file again). Right
// before the first's replacing, the first holds the version both read: the
// other waits for it and is refused as in use, and the first's save stands.
TEST (MicrotuningPresets, SaversWithAndWithoutTheFolderLockKeepEachOthersPresets)
{
    SettingsFileWriter::setVersionLockWaitForTesting (50);
    for (const bool firstHasFolderLock : { true, false })
        for (const bool atTheStart : { true, false })
        {
            SCOPED_TRACE (juce::String (firstHasFolderLock ? "the first with the folder lock" : "the first with the lock file alone")
                          + (atTheStart ? ", at the start of its write" : ", right before its replacing"));
            SettingsFolder folder;
            ASSERT_TRUE (MicrotuningPresets (folder.open().get()).savePreset ("kept", someCents));
            auto settings = folder.open();
            MicrotuningPresets first (settings.get());
            const auto lockFileOnly = [&] (bool only)
            { SettingsFileLock::injectFolderReadFailureForTesting (folder.folder, only ? EACCES : 0); };

            bool otherSaved = false;
            MicrotuningPresets::Problem otherProblem {};
            const auto other = [&]
            {
                SettingsFileWriter::setBeforeWritingForTesting ({});
                SettingsFileWriter::setBeforeReplacingForTesting ({});
                ASSERT_TRUE (SettingsFileLock::getLockFile (folder.file).deleteFile());
                lockFileOnly (firstHasFolderLock);
                auto otherSettings = folder.open();
                MicrotuningPresets otherStore (otherSettings.get());
                otherSaved = otherStore.savePreset ("other", someCents);
                otherProblem = otherStore.getLastFailure().problem;
                lockFileOnly (false);
            };
            if (atTheStart)
                SettingsFileWriter::setBeforeWritingForTesting (other);
            else
                SettingsFileWriter::setBeforeReplacingForTesting (other);
            lockFileOnly (! firstHasFolderLock);
            const bool firstSaved = first.savePreset ("first", someCents);
            lockFileOnly (false);
            SettingsFileWriter::setBeforeWritingForTesting ({});
            SettingsFileWriter::setBeforeReplacingForTesting ({});

            const auto stored = juce::String (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()));
            EXPECT_TRUE (stored.startsWith ("kept")) << stored;
            if (first.getLastFailure().problem != MicrotuningPresets::Problem::notKnownSaved)
                EXPECT_EQ (stored.contains ("first"), firstSaved) << stored;
            EXPECT_EQ (stored.contains ("other"), otherSaved) << stored;
            if (! atTheStart)
            {
                // (Here the other runs inside the first, which cannot let
                // go before the other ends: the other's wait ends first.)
                EXPECT_FALSE (otherSaved) << "the version both read is the first's while it replaces it";
                EXPECT_EQ (otherProblem, MicrotuningPresets::Problem::fileBusy);
            }
            else
                EXPECT_TRUE (otherSaved);
            if (firstHasFolderLock)
                EXPECT_TRUE (firstSaved) << "read again under the new lock file";
            else if (atTheStart)
            {
                EXPECT_FALSE (firstSaved);
                EXPECT_EQ (first.getLastFailure().problem, MicrotuningPresets::Problem::lockLost);
                EXPECT_TRUE (MicrotuningPresetMessages::explain (first.getLastFailure()).startsWith ("The change was not saved"));
            }
        }
    SettingsFileWriter::setVersionLockWaitForTesting (3000);
}

// A settings file that is a symbolic link: read through when it leads to a
// file, but never replaced by a plain file: a save or deletion is refused
// with that reason, and the link and the file it leads to stay as they
// were. A link to nothing or in a loop is refused as the reading finds it.
TEST (MicrotuningPresets, ASettingsFileThatIsALinkStaysALink)
{
    using Problem = MicrotuningPresets::Problem;
    enum class To { fileInTheFolder, fileElsewhere, nothing, itself };
    struct Case
    {
        const char* what;
        To to;
        Problem problem;
    };
    const std::vector<Case> cases {
        { "a link to a file in the folder", To::fileInTheFolder, Problem::fileIsLink },
        { "a link to a file elsewhere (a synced copy)", To::fileElsewhere, Problem::fileIsLink },
        { "a link to nothing (a drive not mounted)", To::nothing, Problem::fileRefused },
        { "a link loop", To::itself, Problem::fileRefused },
    };
    for (const auto& c : cases)
        for (const bool remove : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (remove ? ", deleting" : ", saving"));
            SettingsFolder folder;
            ASSERT_TRUE (MicrotuningPresets (folder.open().get()).savePreset ("kept", someCents));
            const auto list = MicrotuningPresets (folder.open().get()).getPresets();
            const auto elsewhere = folder.folder.getChildFile ("synced/Melvane.settings");
            juce::File target;
            switch (c.to)
            {
                case To::fileInTheFolder: target = folder.folder.getChildFile ("real.settings"); break;
                case To::fileElsewhere: target = elsewhere; break;
                case To::nothing: target = folder.folder.getChildFile ("unmounted/Melvane.settings"); break;
                case To::itself: target = folder.file; break;
            }
            if (c.to == To::fileInTheFolder || c.to == To::fileElsewhere)
            {
                ASSERT_TRUE (target.getParentDirectory().createDirectory());
                ASSERT_TRUE (folder.file.moveFileTo (target));
            }
            else
                ASSERT_TRUE (folder.file.deleteFile());
            ASSERT_TRUE (target.createSymbolicLink (folder.file, true));
            const auto targetBytes = bytesOf (target);

            auto settings = folder.open();
            MicrotuningPresets store (settings.get());
            if (c.problem == Problem::fileIsLink)
                ASSERT_EQ (userNamesOf (store.getPresets()), "kept") << "read through the link";
            const bool done = remove ? store.deletePreset (list, MicrotuningPresets::numBuiltIns)
                                     : store.savePreset ("new", someCents);
            EXPECT_FALSE (done);
            EXPECT_EQ (store.getLastFailure().problem, c.problem);
            if (c.problem == Problem::fileIsLink)
            {
                const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
                EXPECT_TRUE (said.startsWith ("The settings file is a symbolic link (to " + target.getFullPathName() + ")"))
                    << said;
                EXPECT_TRUE (said.contains ("Nothing was changed")) << said;
            }
            EXPECT_TRUE (folder.file.isSymbolicLink()) << "still a link";
            EXPECT_EQ (folder.file.getLinkedTarget(), target);
            EXPECT_TRUE (bytesOf (target) == targetBytes);
            EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (folder.file).isEmpty());
        }
}

// What a refused change says is true: a save whose file was replaced but
// whose folder's sync failed is not known to be saved (and is in the file);
// a write failure that is no full disk is not called one.
TEST (MicrotuningPresets, ARefusalSaysWhatIsKnown)
{
    using Problem = MicrotuningPresets::Problem;
    // A status of the writer's own checks that cannot be read (EIO) once:
    // the check before the file is replaced, or the last one after it.
    enum class StatusFails { never, beforeReplacing, afterReplacing };
    struct Case
    {
        const char* what;
        mode_t mode;
        SettingsFileWriter::Faults faults;
        Problem problem;
        const char* said;
        bool inTheFile;
        StatusFails statusFails = StatusFails::never;
    };
    const std::vector<Case> cases {
        { "the folder's sync fails", 0644, { 0, 0, 0, EIO }, Problem::notKnownSaved,
          "The change is not known to be saved: the settings folder could not be synced to the disk (Input/output error). "
          "Open the presets list to see whether it is there.",
          true },
        { "the mode cannot be set", 0600, { 0, 0, EPERM, 0 }, Problem::notWritten,
          "The settings file could not be written (Operation not permitted). The file is left as it was.", false },
        // Not known, never taken for another program's change.
        { "a status before the replacing cannot be read", 0644, {}, Problem::fileUnchecked,
          "The settings file cannot be checked before it is replaced (Input/output error). The file is left as it was.",
          false, StatusFails::beforeReplacing },
        { "the last status cannot be read", 0644, {}, Problem::notKnownSaved,
          "The change is not known to be saved: the settings file cannot be checked after it was replaced "
          "(Input/output error). Open the presets list to see whether it is there.",
          true, StatusFails::afterReplacing },
    };
    const auto previousMask = ::umask (022);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        ASSERT_TRUE (MicrotuningPresets (folder.open().get()).savePreset ("kept", someCents));
        ASSERT_EQ (::chmod (folder.file.getFullPathName().toRawUTF8(), c.mode), 0);
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        SettingsFileWriter::setFaultsForTesting (c.faults);
        // The first status of the settings name after the new file's sync,
        // or after the replacing, fails.
        std::atomic<bool> armed { false }, failed { false };
        SettingsFileWriter::setAfterReplacingForTesting ([&] { armed = armed || c.statusFails == StatusFails::afterReplacing; });
        FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& seen)
        {
            if (seen.call == FolderCalls::Call::sync && seen.after && c.statusFails == StatusFails::beforeReplacing && ! failed)
                armed = true;
            if (seen.call != FolderCalls::Call::status || seen.name == nullptr || juce::String (seen.name) != "Melvane.settings")
                return;
            if (! seen.after && armed && ! failed)
            {
                failed = true;
                FolderCalls::failForTesting (FolderCalls::Call::status, EIO);
            }
            else if (seen.after)
                FolderCalls::failForTesting (FolderCalls::Call::status, 0);
        });
        EXPECT_FALSE (store.savePreset ("new", someCents));
        FolderCalls::setObserverForTesting ({});
        FolderCalls::failForTesting (FolderCalls::Call::status, 0);
        SettingsFileWriter::setAfterReplacingForTesting ({});
        SettingsFileWriter::setFaultsForTesting ({});
        EXPECT_EQ (failed.load(), c.statusFails != StatusFails::never);
        EXPECT_EQ (store.getLastFailure().problem, c.problem);
        EXPECT_EQ (MicrotuningPresetMessages::explain (store.getLastFailure()), c.said);
        EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()), c.inTheFile ? "kept|new" : "kept");
    }
    ::umask (previousMask);
}

// A file or a link loop at the settings folder's place, opened through the
// processor's settings holder: reading and saving name the folder and what
// is wrong with it, not the settings file, and leave it as it is.
TEST (MicrotuningPresets, AFolderThatCannotBeUsedIsNamedItself)
{
    for (const bool loop : { false, true })
    {
        SCOPED_TRACE (loop ? "a link loop" : "a file");
        testsupport::TemporaryHome home;
        const auto folder = getSettingsOptions (true).getDefaultFile().getParentDirectory();
        ASSERT_TRUE (folder.getParentDirectory().createDirectory());
        ASSERT_TRUE (loop ? folder.createSymbolicLink (folder, false) : folder.replaceWithText ("not a folder"));
        const auto said = "The settings folder cannot be used: " + folder.getFullPathName()
                          + (loop ? " is a symbolic link that leads round in a loop." : " is a file, not a folder.");

        SettingsFile holder;
        holder.setStorageParameters (getSettingsOptions (true));
        MicrotuningPresets store (holder);
        EXPECT_EQ (store.getPresets().size(), (size_t) MicrotuningPresets::numBuiltIns);
        EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::folderUnusable);
        EXPECT_TRUE (MicrotuningPresetMessages::explain (store.getLastFailure()).startsWith (said))
            << MicrotuningPresetMessages::explain (store.getLastFailure());
        EXPECT_FALSE (store.savePreset ("new", someCents));
        EXPECT_TRUE (MicrotuningPresetMessages::explain (store.getLastFailure()).startsWith (said))
            << MicrotuningPresetMessages::explain (store.getLastFailure());
        EXPECT_TRUE (loop ? folder.isSymbolicLink() : folder.loadFileAsString() == "not a folder");
    }
}

// The lock lost to a program that took only a new lock file, or the
// settings folder moved away (a copy put in its place), while the new file
// is written: the change was not saved and the file is as it was. The same right after the file was
// replaced: the change is in the file, but not known to be saved, and is
// said to be so.
TEST (MicrotuningPresets, ALockLostBeforeOrAfterTheReplacingSaysWhatIsKnown)
{
    using Problem = MicrotuningPresets::Problem;
    enum class Lost { lockFile, folder };
    struct Case
    {
        const char* what;
        bool after;
        Lost lost;
        Problem problem;
        const char* said;
    };
    const std::vector<Case> cases {
        { "the lock file taken before", false, Lost::lockFile, Problem::lockLost, "The change was not saved: the lock file" },
        { "the folder moved before", false, Lost::folder, Problem::folderReplaced,
          "The change was not saved: the settings folder was moved or replaced while saving." },
        { "the lock file taken after", true, Lost::lockFile, Problem::notKnownSaved,
          "The change is not known to be saved: the lock file of the settings file was removed or replaced while saving" },
        { "the folder moved after", true, Lost::folder, Problem::notKnownSaved,
          "The change is not known to be saved: the settings folder was moved or replaced as the file in it was replaced." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        const auto moved = folder.folder.getSiblingFile (folder.folder.getFileName() + "-moved");
        ASSERT_TRUE (MicrotuningPresets (folder.open().get()).savePreset ("kept", someCents));
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        const auto lockFile = SettingsFileLock::getLockFile (folder.file);
        int otherLock = -1;
        const auto lose = [&]
        {
            if (c.lost == Lost::folder)
            {
                ASSERT_TRUE (folder.folder.moveFileTo (moved));
                ASSERT_TRUE (moved.copyDirectoryTo (folder.folder));
                return;
            }
            ASSERT_TRUE (lockFile.deleteFile());
            otherLock = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ (::flock (otherLock, LOCK_EX | LOCK_NB), 0);
        };
        if (c.after)
            SettingsFileWriter::setAfterReplacingForTesting (lose);
        else
            SettingsFileWriter::setBeforeWritingForTesting (lose);
        EXPECT_FALSE (store.savePreset ("new", someCents));
        SettingsFileWriter::setBeforeWritingForTesting ({});
        SettingsFileWriter::setAfterReplacingForTesting ({});
        if (otherLock >= 0)
            ::close (otherLock);

        EXPECT_EQ (store.getLastFailure().problem, c.problem);
        const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
        EXPECT_TRUE (said.startsWith (c.said)) << said;
        const auto written = c.lost == Lost::folder ? moved.getChildFile (folder.file.getFileName()) : folder.file;
        auto inTheFile = std::make_unique<OpenedSettings> (written, getSettingsOptions (true));
        EXPECT_EQ (userNamesOf (MicrotuningPresets (inTheFile.get()).getPresets()), c.after ? "kept|new" : "kept");
        moved.deleteRecursively();
    }
}

// A settings file that is a symbolic link, or not a file at all: a link to
// a regular file is read through; a link to nothing (a drive not mounted),
// a link loop, a link to a folder or a pipe, and a pipe put in the file's
// place after it was read, are refused with what they are, never taken for
// "no user presets"; the link is left as it is.
TEST (MicrotuningPresets, EachShapeOfLinkIsReadThroughOrRefusedWithWhatItIs)
{
    namespace files = testsupport::settingsfiles;
    using Verdict = SettingsFileScreen::Verdict;
    const auto stored = files::binary (files::content ({ { MicrotuningPresets::settingsKey,
                                                           "<MicrotuningPresets><Preset Name=\"linked\"/></MicrotuningPresets>" } }),
                                       true);
    enum class Shape { linkToFile, linkToNothing, linkLoop, linkToFolder, linkToPipe, pipe, pipeAfterReading };
    struct Case
    {
        const char* what;
        Shape shape;
        Verdict verdict;
        const char* said; // in the message, after "The settings file cannot be read: "
    };
    const std::vector<Case> cases {
        { "a link to a regular file", Shape::linkToFile, Verdict::accepted, "" },
        { "a link to nothing", Shape::linkToNothing, Verdict::danglingLink, "it is a symbolic link to " },
        { "a link loop", Shape::linkLoop, Verdict::linkLoop, "it is a symbolic link that leads round in a loop." },
        { "a link to a folder", Shape::linkToFolder, Verdict::notAFile, "it is a directory, not a regular file." },
        { "a link to a pipe", Shape::linkToPipe, Verdict::notAFile, "it is a pipe, not a regular file." },
        { "a pipe", Shape::pipe, Verdict::notAFile, "it is a pipe, not a regular file." },
        { "a pipe put in its place after it was read", Shape::pipeAfterReading, Verdict::notAFile,
          "it is a pipe, not a regular file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        SettingsFile holder;
        holder.setStorageParameters (getSettingsOptions (true));
        const auto file = holder.getFile();
        const auto target = home.folder.getChildFile ("synced/Melvane.settings");
        ASSERT_TRUE (file.getParentDirectory().createDirectory() && target.getParentDirectory().createDirectory());
        const auto makeFifo = [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; };
        switch (c.shape)
        {
            case Shape::linkToFile: ASSERT_TRUE (files::write (target, stored)); break;
            case Shape::linkToNothing: break;
            case Shape::linkLoop: break;
            case Shape::linkToFolder: ASSERT_TRUE (target.createDirectory()); break;
            case Shape::linkToPipe: ASSERT_TRUE (makeFifo (target)); break;
            case Shape::pipe: ASSERT_TRUE (makeFifo (file)); break;
            case Shape::pipeAfterReading:
                ASSERT_TRUE (files::write (file, stored));
                holder.setAfterScreeningForTesting ([&] { ASSERT_TRUE (file.deleteFile() && makeFifo (file)); });
                break;
        }
        const bool isLink = c.shape != Shape::pipe && c.shape != Shape::pipeAfterReading;
        const auto linkTarget = c.shape == Shape::linkLoop ? file : target;
        if (isLink)
            ASSERT_TRUE (linkTarget.createSymbolicLink (file, false));

        MicrotuningPresets store (holder);
        const auto list = store.getPresets();
        const auto failure = store.getLastFailure();
        if (c.verdict == Verdict::accepted)
        {
            EXPECT_EQ (userNamesOf (list), "linked");
            EXPECT_FALSE (failure.failed());
            continue;
        }

        // (The list's one reading read the file before the pipe came: it
        // lists what it read, and the change's reading meets the pipe.)
        if (c.shape == Shape::pipeAfterReading)
            EXPECT_EQ (userNamesOf (list), "linked");
        else
        {
            EXPECT_EQ (userNamesOf (list), "") << "the built-ins only";
            EXPECT_TRUE (failure.problem == MicrotuningPresets::Problem::noSettings
                         || failure.problem == MicrotuningPresets::Problem::fileRefused);
            EXPECT_EQ (failure.fileVerdict, c.verdict) << SettingsFileScreen::describe (failure.fileVerdict);
            const auto message = MicrotuningPresetMessages::describe (MicrotuningPresetMessages::Action::read, failure);
            EXPECT_TRUE (message.text.contains ("The settings file cannot be read: " + juce::String (c.said))) << message.text;
            EXPECT_EQ (message.file, file.getFullPathName());
        }
        if (c.shape == Shape::linkToNothing)
            EXPECT_TRUE (MicrotuningPresetMessages::describe (MicrotuningPresetMessages::Action::read, failure)
                             .text.contains (target.getFullPathName()
                                             + ", a place that does not exist (a drive that is not mounted?)."));

        EXPECT_FALSE (store.savePreset ("new", someCents));
        EXPECT_EQ (store.getLastFailure().fileVerdict, c.verdict);
        EXPECT_TRUE (MicrotuningPresetMessages::explain (store.getLastFailure()).contains (c.said));
        if (isLink)
        {
            EXPECT_TRUE (file.isSymbolicLink()) << "the link is left as it is";
            EXPECT_EQ (file.getLinkedTarget(), linkTarget);
        }
        if (c.shape == Shape::linkToNothing)
            EXPECT_FALSE (target.exists()) << "nothing made at the link's target";
    }
}

// A settings file that could not be moved from its old place is read
// there: its presets are listed, never "no user presets"; a change is
// refused, naming both places and the cause, and the file is left as it was.
TEST (MicrotuningPresets, AFileThatCouldNotBeMovedIsReadWhereItIsAndNotChanged)
{
    namespace files = testsupport::settingsfiles;
    const auto oldOptions = getSettingsOptions (false), newOptions = getSettingsOptions (true);
    const auto stored = files::binary (files::content ({ { MicrotuningPresets::settingsKey,
                                                           "<MicrotuningPresets><Preset Name=\"old\"/></MicrotuningPresets>" } }),
                                       true);
    // What is at the old place that is no settings file stays there and is
    // read there: the user is told what it is, and nothing is started at
    // the new place.
    struct Case
    {
        const char* what;
        SettingsFileMoveFailures failures;
        std::function<void (const juce::File& oldFile)> putAtOldPlace; // null: the stored file
        const char* listed;
        std::function<juce::String (const juce::File& newFile)> said;
    };
    const std::vector<Case> cases {
        { "another file system, and the copy fails", { EXDEV, 0, ENOSPC }, nullptr, "old",
          [] (const juce::File& newFile)
          {
              return "The settings file could not be moved from its old place to " + newFile.getFullPathName()
                     + " (the copy could not be written (No space left on device)), so its presets are read where it is";
          } },
        { "a pipe at the old place", {},
          [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, "",
          [] (const juce::File&) { return juce::String ("The settings file cannot be read: it is a pipe, not a regular file."); } },
        { "a link to nothing at the old place (a drive not mounted)", {},
          [] (const juce::File& f) { ASSERT_EQ (::symlink ("../unmounted/Melvane.settings", f.getFullPathName().toRawUTF8()), 0); }, "",
          [] (const juce::File&) { return juce::String ("The settings file cannot be read: "); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::TemporaryHome home;
        const auto oldFile = oldOptions.getDefaultFile(), newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (oldFile.isAChildOf (home.folder));
        if (c.putAtOldPlace)
        {
            ASSERT_TRUE (oldFile.getParentDirectory().createDirectory());
            c.putAtOldPlace (oldFile);
        }
        else
            ASSERT_TRUE (files::write (oldFile, stored));
        struct stat before {}, after {};
        ASSERT_EQ (::lstat (oldFile.getFullPathName().toRawUTF8(), &before), 0);

        // (What keeps the move from being made holds throughout: every
        // look at the settings tries it again.)
        SettingsFile holder;
        injectMoveFailuresForTesting (c.failures);
        holder.moveAndUse (oldOptions, newOptions);
        ASSERT_TRUE (holder.getMove().isLeftAtOldPlace());

        MicrotuningPresets store (holder);
        EXPECT_EQ (userNamesOf (store.getPresets()), c.listed);
        EXPECT_EQ (store.getLastFailure().failed(), c.putAtOldPlace != nullptr);

        for (const bool saving : { true, false })
        {
            if (! saving && c.putAtOldPlace)
                continue; // no user preset is listed to delete
            SCOPED_TRACE (saving ? "saving" : "deleting");
            EXPECT_FALSE (saving ? store.savePreset ("new", someCents) : store.deletePreset (MicrotuningPresets::numBuiltIns));
            const auto& failure = store.getLastFailure();
            if (! c.putAtOldPlace)
                EXPECT_EQ (failure.problem, MicrotuningPresets::Problem::notMoved);
            const auto message = MicrotuningPresetMessages::describe (saving ? MicrotuningPresetMessages::Action::save
                                                                             : MicrotuningPresetMessages::Action::remove,
                                                                      failure);
            EXPECT_TRUE (message.text.startsWith (c.said (newFile))) << message.text;
            EXPECT_EQ (message.file, oldFile.getFullPathName()) << "the file named is the one read";
            ASSERT_EQ (::lstat (oldFile.getFullPathName().toRawUTF8(), &after), 0);
            EXPECT_TRUE (after.st_ino == before.st_ino && after.st_mode == before.st_mode) << "left where it is";
            if (! c.putAtOldPlace)
            {
                juce::MemoryBlock now;
                ASSERT_TRUE (oldFile.loadFileAsData (now));
                EXPECT_TRUE (now == stored) << "left as it was";
            }
            EXPECT_NE (::lstat (newFile.getFullPathName().toRawUTF8(), &after), 0) << "nothing at the new place";
        }
        injectMoveFailuresForTesting ({});
    }
}

// Another host held the new folder past this host's wait (a slow disk), so
// this one left the file at the old place; the other then moved it. Every
// later reading here takes the file where it is then: its presets are
// listed, with no message, and a change is made there.
TEST (MicrotuningPresets, AHostThatWaitedInVainForAnothersMoveTakesTheFileWhereItIsThen)
{
    namespace files = testsupport::settingsfiles;
    testsupport::TemporaryHome home;
    const auto oldOptions = getSettingsOptions (false), newOptions = getSettingsOptions (true);
    const auto oldFile = oldOptions.getDefaultFile(), newFile = newOptions.getDefaultFile();
    ASSERT_TRUE (files::write (oldFile, files::binary (files::content ({ { MicrotuningPresets::settingsKey,
                                                                           "<MicrotuningPresets><Preset Name=\"old\"/></MicrotuningPresets>" } }),
                                                       true)));

    SettingsFile holder;
    {
        SettingsFileLock otherHost (newFile);
        ASSERT_TRUE (otherHost.lock (0));
        holder.moveAndUse (oldOptions, newOptions);
    }
    ASSERT_TRUE (holder.getMove().isLeftAtOldPlace());
    EXPECT_TRUE (holder.getMove().describe().contains ("in use by another program")) << holder.getMove().describe();

    // The other host moves it.
    const auto moved = moveSettingsFile (oldOptions, newOptions);
    ASSERT_FALSE (moved.isLeftAtOldPlace()) << moved.describe();
    ASSERT_TRUE (newFile.existsAsFile());

    MicrotuningPresets store (holder);
    EXPECT_EQ (userNamesOf (store.getPresets()), "old");
    EXPECT_FALSE (store.getLastFailure().failed()) << MicrotuningPresetMessages::explain (store.getLastFailure());
    EXPECT_FALSE (holder.getMove().isLeftAtOldPlace());
    EXPECT_EQ (holder.getFile(), newFile);
    EXPECT_TRUE (store.savePreset ("new", someCents)) << MicrotuningPresetMessages::explain (store.getLastFailure());
    EXPECT_EQ (userNamesOf (MicrotuningPresets (holder).getPresets()), "old|new");
    EXPECT_FALSE (oldFile.exists());
}

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Writes bytes into the file in place (the same inode, its content
// replaced whole), as another program does.
void writeInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::pwrite (fd, bytes.getData(), bytes.getSize(), 0), (ssize_t) bytes.getSize());
    ASSERT_EQ (::ftruncate (fd, (off_t) bytes.getSize()), 0);
    ::close (fd);
}

// A change waits this long while it lives.
struct ChangeWait
{
    explicit ChangeWait (int ms) { SettingsFileLock::setChangeWaitForTesting (ms); }
    ~ChangeWait() { SettingsFileLock::setChangeWaitForTesting (SettingsFileLock::defaultTimeoutMs); }
};

// Watches the folder's calls while it lives.
struct Watching
{
    explicit Watching (std::function<void (const FolderCalls::Seen&)> observer)
    {
        FolderCalls::setObserverForTesting (std::move (observer));
    }
    ~Watching() { FolderCalls::setObserverForTesting ({}); }
};
} // namespace

// A presets value that cannot be read (text beside the presets) may be a
// moment of another program's rewrite: it is read again after a quiet
// time, and a change goes on with the file as it is then, whole. One that
// stays so is refused, and the message says that another program may be
// writing the file.
TEST (MicrotuningPresets, APresetsValueDamagedForAMomentIsReadAgainAfterAQuietTime)
{
    for (const bool forAMoment : { true, false })
    {
        SCOPED_TRACE (forAMoment ? "whole 50 ms later" : "damaged for good");
        SettingsFolder folder;
        folder.writeValue ("<MicrotuningPresets><Preset Name=\"a\"/><Preset Name=\"b\"/></MicrotuningPresets>");
        const auto whole = bytesOf (folder.file);
        folder.writeValue ("<MicrotuningPresets><Preset Name=\"a\"/>b\"/></MicrotuningPresets>");
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        std::thread other;
        bool started = false;
        Watching watching ([&] (const FolderCalls::Seen&)
        {
            if (forAMoment && ! std::exchange (started, true))
                other = std::thread ([&]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    writeInPlace (folder.file, whole);
                });
        });
        const auto start = now();
        const bool saved = store.savePreset ("new", someCents);
        const auto took = now() - start;
        if (other.joinable())
            other.join();
        EXPECT_GE (took, SettingsFileScreen::quietTimeMs - 1.0);
        if (forAMoment)
        {
            EXPECT_TRUE (saved) << MicrotuningPresetMessages::explain (store.getLastFailure());
            EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()), "a|b|new");
            continue;
        }
        EXPECT_FALSE (saved);
        EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::valueUnreadable);
        EXPECT_EQ (MicrotuningPresetMessages::explain (store.getLastFailure()),
                   "The user presets in the settings file are damaged, or hold XML that is not read for safety. "
                   "Another program may be writing it just now: if so, try again once it is done.");
    }
}

// A change whose settings were refused when the list was read reads the
// file again first: that reading, the lock and the change's reading under
// it share the change's one wait. Another program writes into the file at
// every read for most of the wait, stops (the first reading takes the
// file), and writes again at every read under the lock: the change is
// refused as kept changing at its one deadline, not a whole wait after its
// first reading.
TEST (MicrotuningPresets, AChangeAfterARefusedListReadingWaitsOnce)
{
    testsupport::TemporaryHome home;
    juce::MemoryBlock a, b;
    {
        SettingsFile first;
        first.setStorageParameters (getSettingsOptions (true));
        MicrotuningPresets earlier (first);
        ASSERT_TRUE (earlier.savePreset ("kept", someCents));
        a = bytesOf (first.getFile());
        ASSERT_TRUE (earlier.savePreset ("other", someCents));
        b = bytesOf (first.getFile());
    }

    // A host's start with the file damaged: the list's reading refuses it,
    // so the holder has no settings open; then the file is whole again.
    SettingsFile holder;
    holder.setStorageParameters (getSettingsOptions (true));
    const auto file = holder.getFile();
    MicrotuningPresets store (holder);
    writeInPlace (file, juce::MemoryBlock ("damaged", 7));
    EXPECT_EQ (userNamesOf (store.getPresets()), "");
    ASSERT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::noSettings);
    writeInPlace (file, a);

    constexpr int waitMs = 2000, firstMs = 1500;
    const ChangeWait wait (waitMs);
    const auto path = file.getFullPathName();
    int opens = 0, writes = 0;
    const auto start = now();
    bool saved = false;
    {
        Watching watching ([&] (const FolderCalls::Seen& s)
        {
            if (! s.after && s.call == FolderCalls::Call::open && s.name != nullptr && path == s.name)
                ++opens;
            if (s.after && s.call == FolderCalls::Call::read && ((opens == 1 && now() < start + firstMs) || opens > 1))
                writeInPlace (file, ++writes % 2 != 0 ? b : a);
        });
        saved = store.savePreset ("new", someCents);
    }
    const auto took = now() - start;
    EXPECT_FALSE (saved);
    EXPECT_EQ (store.getLastFailure().fileVerdict, SettingsFileScreen::Verdict::keptChanging)
        << MicrotuningPresetMessages::explain (store.getLastFailure());
    EXPECT_GT (opens, 1) << "the first reading took the file";
    EXPECT_GE (took, waitMs - 10.0);
    EXPECT_LT (took, waitMs + 1000.0) << "one wait, not a wait after the first reading";
}

// A settings file that is empty and stays so (no bytes, or no values) is a
// file without presets: every opening of the list takes it so, reading it
// once (one quiet time, which its wait leaves room for), with no message.
// A save then writes its preset into it.
TEST (MicrotuningPresets, AnEmptyFileIsAFileWithoutPresetsAtEveryOpeningOfTheList)
{
    const struct
    {
        const char* name;
        const char* bytes;
    } cases[] = {
        { "no bytes", "" },
        { "no values", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES/>\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::TemporaryHome home;
        SettingsFile holder;
        holder.setStorageParameters (getSettingsOptions (true));
        const auto file = holder.getFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (c.bytes));
        const auto path = file.getFullPathName();
        MicrotuningPresets store (holder);
        for (int opening = 0; opening < 3; ++opening)
        {
            SCOPED_TRACE (opening);
            int opens = 0;
            {
                Watching watching ([&] (const FolderCalls::Seen& s)
                {
                    if (! s.after && s.call == FolderCalls::Call::open && s.name != nullptr && path == s.name)
                        ++opens;
                });
                EXPECT_EQ (userNamesOf (store.getPresets()), "");
            }
            EXPECT_FALSE (store.getLastFailure().failed()) << MicrotuningPresetMessages::explain (store.getLastFailure());
            EXPECT_EQ (opens, 1) << "one reading, one quiet time";
        }
        EXPECT_TRUE (store.savePreset ("new", someCents)) << MicrotuningPresetMessages::explain (store.getLastFailure());
        EXPECT_EQ (userNamesOf (store.getPresets()), "new");
    }
}

// A presets value that cannot be read, in a file no one writes: every
// opening of the list, the first too (which the holder's own reading of
// the file opens), reads the file once more after one quiet time, finds
// the same version, and says the value is damaged. A first reading that
// is slow (a large file), leaving less than a quiet time of the list's
// wait, still finds the same version: never "another program kept writing
// into it".
TEST (MicrotuningPresets, AnUnreadableValueIsReadOnceAgainAtEveryOpeningOfTheListTheFirstToo)
{
    for (const int slowMs : { 0, 300, 450 })
    {
        SCOPED_TRACE ("the first reading takes " + std::to_string (slowMs) + " ms more");
        testsupport::TemporaryHome home;
        SettingsFile holder;
        holder.setStorageParameters (getSettingsOptions (true));
        const auto file = holder.getFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        {
            auto options = getSettingsOptions (true);
            options.millisecondsBeforeSaving = -1;
            juce::PropertiesFile settings (file, options);
            settings.setValue (MicrotuningPresets::settingsKey,
                               "<MicrotuningPresets><Preset Name=\"a\"/>b\"/></MicrotuningPresets>");
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        const auto path = file.getFullPathName();
        MicrotuningPresets store (holder);
        for (int opening = 0; opening < 3; ++opening)
        {
            SCOPED_TRACE (opening);
            int opens = 0;
            bool slowed = false;
            {
                Watching watching ([&] (const FolderCalls::Seen& s)
                {
                    if (! s.after && s.call == FolderCalls::Call::open && s.name != nullptr && path == s.name)
                        ++opens;
                    // (A large file's first reading, simulated.)
                    if (opening == 0 && opens == 1 && s.after && s.call == FolderCalls::Call::read
                        && ! std::exchange (slowed, true))
                        std::this_thread::sleep_for (std::chrono::milliseconds (slowMs));
                });
                EXPECT_EQ (userNamesOf (store.getPresets()), "");
            }
            EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::valueUnreadable)
                << MicrotuningPresetMessages::explain (store.getLastFailure());
            EXPECT_EQ (opens, 2) << "one reading more, after one quiet time";
        }
    }
}

// A change that finds gone the file the store last read looks again after
// the quiet time before it makes a new one (another program may be making
// it again): where the wait leaves that room, a file removed for good is
// made anew with the change; where it does not, the change is refused as
// another program's change, and no file is made.
TEST (MicrotuningPresets, AChangeThatFindsTheFileGoneLooksAgainBeforeMakingANewOne)
{
    const struct
    {
        const char* what;
        int waitMs;
        bool saved;
    } cases[] = {
        { "the wait leaves room for the quiet time", SettingsFileLock::defaultTimeoutMs, true },
        { "less than the quiet time is left", SettingsFileScreen::quietTimeMs / 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsFolder folder;
        folder.writeValue ("<MicrotuningPresets><Preset Name=\"a\"/></MicrotuningPresets>");
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        ASSERT_EQ (userNamesOf (store.getPresets()), "a");
        ASSERT_TRUE (folder.file.deleteFile());
        const ChangeWait wait (c.waitMs);
        EXPECT_EQ (store.savePreset ("new", someCents), c.saved) << MicrotuningPresetMessages::explain (store.getLastFailure());
        if (c.saved)
            EXPECT_EQ (userNamesOf (MicrotuningPresets (folder.open().get()).getPresets()), "new");
        else
        {
            EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::changedMeanwhile);
            EXPECT_FALSE (folder.file.exists()) << "no new file while the old one may yet come back";
        }
    }
}
