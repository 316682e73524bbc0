// The checked write of a settings file: the same bytes as the framework's
// own save, in every form, with the file's permissions kept and what a
// killed write left behind removed. (Writes the disk cuts short, and the
// refusals as the user is told them, are tried through the presets store.)
#include "model/plugin/SettingsFileWriter.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileLock.h"
#include "model/plugin/SettingsFileMaker.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace vantrel::melvane;
namespace files = testsupport::settingsfiles;

namespace
{
using Pairs = std::vector<std::pair<juce::String, juce::String>>;

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// The version of the file at this place now (not followed), as a reader
// under the lock records it.
FileStatus::Identity identityOf (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? FileStatus::Identity::of (st)
                                                                   : FileStatus::Identity::none();
}

// A write under the file's lock, as every caller makes it.
SettingsFileWriter::Result writeLocked (const juce::File& file, const juce::MemoryBlock& bytes)
{
    SettingsFileLock lock (file);
    if (! lock.lock())
    {
        ADD_FAILURE() << lock.describeFailure();
        return { SettingsFileWriter::Outcome::lockLost };
    }
    return SettingsFileWriter::write (file, bytes, lock, identityOf (file));
}

mode_t permissionsOf (const juce::File& f)
{
    struct stat st {};
    ::stat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST (SettingsFileWriter, WritesTheBytesOfTheFrameworksOwnSave)
{
    juce::String presets ("<MicrotuningPresets>");
    for (int i = 0; i < 500; ++i)
        presets << "<Preset Name=\"preset " << i << "\" Tuning0=\"" << (i % 100 - 50) * 0.37 << "\"/>";
    presets << "</MicrotuningPresets>";
    const Pairs few { { "MicrotuningPresets", "<MicrotuningPresets><Preset Name=\"a &amp; b\" Tuning0=\"1.5\"/></MicrotuningPresets>" },
                      { "KeyMapping", "<KEYMAPPINGS basedOnDefaults=\"1\"/>" },
                      { "plain", juce::CharPointer_UTF8 ("text with \"quotes\", <angles> and \xc3\xa9") },
                      { "empty", "" } };
    const Pairs none;
    const auto many = [&presets]
    {
        Pairs pairs { { "MicrotuningPresets", presets } };
        for (int i = 0; i < 300; ++i)
            pairs.emplace_back ("key" + juce::String (i), "value " + juce::String (i * 7919));
        return pairs;
    }();

    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    for (const auto format : { juce::PropertiesFile::storeAsCompressedBinary, juce::PropertiesFile::storeAsBinary,
                               juce::PropertiesFile::storeAsXML })
        for (const auto* pairs : { &few, &many, &none })
        {
            SCOPED_TRACE ("format " + juce::String ((int) format) + ", " + juce::String ((int) pairs->size()) + " values");
            auto options = getSettingsOptions (true);
            options.storageFormat = format;
            options.millisecondsBeforeSaving = -1;
            const auto byTheFramework = folder.getChildFile ("framework.settings");
            const auto checked = folder.getChildFile ("checked.settings");
            {
                juce::PropertiesFile settings (byTheFramework, options);
                for (const auto& [key, value] : *pairs)
                    settings.setValue (key, value);
                ASSERT_TRUE (settings.save());
            }
            OpenedSettings settings (checked, options);
            for (const auto& [key, value] : *pairs)
                settings.getAllProperties().set (key, value);
            settings.setNeedsToBeSaved (true);

            SettingsFileLock lock (checked);
            ASSERT_TRUE (lock.lock());
            ASSERT_TRUE (SettingsFileWriter::save (settings, SettingsFileWriter::optionsOf (settings), lock, identityOf (checked)).wasWritten());
            EXPECT_FALSE (settings.needsToBeSaved());
            EXPECT_TRUE (bytesOf (checked) == bytesOf (byTheFramework));
            EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (checked).isEmpty());
            byTheFramework.deleteFile();
            checked.deleteFile();
        }
    folder.deleteRecursively();
}

// The file keeps its permissions (a private file stays private); a
// temporary file a killed write left beside it (under the fixed name of
// earlier versions or a name of its own) is removed by the next write;
// anything else at such a name (a link, a pipe) is left alone and never
// written through.
TEST (SettingsFileWriter, KeepsThePermissionsAndClearsWhatAKilledWriteLeft)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto temporary = SettingsFileWriter::getTemporaryFile (file);
    const auto ownName = folder.getChildFile ("Melvane.settings.saving-00000000deadbeef");
    const auto elsewhere = folder.getChildFile ("elsewhere");
    EXPECT_EQ (temporary.getFileName(), "Melvane.settings.saving");

    struct Case
    {
        const char* what;
        std::function<void()> leave;
        bool leftAlone;
    };
    const std::vector<Case> cases {
        { "nothing", [] {}, false },
        { "a cut-short file", [&] { temporary.replaceWithText ("CPRP cut sh"); }, false },
        { "a cut-short file of a write's own name", [&] { ownName.replaceWithText ("CPRP cut sh"); }, false },
        { "a link to another file", [&] { elsewhere.replaceWithText ("kept"); elsewhere.createSymbolicLink (temporary, true); }, true },
        { "a pipe", [&] { ::mkfifo (ownName.getFullPathName().toRawUTF8(), 0600); }, true },
        { "a directory", [&] { temporary.createDirectory(); }, true },
    };
    const auto bytes = files::binary (files::content ({ { "new", "settings" } }), false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText ("old"));
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);
        c.leave();
        const auto left = SettingsFileWriter::findTemporaryFiles (file);

        ASSERT_TRUE (writeLocked (file, bytes).wasWritten());
        EXPECT_TRUE (bytesOf (file) == bytes);
        EXPECT_EQ (permissionsOf (file), 0600u);
        EXPECT_EQ (SettingsFileWriter::findTemporaryFiles (file), c.leftAlone ? left : juce::Array<juce::File>());
        if (elsewhere.exists())
            EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
        for (const auto& f : SettingsFileWriter::findTemporaryFiles (file))
            if (f.isDirectory())
                f.deleteRecursively();
            else
                ::unlink (f.getFullPathName().toRawUTF8());
    }
    folder.deleteRecursively();
}

namespace
{
// An XML settings file holding one value made of text.
juce::MemoryBlock xmlFileHolding (const std::string& value)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"v\">" + value
                      + "</VALUE></PROPERTIES>\n";
    return { text.data(), text.size() };
}

std::string nested (int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s;
}

std::string elementWithAttributes (int count)
{
    std::string s = "<a";
    for (int i = 0; i < count; ++i)
        s += " n" + std::to_string (i) + "=\"\"";
    return s + "/>";
}
} // namespace

// Nothing is written that the screen would refuse to read back (which
// would hide every stored value at the next opening), in either form; at
// each bound the file is written, past it refused with the screen's verdict
// and the old file kept.
TEST (SettingsFileWriter, WritesOnlyWhatTheScreenReadsBack)
{
    using Verdict = SettingsFileScreen::Verdict;
    const auto keys = [] (int count)
    {
        files::Pairs pairs;
        for (int i = 0; i < count; ++i)
            pairs.emplace_back ("key" + juce::String (i), "1");
        return files::content (pairs);
    };
    // Content of this many bytes in all, in one value.
    const auto contentOf = [] (juce::int64 bytes)
    {
        const auto valueBytes = (size_t) bytes - 4 - 2 - 1; // the count, "v" and the zeros
        return files::content ({ { "v", juce::String::repeatedString ("x", (int) valueBytes) } });
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        Verdict verdict;
    };
    const std::vector<Case> cases {
        { "compressed, the most keys", files::binary (keys (SettingsFileScreen::maximumKeys), true), Verdict::accepted },
        { "compressed, a key too many", files::binary (keys (SettingsFileScreen::maximumKeys + 1), true), Verdict::tooManyKeys },
        { "binary, a key too many", files::binary (keys (SettingsFileScreen::maximumKeys + 1), false), Verdict::tooManyKeys },
        { "compressed, the most content", files::binary (contentOf (SettingsFileScreen::maximumExpandedBytes), true),
          Verdict::accepted },
        { "compressed, a byte more content", files::binary (contentOf (SettingsFileScreen::maximumExpandedBytes + 1), true),
          Verdict::expandsTooFar },
        { "binary, beyond the file's size", files::binary (contentOf (SettingsFileScreen::maximumFileBytes), false),
          Verdict::tooLarge },
        { "XML, a value nested to the bound", xmlFileHolding (nested (SettingsFileScreen::maximumNesting - 2)),
          Verdict::accepted },
        { "XML, a value nested a level deeper", xmlFileHolding (nested (SettingsFileScreen::maximumNesting - 1)),
          Verdict::unsafeXml },
        { "XML, the most attributes in an element",
          xmlFileHolding (elementWithAttributes (SettingsFileScreen::maximumAttributesPerElement)), Verdict::accepted },
        { "XML, an attribute too many in an element",
          xmlFileHolding (elementWithAttributes (SettingsFileScreen::maximumAttributesPerElement + 1)), Verdict::unsafeXml },
    };

    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    const auto file = folder.getChildFile ("Melvane.settings");
    const juce::MemoryBlock old ("PROP\0\0\0\0", 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        const auto result = writeLocked (file, c.bytes);
        if (c.verdict == Verdict::accepted)
        {
            EXPECT_TRUE (result.wasWritten()) << (int) result.outcome;
            EXPECT_TRUE (bytesOf (file) == c.bytes);
            continue;
        }
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::wouldNotRead);
        EXPECT_EQ (result.verdict, c.verdict) << SettingsFileScreen::describe (result.verdict);
        EXPECT_TRUE (bytesOf (file) == old) << "left as it was";
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    }

    // The XML form's writer nests a value that reads as XML two levels down:
    // a value nested to the presets' own bound passes, one deeper is refused.
    auto options = getSettingsOptions (true);
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    OpenedSettings settings (file, options);
    SettingsFileLock lock (file);
    ASSERT_TRUE (lock.lock());
    EXPECT_TRUE (SettingsFileWriter::storeValue (settings, options, "v", nested (SettingsFileScreen::maximumNesting - 2), lock,
                                                 identityOf (file))
                     .wasWritten());
    const auto before = bytesOf (file);
    const auto deeper = SettingsFileWriter::storeValue (settings, options, "v", nested (SettingsFileScreen::maximumNesting - 1),
                                                        lock, identityOf (file));
    EXPECT_EQ (deeper.outcome, SettingsFileWriter::Outcome::wouldNotRead);
    EXPECT_TRUE (bytesOf (file) == before);
    EXPECT_EQ (settings.getValue ("v"), juce::String (nested (SettingsFileScreen::maximumNesting - 2))) << "the value as it was";
    folder.deleteRecursively();
}

// Only "no such file" is a missing file: a status that cannot be read is
// refused with its reason, never taken as no file (whose checks would be
// skipped and whose mode would be lost). A write beyond the process's
// file-size limit is refused before it starts.
TEST (SettingsFileWriter, RefusesWhatItCannotCheckOrWriteWhole)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto bytes = files::binary (files::content ({ { "a", "b" } }), true);
    ASSERT_TRUE (file.replaceWithText ("old"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0444);

    for (const int error : { EOVERFLOW, EACCES, EIO })
    {
        SCOPED_TRACE (error);
        FileStatus::injectFailureForTesting (file, error);
        const auto result = writeLocked (file, bytes);
        FileStatus::injectFailureForTesting (file, 0);
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::statusUnknown);
        EXPECT_EQ (result.error, error);
        EXPECT_EQ (result.describeError(), juce::String (std::strerror (error)));
        EXPECT_EQ (file.loadFileAsString(), "old");
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    }
    EXPECT_EQ (writeLocked (file, bytes).outcome, SettingsFileWriter::Outcome::readOnly)
        << "read as it is, the file is read-only";

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    const rlim_t small = (rlim_t) bytes.getSize() - 1;
    if (original.rlim_max == RLIM_INFINITY || original.rlim_max >= small)
    {
        const rlimit limited { small, original.rlim_max };
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        const auto result = writeLocked (file, bytes);
        setrlimit (RLIMIT_FSIZE, &original);
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::beyondSizeLimit);
        EXPECT_EQ (result.sizeLimit, (juce::int64) small);
        EXPECT_EQ (file.loadFileAsString(), "old");
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    }
    folder.deleteRecursively();
}

// A host run by root with the user's home folder leaves the user's file the
// user's: a replaced file keeps its owner, group and permission bits, a new
// one goes to the folder's owner, and the user then reads every value and
// saves again.
TEST (SettingsFileWriter, AFileWrittenByRootStaysItsOwners)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    constexpr uid_t user = 65534;
    constexpr gid_t userGroup = 65534;
    struct Case
    {
        const char* what;
        bool exists;
        gid_t group;
        mode_t mode;
        mode_t kept; // set-user and set-group bits are not carried over
    };
    const std::vector<Case> cases {
        { "a private file", true, userGroup, 0600, 0600 },
        { "a file of the group root", true, 0, 0640, 0640 },
        { "a file others may read", true, userGroup, 0644, 0644 },
        { "a file with the set-group bit", true, userGroup, 02664, 0664 },
        { "no file yet", false, userGroup, 0, 0644 },
    };
    files::Pairs presets;
    for (int i = 0; i < 40; ++i)
        presets.emplace_back ("preset " + juce::String (i), "value " + juce::String (i));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = testsupport::createUniqueTempFolder ("melvane-owner");
        ::chmod (home.getFullPathName().toRawUTF8(), 0755);
        const auto folder = home.getChildFile ("Melvane");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), user, userGroup), 0);
        const auto file = folder.getChildFile ("Melvane.settings");
        const auto pathName = file.getFullPathName();
        const auto* path = pathName.toRawUTF8();
        if (c.exists)
        {
            ASSERT_TRUE (file.replaceWithText ("old"));
            ASSERT_EQ (::chown (path, user, c.group), 0);
            ASSERT_EQ (::chmod (path, c.mode), 0);
        }

        ASSERT_TRUE (writeLocked (file, files::binary (files::content (presets), true)).wasWritten());
        struct stat st {};
        ASSERT_EQ (::stat (path, &st), 0);
        EXPECT_EQ (st.st_uid, user);
        EXPECT_EQ (st.st_gid, c.group);
        EXPECT_EQ (st.st_mode & 07777, c.kept);

        // The user (the file system's view of this thread) reads every value
        // and saves again.
        setfsgid (userGroup);
        setfsuid (user);
        const auto contents = SettingsFileScreen::read (file);
        presets.emplace_back ("by the user", "again");
        const auto again = writeLocked (file, files::binary (files::content (presets), true));
        presets.pop_back();
        setfsuid (0);
        setfsgid (0);
        EXPECT_EQ (contents.verdict, SettingsFileScreen::Verdict::accepted) << SettingsFileScreen::describe (contents.verdict);
        EXPECT_EQ (contents.values.size(), (int) presets.size());
        EXPECT_TRUE (again.wasWritten()) << (int) again.outcome << " " << again.describeError();
        home.deleteRecursively();
    }
}

namespace
{
// Another program at the settings file's place: a sync tool or a restore
// putting its own copy there by rename, or an editor writing into it.
enum class Other { replaces, writesInto };

void actAsAnotherProgram (Other how, const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (how == Other::writesInto)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        EXPECT_EQ (::write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        ::close (fd);
        return;
    }
    const auto copy = file.getSiblingFile ("sync-tool.tmp");
    ASSERT_TRUE (copy.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_EQ (std::rename (copy.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
}
} // namespace

// A write replaces only the version of the file it was given: another
// program that replaces the file, or writes into it, at any point from the
// reload to the replacing call itself, keeps its file whole at its place
// (exchanged back when it was already exchanged), the write is refused as
// such for its caller to read the file again, and nothing is left beside
// it. The same on a file system that exchanges nothing, and for a first
// file that another program put in place meanwhile.
TEST (SettingsFileWriter, AFileAnotherProgramChangedMeanwhileIsNeverReplaced)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-changed");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    const auto theirs = files::binary (files::content ({ { "theirs", "a longer value than ours" } }), false);
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    enum class When { atTheStart, rightBeforeReplacing };
    struct Case
    {
        When when;
        bool exchange;
        bool fileThere;
        Other how;
    };
    std::vector<Case> cases;
    for (const auto when : { When::atTheStart, When::rightBeforeReplacing })
        for (const bool exchange : { true, false })
        {
            cases.push_back ({ when, exchange, false, Other::replaces });
            for (const auto how : { Other::replaces, Other::writesInto })
                cases.push_back ({ when, exchange, true, how });
        }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.when == When::atTheStart ? "at the start" : "right before replacing")
                      + (c.exchange ? ", exchange" : ", no exchange") + (c.fileThere ? ", a file" : ", no file yet")
                      + (c.how == Other::replaces ? ", replaced" : ", written into"));
        file.deleteFile();
        if (c.fileThere)
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        SettingsFileWriter::Faults faults;
        faults.renameFlags = c.exchange ? 0 : EINVAL;
        SettingsFileWriter::setFaultsForTesting (faults);
        int calls = 0;
        const auto other = [&]
        {
            ++calls;
            actAsAnotherProgram (c.how, file, theirs);
        };
        if (c.when == When::atTheStart)
            SettingsFileWriter::setBeforeWritingForTesting (other);
        else
            SettingsFileWriter::setBeforeReplacingForTesting (other);

        const auto result = writeLocked (file, ours);
        SettingsFileWriter::setBeforeWritingForTesting ({});
        SettingsFileWriter::setBeforeReplacingForTesting ({});
        SettingsFileWriter::setFaultsForTesting ({});
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::changedMeanwhile) << (int) result.outcome;
        EXPECT_TRUE (bytesOf (file) == theirs) << "the other program's file is whole at its place";
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
        EXPECT_FALSE (file.getSiblingFile ("sync-tool.tmp").exists());

        // Read again, the write goes ahead.
        EXPECT_TRUE (writeLocked (file, ours).wasWritten());
        EXPECT_TRUE (bytesOf (file) == ours);
    }
    folder.deleteRecursively();
}

// File systems without some feature: one that keeps no modes (fchmod:
// ENOSYS) is written all the same, a mode the file has already is not set
// again, one that exchanges nothing replaces by a plain rename; a mode
// that cannot be set for another reason is a refusal with it, and a folder
// whose sync fails after the replacing leaves the write not known to last.
TEST (SettingsFileWriter, FileSystemsWithoutSomeFeature)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-features");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto bytes = files::binary (files::content ({ { "new", "1" } }), true);
    const auto previousMask = ::umask (022); // a new file is made 0644
    using Outcome = SettingsFileWriter::Outcome;
    struct Case
    {
        const char* what;
        bool fileThere;
        mode_t mode;
        SettingsFileWriter::Faults faults;
        Outcome outcome;
        int error;
        Outcome after;
    };
    const std::vector<Case> cases {
        { "no modes kept (ENOSYS)", true, 0600, { 0, 0, ENOSYS, 0 }, Outcome::written, 0, Outcome::written },
        { "no modes kept (EOPNOTSUPP)", true, 0600, { 0, 0, EOPNOTSUPP, 0 }, Outcome::written, 0, Outcome::written },
        { "the mode it has already", true, 0644, { 0, 0, EPERM, 0 }, Outcome::written, 0, Outcome::written },
        { "a mode refused", true, 0600, { 0, 0, EPERM, 0 }, Outcome::incomplete, EPERM, Outcome::written },
        { "no exchange (EINVAL)", true, 0644, { EINVAL, 0, 0, 0 }, Outcome::written, 0, Outcome::written },
        { "no exchange (ENOSYS), no file yet", false, 0644, { ENOSYS, 0, 0, 0 }, Outcome::written, 0, Outcome::written },
        { "the folder's sync fails", true, 0644, { 0, 0, 0, EIO }, Outcome::notKnownSaved, EIO, Outcome::incomplete },
    };
    const juce::MemoryBlock old ("PROP\0\0\0\0", 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        if (c.fileThere)
        {
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
        }
        SettingsFileWriter::setFaultsForTesting (c.faults);
        const auto result = writeLocked (file, bytes);
        SettingsFileWriter::setFaultsForTesting ({});
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.after, c.after);
        const bool replaced = c.outcome == Outcome::written || c.outcome == Outcome::notKnownSaved;
        EXPECT_TRUE (bytesOf (file) == (replaced ? bytes : old));
        if (replaced && c.faults.changeMode == 0)
            EXPECT_EQ (permissionsOf (file), c.mode);
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    }
    ::umask (previousMask);
    folder.deleteRecursively();
}
