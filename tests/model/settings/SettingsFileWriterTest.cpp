// The checked write of a settings file: the same bytes as the framework's
// own save, in every form, with the file's permissions kept and what a
// killed write left behind removed. (Writes the disk cuts short, and the
// refusals as the user is told them, are tried through the presets store.)
#include "model/settings/SettingsFileWriter.h"

#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileMaker.h"
#include "model/settings/SettingsFileScreen.h"
#include "support/OtherProgramsLock.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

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

namespace
{
// The names in folder, "." and ".." aside.
std::set<std::string> namesIn (const juce::File& folder)
{
    std::set<std::string> names;
    if (auto* list = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (list))
            if (std::string name (entry->d_name); name != "." && name != "..")
                names.insert (name);
        ::closedir (list);
    }
    return names;
}

// A folder on ext4, which hands a freed inode number to the next file made
// (tmpfs never does): the system's temporary folder, or the folder this
// program is in, where one of them is on ext4; the temporary folder
// otherwise.
juce::File freshFolderOnExt4 (const char* prefix, bool& onExt4)
{
    constexpr long ext4Magic = 0xEF53;
    const auto isExt4 = [] (const juce::File& folder)
    {
        struct statfs fs {};
        return ::statfs (folder.getFullPathName().toRawUTF8(), &fs) == 0 && (long) fs.f_type == ext4Magic;
    };
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (const auto here = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
        ! isExt4 (base) && isExt4 (here))
        base = here;
    onExt4 = isExt4 (base);
    auto pattern = base.getChildFile (juce::String (prefix) + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
        return juce::File (juce::String (pattern.c_str()));
    return testsupport::createUniqueTempFolder (prefix);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// A write killed at any of its calls (before the call, or once it was made)
// leaves the settings file whole, the old or the new one, and the next write
// removes all it left, with what killed writes and clean-ups left before
// it: the fixed temporary file of earlier versions, that file set aside by a
// clean-up killed before it removed it ("Melvane.settings.saving.removing-"
// and 16 hex digits), a private folder with the files in it (a set-aside one
// included), a regular file at a private folder's name set aside. A folder,
// link or pipe at a set-aside name, or a file whose name has another shape
// (the move's own set-aside name among them), is left alone. The same in a
// folder the writer may not list (0300; the writer nobody where the tests
// run as root), where the next write finds by name what the killed one
// left; and by a host run as root in the user's folder, which leaves
// nothing that is root's at any call.
TEST (SettingsFileWriter, WhatAWriteKilledAtAnyOfItsCallsLeftTheNextRemoves)
{
    const auto root = testsupport::createUniqueTempFolder ("melvane-writer-killed");
    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0755), 0); // (for nobody to find its folder)
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    const auto next = files::binary (files::content ({ { "next", "2" } }), true);
    const std::string name = "Melvane.settings";
    const std::string saving = name + ".saving";
    const std::set<std::string> alone {
        saving + ".removing-fedcba9876543210", // a folder
        saving + ".removing-1111111111111111", // a link
        saving + ".removing-2222222222222222", // a pipe
        saving + ".removing-0123456789abcde",  // regular files of other shapes
        saving + ".removing-0123456789abcdef0",
        saving + ".removing-0123456789ABCDEF",
        saving + ".removingx0123456789abcdef",
        name + ".removing-3333333333333333",
        "elsewhere",
    };
    enum class Where
    {
        asOwner,          // the writer's own folder
        unlistable,       // a folder the writer may not list (0300)
        rootInUsersFolder // a host run as root with the user's home
    };
    const bool asRoot = ::geteuid() == 0;
    constexpr uid_t user = 65534;
    const auto becomeUser = [&]
    {
        return ! asRoot
               || (::setgroups (0, nullptr) == 0 && ::setresgid (user, user, user) == 0 && ::setresuid (user, user, user) == 0);
    };
    // What in folder (itself included) is not the user's.
    const auto notTheUsers = [&] (const juce::File& folder)
    {
        std::vector<std::string> found;
        std::error_code error;
        const auto top = folder.getFullPathName().toStdString();
        struct stat st {};
        if (::lstat (top.c_str(), &st) == 0 && st.st_uid != user)
            found.push_back (top);
        for (std::filesystem::recursive_directory_iterator i (top, error), end; ! error && i != end; i.increment (error))
            if (::lstat (i->path().c_str(), &st) == 0 && st.st_uid != user)
                found.push_back (i->path().filename().string());
        return found;
    };

    for (const auto where : { Where::asOwner, Where::unlistable, Where::rootInUsersFolder })
    {
        if (where == Where::rootInUsersFolder && ! asRoot)
            continue; // (needs root; CI runs this as root)
        const char* whereSaid = where == Where::asOwner ? "in its own folder"
                                : where == Where::unlistable ? "in a folder it may not list"
                                                             : "as root in the user's folder";
        // (A write makes a few dozen calls here: a bound that only a write
        // that never ends would reach.)
        int kills = 0;
        for (int call = 1; call < 2000; ++call)
        {
            bool killed = false;
            for (const bool after : { false, true })
            {
                SCOPED_TRACE (juce::String (whereSaid) + ", killed " + juce::String (after ? "after" : "before") + " call "
                              + juce::String (call));
                const auto folder = root.getChildFile ("scene");
                ASSERT_TRUE (folder.createDirectory());
                const auto at = [&folder] (const std::string& n) { return folder.getChildFile (juce::String (n)); };
                const auto path = [&at] (const std::string& n) { return at (n).getFullPathName().toStdString(); };
                const auto file = at (name);
                ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
                if (where == Where::asOwner)
                {
                    // What earlier killed writes and clean-ups left.
                    ASSERT_TRUE (at (saving).replaceWithText ("cut sh"));
                    ASSERT_TRUE (at (saving + ".removing-0123456789abcdef").replaceWithText ("set aside"));
                    ASSERT_TRUE (at (saving + "-00000000deadbeef").createDirectory());
                    ASSERT_TRUE (at (saving + "-00000000deadbeef").getChildFile (juce::String (name)).replaceWithText ("new"));
                    ASSERT_TRUE (at (saving + "-00000000deadbeef").getChildFile (juce::String (name + ".removing-4444444444444444"))
                                     .replaceWithText ("old"));
                    ASSERT_TRUE (at (saving + "-00000000feedface.removing-5555555555555555").replaceWithText ("x"));
                    // What is left alone.
                    ASSERT_TRUE (at ("elsewhere").replaceWithText ("kept"));
                    ASSERT_TRUE (at (saving + ".removing-fedcba9876543210").createDirectory());
                    ASSERT_EQ (::symlink ("elsewhere", path (saving + ".removing-1111111111111111").c_str()), 0);
                    ASSERT_EQ (::mkfifo (path (saving + ".removing-2222222222222222").c_str(), 0600), 0);
                    for (const auto* other : { ".removing-0123456789abcde", ".removing-0123456789abcdef0",
                                               ".removing-0123456789ABCDEF", ".removingx0123456789abcdef" })
                        ASSERT_TRUE (at (saving + other).replaceWithText ("another's"));
                    ASSERT_TRUE (at (name + ".removing-3333333333333333").replaceWithText ("the move's"));
                }
                else if (asRoot)
                    for (const auto& f : { folder, file })
                        ASSERT_EQ (::lchown (f.getFullPathName().toRawUTF8(), user, user), 0);
                if (where == Where::unlistable)
                    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0300), 0);

                const pid_t child = ::fork();
                ASSERT_GE (child, 0);
                if (child == 0)
                {
                    if (where == Where::unlistable && ! becomeUser())
                        ::_exit (4);
                    SettingsFileLock lock (file);
                    if (! lock.lock())
                        ::_exit (3);
                    const auto read = SettingsFileScreen::read (file).identity;
                    int seen = 0;
                    FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
                    {
                        if (s.after == after && ++seen == call)
                            ::raise (SIGKILL);
                    });
                    const auto result = SettingsFileWriter::write (file, ours, lock, read);
                    ::_exit (result.wasWritten() ? 0 : 2);
                }
                int status = 0;
                ASSERT_EQ (::waitpid (child, &status, 0), child);
                if (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL)
                {
                    killed = true;
                    ++kills;
                }
                else
                {
                    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "written when not killed";
                }
                const auto left = bytesOf (file);
                EXPECT_TRUE (left == old || left == ours) << "the file is whole";
                if (where == Where::rootInUsersFolder)
                {
                    std::string roots;
                    for (const auto& n : notTheUsers (folder))
                        roots += " " + n;
                    EXPECT_TRUE (roots.empty()) << "the user's, not root's:" << roots;
                }

                // The next write, as the killed one ran.
                if (where == Where::unlistable && asRoot)
                {
                    const pid_t again = ::fork();
                    ASSERT_GE (again, 0);
                    if (again == 0)
                        ::_exit (! becomeUser() ? 4 : writeLocked (file, next).wasWritten() ? 0 : 2);
                    ASSERT_EQ (::waitpid (again, &status, 0), again);
                    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the next write: " << status;
                }
                else
                {
                    const auto again = writeLocked (file, next);
                    EXPECT_TRUE (again.wasWritten()) << (int) again.outcome;
                }
                EXPECT_TRUE (bytesOf (file) == next);
                auto expected = where == Where::asOwner ? alone : std::set<std::string>();
                expected.insert ({ name, name + ".lock" });
                EXPECT_EQ (namesIn (folder), expected);
                if (where == Where::asOwner)
                {
                    EXPECT_EQ (at ("elsewhere").loadFileAsString(), "kept");
                    EXPECT_TRUE (at (saving + ".removing-fedcba9876543210").isDirectory());
                }
                ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
                folder.deleteRecursively();
                if (HasFailure())
                    break;
            }
            if (! killed || HasFailure())
                break;
        }
        EXPECT_GT (kills, 20) << whereSaid << ": a kill at every call";
        std::printf ("  (%s: killed at %d calls)\n", whereSaid, kills);
        if (HasFailure())
            break;
    }
    root.deleteRecursively();
}

// As another user than root (nobody, in a child process, so that the kernel
// answers the write-permission check for that user), a write refused that
// permission says what the settings name holds then: a pipe, link, folder
// or device another program (root) put there right before or right after
// the check is that, another file there (root's hard link to its own file)
// is a change, for the caller to read again. Only the version read, still
// there, is read-only, or another user's when it is a hard link to that
// user's file. What the other program put there stays.
TEST (SettingsFileWriter, ARefusedWritePermissionSaysWhatIsThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as another user";
    constexpr uid_t user = 65534;
    constexpr gid_t userGroup = 65534;
    using Outcome = SettingsFileWriter::Outcome;
    enum class Version { writable, readOnly, rootsLink };
    enum class Act { none, pipe, link, hardLink, folder, device };
    struct Case
    {
        const char* what;
        Version version;
        Act act;
        bool afterTheCheck;
        Outcome outcome;
        const char* kind;
    };
    const std::vector<Case> cases {
        { "a pipe put there right before the check", Version::writable, Act::pipe, false, Outcome::notAFile, "a pipe" },
        { "a link to root's file", Version::writable, Act::link, false, Outcome::isLink, nullptr },
        { "root's hard link to its own file", Version::writable, Act::hardLink, false, Outcome::changedMeanwhile, nullptr },
        { "a folder", Version::writable, Act::folder, false, Outcome::notAFile, "a directory" },
        { "a device", Version::writable, Act::device, false, Outcome::notAFile, "a device" },
        { "a pipe right after the check of a read-only file", Version::readOnly, Act::pipe, true, Outcome::notAFile, "a pipe" },
        { "root's hard link right after the check of a read-only file", Version::readOnly, Act::hardLink, true,
          Outcome::changedMeanwhile, nullptr },
        { "the version read, read-only", Version::readOnly, Act::none, false, Outcome::readOnly, nullptr },
        { "the version read, a hard link to root's file", Version::rootsLink, Act::none, false, Outcome::anotherUsers, nullptr },
        { "the version read, writable", Version::writable, Act::none, false, Outcome::written, nullptr },
    };
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = testsupport::createUniqueTempFolder ("melvane-writer-nobody");
        ::chmod (home.getFullPathName().toRawUTF8(), 0755);
        const auto folder = home.getChildFile ("Melvane");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), user, userGroup), 0);
        const auto rootsFile = home.getChildFile ("roots.settings");
        ASSERT_TRUE (rootsFile.replaceWithData (old.getData(), old.getSize()));
        ::chmod (rootsFile.getFullPathName().toRawUTF8(), 0644);
        const auto file = folder.getChildFile ("Melvane.settings");
        const auto pathText = file.getFullPathName().toStdString();
        const auto* path = pathText.c_str();
        if (c.version == Version::rootsLink)
            ASSERT_EQ (::link (rootsFile.getFullPathName().toRawUTF8(), path), 0);
        else
        {
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
            ASSERT_EQ (::chown (path, user, userGroup), 0);
            ASSERT_EQ (::chmod (path, c.version == Version::readOnly ? 0444 : 0644), 0);
        }
        // What root puts at the settings name, as another program.
        const auto act = [&]
        {
            if (::unlink (path) != 0)
                return false;
            switch (c.act)
            {
                case Act::none: return true;
                case Act::pipe: return ::mkfifo (path, 0644) == 0;
                case Act::link: return ::symlink (rootsFile.getFullPathName().toRawUTF8(), path) == 0;
                case Act::hardLink: return ::link (rootsFile.getFullPathName().toRawUTF8(), path) == 0;
                case Act::folder: return ::mkdir (path, 0755) == 0;
                case Act::device: return ::mknod (path, S_IFCHR | 0644, ::makedev (1, 3)) == 0;
            }
            return false;
        };
        if (c.act == Act::device)
        {
            // Where devices cannot be made (a container without the right), the row says so.
            const auto probe = home.getChildFile ("device").getFullPathName();
            if (::mknod (probe.toRawUTF8(), S_IFCHR | 0644, ::makedev (1, 3)) != 0)
            {
                std::printf ("  (no device can be made here: %s)\n", std::strerror (errno));
                home.deleteRecursively();
                continue;
            }
            ::unlink (probe.toRawUTF8());
        }

        // The child, as nobody, asks for the act ('a') at the check and
        // waits for it; it then sends 'r' and its result.
        struct Report
        {
            int outcome = -1;
            int error = 0;
            bool acted = false;
            char kind[32] {};
        };
        int toParent[2], toChild[2];
        ASSERT_EQ (::pipe (toParent), 0);
        ASSERT_EQ (::pipe (toChild), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (toParent[0]);
            ::close (toChild[1]);
            if (::setgroups (0, nullptr) != 0 || ::setresgid (userGroup, userGroup, userGroup) != 0
                || ::setresuid (user, user, user) != 0 || ::getuid() != user)
                ::_exit (10);
            SettingsFileLock lock (file);
            if (! lock.lock())
                ::_exit (11);
            const auto read = SettingsFileScreen::read (file).identity;
            Report report;
            if (c.act != Act::none)
                FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& s)
                {
                    if (s.call != FolderCalls::Call::access || s.after != c.afterTheCheck || report.acted)
                        return;
                    report.acted = true;
                    char ask = 'a', done = 0;
                    if (::write (toParent[1], &ask, 1) != 1 || ::read (toChild[0], &done, 1) != 1)
                        ::_exit (12);
                });
            const auto result = SettingsFileWriter::write (file, ours, lock, read);
            FolderCalls::setObserverForTesting ({});
            report.outcome = (int) result.outcome;
            report.error = result.error;
            if (result.kind != nullptr)
                std::snprintf (report.kind, sizeof (report.kind), "%s", result.kind);
            const char tag = 'r';
            const bool sent = ::write (toParent[1], &tag, 1) == 1
                              && ::write (toParent[1], &report, sizeof (report)) == (ssize_t) sizeof (report);
            ::_exit (sent ? 0 : 13);
        }
        ::close (toParent[1]);
        ::close (toChild[0]);
        Report report;
        bool reported = false, actedHere = false;
        for (char tag = 0; ! reported && ::read (toParent[0], &tag, 1) == 1;)
        {
            if (tag == 'a')
            {
                actedHere = act();
                const char done = 'k';
                EXPECT_EQ (::write (toChild[1], &done, 1), 1);
            }
            else if (tag == 'r')
                reported = ::read (toParent[0], &report, sizeof (report)) == (ssize_t) sizeof (report);
        }
        ::close (toParent[0]);
        ::close (toChild[1]);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the child's status " << status;
        ASSERT_TRUE (reported);
        EXPECT_EQ (report.acted, c.act != Act::none);
        EXPECT_EQ (actedHere, c.act != Act::none);
        EXPECT_EQ (report.outcome, (int) c.outcome) << "error " << report.error;
        EXPECT_STREQ (report.kind, c.kind != nullptr ? c.kind : "");

        // What the other program put there stays; the version read is as
        // it was unless written.
        struct stat there {}, roots {};
        ASSERT_EQ (::lstat (path, &there), 0);
        ::stat (rootsFile.getFullPathName().toRawUTF8(), &roots);
        switch (c.act)
        {
            case Act::none: EXPECT_TRUE (bytesOf (file) == (c.outcome == Outcome::written ? ours : old)); break;
            case Act::pipe: EXPECT_TRUE (S_ISFIFO (there.st_mode)); break;
            case Act::link: EXPECT_TRUE (S_ISLNK (there.st_mode)); break;
            case Act::hardLink: EXPECT_TRUE (there.st_ino == roots.st_ino && there.st_dev == roots.st_dev); break;
            case Act::folder: EXPECT_TRUE (S_ISDIR (there.st_mode)); break;
            case Act::device: EXPECT_TRUE (S_ISCHR (there.st_mode)); break;
        }
        EXPECT_TRUE (bytesOf (rootsFile) == old) << "root's file as it was";
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
        home.deleteRecursively();
    }
}

// Right after the exchange, another program removes the settings file (this
// write's own) and puts its own file there: one made in another folder of
// the same file system, after files were made there until one took the
// removed file's inode number, if one could (ext4 hands a freed number to
// the next file made; the writer holds its file open to its last check, so
// that its number is never free). The write is not known to be saved, never
// written: its file is known by the descriptor it holds, not by a number
// looked up again, and the settings name is looked at once more before
// "done".
TEST (SettingsFileWriter, AnotherFileGivenTheNumberOfTheWritersOwnIsNotTakenForIt)
{
    bool onExt4 = false;
    const auto root = freshFolderOnExt4 ("melvane-writer-reuse", onExt4);
    if (! onExt4)
        std::printf ("  (no ext4 folder here: %s; freed numbers are not handed out again)\n",
                     root.getFullPathName().toRawUTF8());
    const auto folder = root.getChildFile ("Melvane");
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (folder.createDirectory() && elsewhere.createDirectory());
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto pathText = file.getFullPathName().toStdString();
    const auto* path = pathText.c_str();
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    const auto theirs = files::binary (files::content ({ { "theirs", "another program's" } }), false);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    // (ext4 hands out the lowest free number of the folder's group, most
    // often at once; the files fill what other programs freed below it.)
    constexpr int mostFiles = 1000;
    bool reused = false;
    int made = 0;
    SettingsFileWriter::setAfterReplacingForTesting ([&]
    {
        struct stat writers {};
        ASSERT_EQ (::lstat (path, &writers), 0);
        ASSERT_EQ (::unlink (path), 0);
        int fd = -1;
        while (! reused && made < mostFiles)
        {
            if (fd >= 0)
                ::close (fd);
            const auto another = elsewhere.getChildFile ("made-" + juce::String (made++));
            fd = ::open (another.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE (fd, 0);
            struct stat st {};
            ASSERT_EQ (::fstat (fd, &st), 0);
            reused = st.st_dev == writers.st_dev && st.st_ino == writers.st_ino;
        }
        EXPECT_EQ (::write (fd, theirs.getData(), theirs.getSize()), (ssize_t) theirs.getSize());
        ::close (fd);
        const auto last = elsewhere.getChildFile ("made-" + juce::String (made - 1));
        ASSERT_EQ (::rename (last.getFullPathName().toRawUTF8(), path), 0);
    });
    SettingsFileLock lock (file);
    ASSERT_TRUE (lock.lock());
    const auto result = SettingsFileWriter::write (file, ours, lock, SettingsFileScreen::read (file).identity);
    SettingsFileWriter::setAfterReplacingForTesting ({});
    lock.unlock();

    EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::notKnownSaved) << (int) result.outcome;
    EXPECT_EQ (result.after, SettingsFileWriter::Outcome::changedMeanwhile);
    EXPECT_TRUE (bytesOf (file) == theirs) << "the other program's file stays";
    EXPECT_FALSE (reused) << "the number of the writer's file, held open, was free after " << made << " files";
    std::printf ("  (%d files made elsewhere%s)\n", made, reused ? ", the last with the writer's number" : "");
    root.deleteRecursively();
}

// One change waits once, at the real bound: another holder keeps the
// settings folder's lock for 1.5 s, and another program (a backup tool)
// holds a lock on the version read throughout. The change that takes the
// lock, reads and writes is refused as in use about 3 s after it started,
// not 3 s after it got the lock, and the file is as it was.
TEST (SettingsFileWriter, AChangeWaitsOnceAtTheRealBound)
{
    ASSERT_EQ (SettingsFileLock::getChangeWaitMs(), SettingsFileLock::defaultTimeoutMs);
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-wait");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
    const int backup = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (backup, 0);
    ASSERT_EQ (::flock (backup, LOCK_SH | LOCK_NB), 0);

    constexpr double heldMs = 1500;
    std::atomic<bool> holding { false };
    std::atomic<double> start { 0 };
    std::thread holder ([&]
    {
        SettingsFileLock other (file);
        holding = other.lock();
        const auto limit = nowMs() + 20000;
        while (start.load() == 0 && nowMs() < limit)
            juce::Thread::sleep (1);
        while (nowMs() < start.load() + heldMs)
            juce::Thread::sleep (2);
        other.unlock();
    });
    const auto limit = nowMs() + 20000;
    while (! holding && nowMs() < limit)
        juce::Thread::sleep (1);
    ASSERT_TRUE (holding.load());

    start = nowMs();
    SettingsFileLock lock (file);
    const bool locked = lock.lock (SettingsFileLock::getChangeWaitMs());
    const auto lockedAfter = nowMs() - start.load();
    auto result = SettingsFileWriter::Result { SettingsFileWriter::Outcome::lockLost };
    if (locked)
        result = SettingsFileWriter::write (file, ours, lock, SettingsFileScreen::read (file).identity);
    const auto endedAfter = nowMs() - start.load();
    lock.unlock();
    holder.join();
    ::close (backup);

    ASSERT_TRUE (locked) << "the other holder let go after " << heldMs << " ms";
    EXPECT_GE (lockedAfter, heldMs - 50);
    EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::inUse) << (int) result.outcome;
    EXPECT_GE (endedAfter, SettingsFileLock::defaultTimeoutMs - 50) << "waited to the change's deadline";
    // A fresh wait after the lock would end at heldMs + 3 s at the earliest.
    EXPECT_LT (endedAfter, heldMs + SettingsFileLock::defaultTimeoutMs - 250)
        << "one wait of 3 s for the change, not a fresh one after the lock";
    EXPECT_TRUE (bytesOf (file) == old);
    EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    folder.deleteRecursively();
}

// Every kind of lock another program holds, shared or exclusive, on the
// settings file or on the lock file, is "in use": a flock, a POSIX record
// lock (fcntl, lockf: held by a process of its own) or an
// open-file-description lock. (flock and record locks do not see each
// other.) The change is refused within its one wait, the file as it was;
// once the other program lets go, a change goes through.
TEST (SettingsFileWriter, EveryKindOfLockAnotherProgramHoldsIsInUseWithinTheOneWait)
{
    using testsupport::LockKind;
    constexpr int waitMs = 300;
    constexpr double slackMs = 2500; // a busy machine, a sanitizer tree
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-locks");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (file);
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    for (const bool onLockFile : { false, true })
        for (const auto kind : { LockKind::flockShared, LockKind::flockExclusive, LockKind::posixShared,
                                 LockKind::posixExclusive, LockKind::ofdShared, LockKind::ofdExclusive })
        {
            SCOPED_TRACE (juce::String (testsupport::nameOf (kind)) + " on " + (onLockFile ? "the lock file" : "the settings file"));
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
            if (! lockFile.existsAsFile())
                ASSERT_TRUE (lockFile.create().wasOk());
            testsupport::OtherProgramsLock other ((onLockFile ? lockFile : file).getFullPathName().toStdString(), kind);
            ASSERT_TRUE (other.held);

            const auto start = nowMs();
            SettingsFileLock lock (file);
            const bool locked = lock.lock (waitMs);
            auto result = SettingsFileWriter::Result { SettingsFileWriter::Outcome::lockLost };
            if (locked)
                result = SettingsFileWriter::write (file, ours, lock, SettingsFileScreen::read (file, lock.getDeadline()).identity);
            const auto took = nowMs() - start;
            lock.unlock();

            if (onLockFile)
            {
                EXPECT_FALSE (locked) << "the lock file's lock is in use";
                EXPECT_EQ (lock.getFailure(), SettingsFileLock::Failure::busy);
            }
            else
            {
                EXPECT_TRUE (locked) << lock.describeFailure();
                EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::inUse) << (int) result.outcome;
            }
            EXPECT_GE (took, waitMs - 20) << "waited for it";
            EXPECT_LT (took, waitMs + slackMs) << "within the one wait";
            EXPECT_TRUE (bytesOf (file) == old) << "left as it was";

            other.letGo();
            EXPECT_TRUE (writeLocked (file, ours).wasWritten()) << "goes through once let go";
            EXPECT_TRUE (bytesOf (file) == ours);
            EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
        }
    folder.deleteRecursively();
}

// The plug-in's own locks are seen by programs that take only record
// locks: while a write holds the version it read, another program's lockf
// (an exclusive POSIX lock) or exclusive open-file-description lock on it
// is refused, so such a program never writes into a file the write is
// about to replace; while a change holds the lock file, neither kind of
// record lock, shared or exclusive, is had on it (other hosts of this
// version see each other through either kind).
TEST (SettingsFileWriter, ThePluginsOwnLocksAreSeenByRecordLocks)
{
    using testsupport::LockKind;
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-own-locks");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto lockFile = SettingsFileLock::getLockFile (file);
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    struct Tried
    {
        const char* what;
        juce::File at;
        LockKind kind;
    };
    const std::vector<Tried> tries {
        { "lockf on the version read", file, LockKind::posixExclusive },
        { "an exclusive open-file-description lock on the version read", file, LockKind::ofdExclusive },
        { "a shared POSIX lock on the lock file", lockFile, LockKind::posixShared },
        { "an exclusive POSIX lock on the lock file", lockFile, LockKind::posixExclusive },
        { "a shared open-file-description lock on the lock file", lockFile, LockKind::ofdShared },
        { "an exclusive open-file-description lock on the lock file", lockFile, LockKind::ofdExclusive },
    };
    std::vector<std::string> had;
    int tried = 0;
    SettingsFileWriter::setBeforeReplacingForTesting ([&]
    {
        for (const auto& t : tries)
        {
            testsupport::OtherProgramsLock other (t.at.getFullPathName().toStdString(), t.kind);
            ++tried;
            if (other.held)
                had.push_back (t.what);
        }
    });
    SettingsFileLock lock (file);
    ASSERT_TRUE (lock.lock());
    // (The version read held open, as a change reads it.)
    const auto result = SettingsFileWriter::write (file, ours, lock, SettingsFileScreen::read (file, lock.getDeadline()).identity);
    lock.unlock();
    SettingsFileWriter::setBeforeReplacingForTesting ({});
    EXPECT_TRUE (result.wasWritten()) << (int) result.outcome;
    EXPECT_EQ (tried, (int) tries.size());
    EXPECT_TRUE (had.empty()) << "had while the plug-in held it: " << had.front();

    // Let go of once done.
    for (const auto& t : tries)
    {
        testsupport::OtherProgramsLock other (t.at.getFullPathName().toStdString(), t.kind);
        EXPECT_TRUE (other.held) << t.what << " once the write is done";
    }
    folder.deleteRecursively();
}

// Where a file system's times do not show a write (FAT through FUSE
// changes none; exFAT through FUSE reports the modification time as the
// change time, so putting the time back hides a write), another program's
// rewrite in place of the same size between the reading and the last check
// is seen by its bytes: the save is refused as changed meanwhile and the
// other program's version stays, with or without exchange. (A status
// filter reports the times as such a file system does.)
TEST (SettingsFileWriter, ARewriteTheTimesDoNotShowIsSeenByItsBytes)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-hidden");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto old = files::binary (files::content ({ { "value", "old" } }), false);
    const auto theirs = files::binary (files::content ({ { "value", "new" } }), false);
    const auto ours = files::binary (files::content ({ { "value", "old" }, { "ours", "1" } }), false);
    ASSERT_EQ (old.getSize(), theirs.getSize());

    enum class Disk { fat, exfat };
    for (const auto disk : { Disk::fat, Disk::exfat })
        for (const bool exchange : { false, true })
        {
            SCOPED_TRACE (juce::String (disk == Disk::fat ? "FAT" : "exFAT") + (exchange ? ", exchange" : ", no exchange"));
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
            struct stat st {};
            ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
            const auto inode = st.st_ino;
            const auto first = st.st_mtim;
            FolderCalls::setStatusFilterForTesting ([&] (int, const char*, struct stat& info)
            {
                if (info.st_ino != inode)
                    return;
                if (disk == Disk::fat)
                    info.st_mtim = first;
                info.st_ctim = info.st_mtim;
            });
            SettingsFileWriter::Faults faults;
            faults.renameFlags = exchange ? 0 : EINVAL;
            SettingsFileWriter::setFaultsForTesting (faults);
            // The other program, right before the file is replaced (after
            // the checks of size and times the writer makes first).
            SettingsFileWriter::setBeforeReplacingForTesting ([&]
            {
                const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE (fd, 0);
                ASSERT_EQ (::pwrite (fd, theirs.getData(), theirs.getSize(), 0), (ssize_t) theirs.getSize());
                const timespec times[2] = { st.st_atim, first };
                ::futimens (fd, times); // a restore puts the time back
                ::close (fd);
            });
            SettingsFileLock lock (file);
            ASSERT_TRUE (lock.lock());
            const auto read = SettingsFileScreen::read (file, lock.getDeadline()).identity;
            const auto result = SettingsFileWriter::write (file, ours, lock, read);
            lock.unlock();
            SettingsFileWriter::setBeforeReplacingForTesting ({});
            SettingsFileWriter::setFaultsForTesting ({});
            FolderCalls::setStatusFilterForTesting ({});

            EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::changedMeanwhile) << (int) result.outcome;
            EXPECT_TRUE (bytesOf (file) == theirs) << "the other program's version stays";
            EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
        }
    folder.deleteRecursively();
}

// A write removes only what a write of its own gives a name to: a private
// folder "<name>.saving-" and 16 hex digits (and only the new file or the
// version read in it, at the settings file's name or set aside), such a
// name set aside, "<name>.saving" and it set aside. A user's file or folder
// whose name merely begins so stays, with what is in it.
TEST (SettingsFileWriter, OnlyTheNamesAWriteGivesAreRemoved)
{
    const auto root = testsupport::createUniqueTempFolder ("melvane-writer-names");
    const auto folder = root.getChildFile ("Melvane");
    const std::string name = "Melvane.settings";
    const std::string saving = name + ".saving";
    const std::string own = saving + "-00000000deadbeef";
    const auto bytes = files::binary (files::content ({ { "new", "1" } }), true);

    struct Left
    {
        std::string path; // in the folder; a trailing "/" makes a folder
        bool goes;
    };
    const std::vector<Left> left {
        // The user's own.
        { saving + "-backup", false },
        { saving + "-mine/", false },
        { saving + "-mine/" + name, false }, // the user's own file in a folder of its own
        { saving + "-123", false },
        { saving + "-00000000DEADBEEF", false },
        { saving + "-00000000deadbeef0", false },
        { saving + "-0000000deadbeef", false },
        { saving + "-00000000deadbeef.backup", false },
        { saving + "-cafe000000000000/", false }, // a write's folder name, holding the user's file
        { saving + "-cafe000000000000/notes.txt", false },
        { saving + "-cafe000000000000/" + name, true }, // (what a write puts there goes)
        // The write's.
        { saving, true },
        { saving + ".removing-0123456789abcdef", true },
        { own, true },
        { saving + "-00000000feedface.removing-5555555555555555", true },
        { saving + "-0000000000c0ffee/", true },
        { saving + "-0000000000c0ffee/" + name, true },
        { saving + "-0000000000c0ffee/" + name + ".removing-4444444444444444", true },
    };
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name);
    ASSERT_TRUE (file.replaceWithText ("old"));
    for (const auto& l : left)
    {
        const auto at = folder.getChildFile (juce::String (l.path));
        if (l.path.back() == '/')
            ASSERT_TRUE (folder.getChildFile (juce::String (l.path.substr (0, l.path.size() - 1))).createDirectory());
        else
            ASSERT_TRUE (at.replaceWithText ("left"));
    }

    ASSERT_TRUE (writeLocked (file, bytes).wasWritten());
    EXPECT_TRUE (bytesOf (file) == bytes);
    for (const auto& l : left)
    {
        const auto path = l.path.back() == '/' ? l.path.substr (0, l.path.size() - 1) : l.path;
        EXPECT_EQ (folder.getChildFile (juce::String (path)).exists(), ! l.goes) << path;
    }
    EXPECT_EQ (folder.getChildFile (juce::String (saving + "-mine/" + name)).loadFileAsString(), "left");
    root.deleteRecursively();
}

// A settings file that no one may replace, whatever its mode says (0644):
// immutable or append-only (chattr +i, +a; ext4 as root) is refused as
// that, never as read-only ("make it writable" would not help).
TEST (SettingsFileWriter, AnImmutableOrAppendOnlyFileIsRefusedAsThat)
{
    bool onExt4 = false;
    const auto folder = freshFolderOnExt4 ("melvane-writer-immutable", onExt4);
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    const auto setAttribute = [&] (unsigned int attribute, bool on)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = on ? (flags | (int) attribute) : (flags & ~(int) attribute);
            done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close (fd);
        return done;
    };
    struct Case
    {
        unsigned int attribute;
        const char* said;
    };
    juce::StringArray notArranged;
    for (const auto& c : { Case { FS_IMMUTABLE_FL, "immutable" }, Case { FS_APPEND_FL, "append-only" } })
    {
        SCOPED_TRACE (c.said);
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
        if (! setAttribute (c.attribute, true))
        {
            notArranged.add (c.said);
            continue;
        }
        const auto result = writeLocked (file, ours);
        const bool cleared = setAttribute (c.attribute, false); // always, before anything may fail
        ASSERT_TRUE (cleared);
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::cannotReplace) << (int) result.outcome;
        EXPECT_EQ (result.error, EPERM);
        EXPECT_STREQ (result.kind != nullptr ? result.kind : "", c.said);
        EXPECT_TRUE (bytesOf (file) == old);
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
    }
    folder.deleteRecursively();
    if (! notArranged.isEmpty())
        GTEST_SKIP() << "cannot set " << notArranged.joinIntoString (", ") << " here (needs root, and a file system "
                     << "with the attributes: ext4 " << (onExt4 ? "found" : "not found") << ")";
}

// Another program that removes the settings file right after it was
// replaced leaves the change not known to be saved, said as removed (not
// replaced); one that replaces it, as replaced.
TEST (SettingsFileWriter, AFileRemovedRightAfterTheWriteIsSaidRemoved)
{
    const auto folder = testsupport::createUniqueTempFolder ("melvane-writer-removed");
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    for (const bool removed : { true, false })
    {
        SCOPED_TRACE (removed ? "removed" : "replaced");
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        SettingsFileWriter::setAfterReplacingForTesting ([&]
        {
            if (removed)
                file.deleteFile();
            else
                file.replaceWithText ("theirs");
        });
        const auto result = writeLocked (file, ours);
        SettingsFileWriter::setAfterReplacingForTesting ({});
        EXPECT_EQ (result.outcome, SettingsFileWriter::Outcome::notKnownSaved);
        EXPECT_EQ (result.after, SettingsFileWriter::Outcome::changedMeanwhile);
        EXPECT_EQ (result.error, removed ? ENOENT : 0);
    }
    folder.deleteRecursively();
}

// A settings file with an access list (a named user may write it; its
// owning group may only read it, under a mask that allows writing) keeps
// the list when a save replaces it. Where the list cannot be set on the
// new file (a file system without lists), the owning group is given no more
// than the list gave it: the mask alone would widen it to read and write.
TEST (SettingsFileWriter, AFileWithAnAccessListKeepsItOrNeverWidensTheGroup)
{
    bool onExt4 = false;
    const auto folder = freshFolderOnExt4 ("melvane-writer-acl", onExt4);
    const auto file = folder.getChildFile ("Melvane.settings");
    const auto old = files::binary (files::content ({ { "old", "0" } }), true);
    const auto ours = files::binary (files::content ({ { "ours", "1" } }), true);
    constexpr unsigned int none = 0xffffffff, nobodyId = 65534;
    // Owner rw-, nobody rw-, owning group r--, mask rw-, others ---.
    const auto list = files::accessListOf ({ { 0x01, 6, none }, { 0x02, 6, nobodyId }, { 0x04, 4, none }, { 0x10, 6, none },
                                      { 0x20, 0, none } });
    struct Case
    {
        const char* what;
        int fault;      // setting the new file's list fails so
        bool listKept;
        mode_t group;   // the new file's group bits
    };
    for (const auto& c : { Case { "the list kept", 0, true, 060 },
                           Case { "no list on the new file", EOPNOTSUPP, false, 040 } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);
        if (::setxattr (file.getFullPathName().toRawUTF8(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        {
            folder.deleteRecursively();
            GTEST_SKIP() << "no access lists here: " << std::strerror (errno);
        }
        ASSERT_EQ (permissionsOf (file), 0660u) << "the mask shows as the group's bits";
        SettingsFileWriter::Faults faults;
        faults.accessList = c.fault;
        SettingsFileWriter::setFaultsForTesting (faults);
        SettingsFileWriter::Result result;
        {
            // As a saver does: the version read held open.
            SettingsFileLock lock (file);
            ASSERT_TRUE (lock.lock());
            result = SettingsFileWriter::write (file, ours, lock, SettingsFileScreen::read (file).identity);
        }
        SettingsFileWriter::setFaultsForTesting ({});
        ASSERT_TRUE (result.wasWritten()) << (int) result.outcome;
        EXPECT_TRUE (bytesOf (file) == ours);
        EXPECT_EQ (files::accessListOfFile (file) == list, c.listKept);
        EXPECT_EQ (permissionsOf (file) & 070, c.group);
        EXPECT_EQ (permissionsOf (file) & 0707, 0600u);
    }
    folder.deleteRecursively();
}
