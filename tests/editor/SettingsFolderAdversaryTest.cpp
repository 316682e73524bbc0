// Another program acts on the settings folder at every system call a save
// or a deletion of a preset makes there, one call at a time, before it and
// after it: it renames its own version over the settings file, removes it,
// writes into it, makes it again as it was; takes the temporary file's or
// the lock file's name; puts a pipe, a folder or a link at each name; a
// second saver saves; or the process is killed there. Whatever it does,
// every change reported done is in the file, the other program's change is
// kept, nothing outside the folder changes and nothing hangs.
#include "editor/MicrotuningPresets.h"

#include "editor/MicrotuningPresetMessages.h"
#include "model/plugin/FolderCalls.h"
#include "model/plugin/SettingsFile.h"
#include "model/plugin/SettingsFileLock.h"
#include "model/plugin/SettingsFileScreen.h"
#include "model/plugin/SettingsFileWriter.h"
#include "support/TemporaryHome.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <functional>
#include <optional>
#include <vector>

using namespace vantrel::melvane;

namespace
{
constexpr std::array<float, 12> someCents { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 };

enum class Act
{
    renameOver,     // another program renames its version (what is there now, and a preset of its own) over it
    remove,         // removes it
    writeInPlace,   // writes its version into it in place
    makeAgain,      // removes it and makes it again with the same bytes, size and modification time
    takeName,       // removes what is there and makes its own file (its version) at the name
    pipe,           // removes what is there and puts a pipe there
    folder,         // ... a folder
    link,           // ... a symbolic link to a file outside the settings folder
    saverWithFolderLock,   // a second saver saves (one that locks the folder and the lock file)
    saverWithLockFileOnly, // a second saver that can lock only the lock file, after the lock file was removed
    kill            // the process ends there
};

enum class Place
{
    settings,
    temporary,
    lock,
    old // the move: the settings file at its old place
};

const char* nameOf (Act act)
{
    switch (act)
    {
        case Act::renameOver: return "renames its version over";
        case Act::remove: return "removes";
        case Act::writeInPlace: return "writes in place into";
        case Act::makeAgain: return "makes again as it was";
        case Act::takeName: return "takes the name of";
        case Act::pipe: return "puts a pipe at";
        case Act::folder: return "puts a folder at";
        case Act::link: return "puts a link at";
        case Act::saverWithFolderLock: return "a saver with the folder lock saves beside";
        case Act::saverWithLockFileOnly: return "a saver with the lock file alone saves beside";
        case Act::kill: return "kill at";
    }
    return "?";
}

const char* nameOf (Place place)
{
    switch (place)
    {
        case Place::settings: return "the settings file";
        case Place::temporary: return "the temporary file";
        case Place::lock: return "the lock file";
        case Place::old: return "the old settings file";
    }
    return "?";
}

struct Case
{
    Act act;
    Place place;
};

// The catalogue: each act at each place it makes sense at.
std::vector<Case> catalogue()
{
    return { { Act::renameOver, Place::settings },   { Act::remove, Place::settings },
             { Act::writeInPlace, Place::settings }, { Act::makeAgain, Place::settings },
             { Act::pipe, Place::settings },         { Act::folder, Place::settings },
             { Act::link, Place::settings },         { Act::remove, Place::temporary },
             { Act::takeName, Place::temporary },    { Act::pipe, Place::temporary },
             { Act::folder, Place::temporary },      { Act::link, Place::temporary },
             { Act::remove, Place::lock },           { Act::takeName, Place::lock },
             { Act::pipe, Place::lock },             { Act::folder, Place::lock },
             { Act::link, Place::lock },             { Act::saverWithFolderLock, Place::settings },
             { Act::saverWithLockFileOnly, Place::settings }, { Act::kill, Place::settings } };
}

// Whether the act at this place takes the user's file away (so the
// presets stored before may be gone, by the other program's doing).
bool takesTheFileAway (const Case& c)
{
    return c.place == Place::settings
           && (c.act == Act::remove || c.act == Act::pipe || c.act == Act::folder || c.act == Act::link);
}

bool isRegularFile (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

// Whether the act makes the other program's version from what the file
// holds at that moment (which may be this change's new file already).
bool makesItsVersion (const Case& c)
{
    return c.act == Act::renameOver || c.act == Act::writeInPlace || c.act == Act::makeAgain
           || (c.act == Act::takeName && c.place == Place::temporary) || c.act == Act::saverWithFolderLock
           || c.act == Act::saverWithLockFileOnly;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// The values of the settings file as read now (none when it cannot be read).
std::optional<juce::StringPairArray> valuesOf (const juce::File& file)
{
    const auto contents = SettingsFileScreen::read (file);
    if (! contents.isReadable())
        return std::nullopt;
    return contents.values;
}

// The names of the user presets the store reads; nullopt when it cannot
// read them.
std::optional<juce::StringArray> userPresetsOf (MicrotuningPresets& store)
{
    const auto list = store.getPresets();
    if (store.getLastFailure().failed())
        return std::nullopt;
    juce::StringArray names;
    for (size_t i = MicrotuningPresets::numBuiltIns; i < list.size(); ++i)
        names.add (list[i].name);
    return names;
}

// The user presets' names in the file ("|" between them); nullopt when the
// file or its presets cannot be read.
std::optional<juce::StringArray> presetsIn (const juce::File& file)
{
    const auto values = valuesOf (file);
    if (! values)
        return std::nullopt;
    auto options = getSettingsOptions (true);
    OpenedSettings settings (file, options, *values);
    MicrotuningPresets store (&settings);
    return userPresetsOf (store);
}

// The values with one preset more.
juce::StringPairArray withPreset (juce::StringPairArray values, const juce::String& name)
{
    auto element = juce::parseXML (values[MicrotuningPresets::settingsKey]);
    if (element == nullptr)
        element = std::make_unique<juce::XmlElement> (MicrotuningPresets::settingsKey);
    element->createNewChildElement ("Preset")->setAttribute ("Name", name);
    values.set (MicrotuningPresets::settingsKey,
                element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    return values;
}

// The other program's version of the settings file: what is there now (or
// nothing), and a preset of its own.
juce::MemoryBlock theirVersion (const juce::File& file)
{
    const auto values = valuesOf (file).value_or (juce::StringPairArray());
    return SettingsFileWriter::encode (withPreset (values, "theirs"), juce::PropertiesFile::storeAsCompressedBinary);
}

// A second saver, as another host saving a preset: waits for the lock a
// moment only, reads the file under it, and writes it with its preset.
bool saveAsSecondSaver (const juce::File& file, bool folderLock)
{
    const auto folder = file.getParentDirectory();
    SettingsFileLock::injectFolderReadFailureForTesting (folder, folderLock ? 0 : EACCES);
    SettingsFileLock lock (file);
    bool saved = false;
    if (lock.lock (20))
        for (int attempt = 0; attempt < SettingsFileWriter::attemptsWhenChanged && ! saved; ++attempt)
        {
            const auto contents = SettingsFileScreen::read (file);
            if (! contents.isReadable())
                break;
            const auto options = getSettingsOptions (true);
            OpenedSettings settings (file, options, contents.values);
            const auto changed = withPreset (contents.values, "second");
            const auto result = SettingsFileWriter::storeValue (settings, options, MicrotuningPresets::settingsKey,
                                                                changed[MicrotuningPresets::settingsKey], lock,
                                                                contents.identity);
            saved = result.wasWritten();
            if (result.outcome != SettingsFileWriter::Outcome::changedMeanwhile)
                break;
        }
    lock.unlock();
    SettingsFileLock::injectFolderReadFailureForTesting (folder, 0);
    return saved;
}

// A fresh folder for one scene: in memory where the system has such a
// folder (thousands of scenes, each synced to the disk several times,
// would take minutes on a disk; the calls are the same).
juce::File sceneFolder()
{
    const juce::File memory ("/dev/shm");
    if (memory.isDirectory() && memory.hasWriteAccess())
    {
        auto pattern = memory.getChildFile ("melvane-adversary-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            return juce::File (juce::String (pattern.c_str()));
    }
    return testsupport::createUniqueTempFolder ("melvane-adversary");
}

// The names another program acts at.
struct Places
{
    juce::File file;              // the settings file
    juce::File folder;            // its folder
    juce::File lockFile;
    juce::File old;               // the move's old place
    juce::String temporaryPrefix; // what a write's or move's temporary name starts with
    juce::File outside;           // a file outside the settings folders
};

// One run of an operation in a fresh settings folder, holding two presets.
struct Scene
{
    Scene() { prepare(); }

    void prepare()
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (outside.replaceWithText ("not the plug-in's"));
        static const auto stored = SettingsFileWriter::encode (withPreset (withPreset ({}, "kept"), "doomed"),
                                                               juce::PropertiesFile::storeAsCompressedBinary);
        ASSERT_TRUE (file.replaceWithData (stored.getData(), stored.getSize()));
        outsideBytes = bytesOf (outside);
    }
    ~Scene() { root.deleteRecursively(); }

    std::unique_ptr<juce::PropertiesFile> open() const
    {
        return std::make_unique<OpenedSettings> (file, getSettingsOptions (true));
    }

    juce::File root { sceneFolder() };
    juce::File folder { root.getChildFile ("Melvane") };
    juce::File file { folder.getChildFile ("Melvane.settings") };
    juce::File lockFile { SettingsFileLock::getLockFile (file) };
    juce::File outside { root.getChildFile ("outside.txt") };
    juce::MemoryBlock outsideBytes;
    Places places { file, folder, lockFile, {}, SettingsFileWriter::getTemporaryFile (file).getFileName() + "-", outside };
};

// What the other program does, at the point it was given, once.
struct Adversary
{
    Adversary (const Places& p, Case c, int at) : scene (p), what (c), point (at) {}

    // The name the act is at: the temporary one is the private folder the
    // write made last (earlier versions' fixed name before it made one).
    juce::File target() const
    {
        switch (what.place)
        {
            case Place::settings: return scene.file;
            case Place::lock: return scene.lockFile;
            case Place::old: return scene.old;
            case Place::temporary:
                return temporaryName.isNotEmpty() ? scene.folder.getChildFile (temporaryName)
                                                  : SettingsFileWriter::getTemporaryFile (scene.file);
        }
        return {};
    }

    void seen (const FolderCalls::Seen& call)
    {
        if ((call.call == FolderCalls::Call::makeFolder || call.call == FolderCalls::Call::open) && ! call.after
            && call.name != nullptr && juce::String (call.name).startsWith (scene.temporaryPrefix))
            temporaryName = call.name;
        seenCalls.push_back ({ call.call, call.after });
        if (count++ != point)
            return;
        acted = true;
        act();
    }

    void act()
    {
        const auto at = target();
        replacedAFile = isRegularFile (at);
        const auto* path = at.getFullPathName().toRawUTF8();
        const auto clear = [&]
        {
            if (at.isDirectory() && ! at.isSymbolicLink())
                at.deleteRecursively();
            else
                ::unlink (path);
        };
        switch (what.act)
        {
            case Act::renameOver:
            {
                const auto theirs = theirVersion (at);
                const auto copy = at.getSiblingFile ("sync-tool.tmp");
                copy.replaceWithData (theirs.getData(), theirs.getSize());
                theirsWritten = ::rename (copy.getFullPathName().toRawUTF8(), path) == 0;
                break;
            }
            case Act::remove: clear(); break;
            case Act::writeInPlace:
            {
                struct stat st {};
                if (::lstat (path, &st) != 0 || ! S_ISREG (st.st_mode))
                    break;
                const auto theirs = theirVersion (at);
                const int fd = ::open (path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0)
                {
                    theirsWritten = ::write (fd, theirs.getData(), theirs.getSize()) == (ssize_t) theirs.getSize();
                    ::close (fd);
                }
                break;
            }
            case Act::makeAgain:
            {
                struct stat st {};
                if (::lstat (path, &st) != 0 || ! S_ISREG (st.st_mode))
                    break;
                const auto bytes = bytesOf (at);
                ::unlink (path);
                at.replaceWithData (bytes.getData(), bytes.getSize());
                const timespec times[2] = { st.st_atim, st.st_mtim };
                ::utimensat (AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
                break;
            }
            case Act::takeName:
            {
                clear();
                const auto theirs = what.place == Place::lock ? juce::MemoryBlock()
                                    : theirVersion (what.place == Place::temporary ? scene.file : at);
                const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0)
                {
                    [[maybe_unused]] const auto n = ::write (fd, theirs.getData(), theirs.getSize());
                    ::close (fd);
                }
                break;
            }
            case Act::pipe: clear(); ::mkfifo (path, 0600); break;
            case Act::folder: clear(); ::mkdir (path, 0700); break;
            case Act::link: clear(); ::symlink (scene.outside.getFullPathName().toRawUTF8(), path); break;
            case Act::saverWithFolderLock: secondSaved = saveAsSecondSaver (scene.file, true); break;
            case Act::saverWithLockFileOnly:
                ::unlink (scene.lockFile.getFullPathName().toRawUTF8());
                secondSaved = saveAsSecondSaver (scene.file, false);
                break;
            case Act::kill: ::_exit (0);
        }
    }

    const Places& scene;
    Case what;
    int point;
    int count = 0;
    // Whether it acted right before a rename: at its "before", or at the
    // "after" of the call before it (the same moment).
    bool actedRightBeforeRename() const
    {
        const auto isRenameBefore = [&] (size_t i)
        { return i < seenCalls.size() && seenCalls[i].first == FolderCalls::Call::rename && ! seenCalls[i].second; };
        return acted && (isRenameBefore ((size_t) point) || isRenameBefore ((size_t) point + 1));
    }

    std::vector<std::pair<FolderCalls::Call, bool>> seenCalls;
    bool acted = false;
    bool theirsWritten = false;
    bool replacedAFile = false; // a regular file was at the name it acted at
    bool secondSaved = false;
    juce::String temporaryName;
};

// While it lives, a second saver that meets the version being replaced
// gives up at once (rather than waiting for it to be let go).
struct SecondSaversGiveUpAtOnce
{
    SecondSaversGiveUpAtOnce() { SettingsFileWriter::setVersionLockWaitForTesting (1); }
    ~SecondSaversGiveUpAtOnce() { SettingsFileWriter::setVersionLockWaitForTesting (3000); }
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

enum class Operation
{
    save,
    remove
};

struct Outcome
{
    bool done = false;
    bool unknown = false; // not known to be saved: it may be in the file or not
    juce::String said;
};

// Saves the preset "ours", or deletes "doomed", through the store, with
// the observer watching the folder's calls from the start of the change.
Outcome run (const Scene& scene, Operation operation, bool lockFileOnly,
             std::function<void (const FolderCalls::Seen&)> observer, bool exchange = true)
{
    auto settings = scene.open();
    MicrotuningPresets store (settings.get());
    const auto list = store.getPresets();
    SettingsFileLock::injectFolderReadFailureForTesting (scene.folder, lockFileOnly ? EACCES : 0);
    Outcome outcome;
    SettingsFileWriter::Faults faults;
    faults.renameFlags = exchange ? 0 : EINVAL; // a file system that cannot exchange (FUSE)
    SettingsFileWriter::setFaultsForTesting (faults);
    {
        const Watching watching (std::move (observer));
        outcome.done = operation == Operation::save ? store.savePreset ("ours", someCents)
                                                    : store.deletePreset (list, MicrotuningPresets::numBuiltIns + 1);
    }
    SettingsFileWriter::setFaultsForTesting ({});
    SettingsFileLock::injectFolderReadFailureForTesting (scene.folder, 0);
    if (! outcome.done)
        outcome.said = MicrotuningPresetMessages::explain (store.getLastFailure());
    outcome.unknown = store.getLastFailure().problem == MicrotuningPresets::Problem::notKnownSaved;
    return outcome;
}

// How many calls of the folder an undisturbed change makes.
int callsOf (Operation operation, bool lockFileOnly, bool exchange)
{
    Scene scene;
    int calls = 0;
    const bool list = std::getenv ("MELVANE_LIST_CALLS") != nullptr;
    EXPECT_TRUE (run (scene, operation, lockFileOnly, [&] (const FolderCalls::Seen& seen)
    {
        if (list)
            std::cout << calls << ": " << FolderCalls::nameOf (seen.call) << (seen.after ? " after " : " before ")
                      << (seen.name != nullptr ? seen.name : "(open file)") << std::endl;
        ++calls;
    }, exchange).done);
    return calls;
}

// Runs the operation in a child process that the adversary ends at the
// point given; the parent then reads the file as the next host would.
void runKilled (const Scene& scene, Operation operation, bool lockFileOnly, int point, bool exchange)
{
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        Adversary adversary (scene.places, { Act::kill, Place::settings }, point);
        run (scene, operation, lockFileOnly, [&] (const FolderCalls::Seen& call) { adversary.seen (call); }, exchange);
        ::_exit (0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    const auto names = presetsIn (scene.file);
    ASSERT_TRUE (names.has_value()) << "the next host reads the file";
    EXPECT_TRUE (names->contains ("kept")) << names->joinIntoString ("|");
    if (operation == Operation::save)
        EXPECT_TRUE (names->contains ("doomed"));
    // The next save goes through.
    auto settings = scene.open();
    EXPECT_TRUE (MicrotuningPresets (settings.get()).savePreset ("next", someCents));
}
} // namespace

// The modes: either change, holding the folder lock or the lock file alone
// (a folder the user may not read), on a file system that exchanges files
// and on one that cannot (FUSE), where the new file goes in by a plain
// rename right after the last check. There, another program's file put in
// place between that check and the rename (the call's "before") is
// replaced: the one window no check closes, which README names. Each row
// of that window is expected to lose the other program's change, and no
// other row may.
TEST (SettingsFolderAdversary, EveryChangeReportedDoneIsKeptWhateverAnotherProgramDoesAtAnyCall)
{
    const SecondSaversGiveUpAtOnce quick;
    struct Mode
    {
        Operation operation;
        bool lockFileOnly, exchange;
    };
    const Mode modes[] { { Operation::save, false, true },  { Operation::remove, false, true },
                         { Operation::save, true, true },   { Operation::remove, true, true },
                         { Operation::save, false, false } };
    int cases = 0;
    for (const auto& mode : modes)
    {
        const auto operation = mode.operation;
        const bool lockFileOnly = mode.lockFileOnly;
        const int calls = callsOf (operation, lockFileOnly, mode.exchange);
        ASSERT_GT (calls, 10);
        for (int point = 0; point < calls; ++point)
            for (const auto& c : catalogue())
            {
                // The lock file alone changes what the lock file's acts and
                // the second savers meet; without exchange, what another
                // program does to the settings file.
                if (lockFileOnly && c.place != Place::lock && c.act != Act::saverWithLockFileOnly
                    && c.act != Act::saverWithFolderLock && c.act != Act::kill && c.act != Act::renameOver)
                    continue;
                if (! mode.exchange && c.place != Place::settings)
                    continue;
                SCOPED_TRACE (juce::String (operation == Operation::save ? "save" : "delete")
                              + (lockFileOnly ? " (lock file only)" : "") + (mode.exchange ? "" : " (no exchange)")
                              + ": " + nameOf (c.act) + " " + nameOf (c.place) + " at call " + juce::String (point)
                              + " of " + juce::String (calls));
                Scene scene;
                ++cases;
                if (c.act == Act::kill)
                {
                    runKilled (scene, operation, lockFileOnly, point, mode.exchange);
                    if (::testing::Test::HasFailure())
                        return;
                    continue;
                }

                Adversary adversary (scene.places, c, point);
                const auto outcome = run (scene, operation, lockFileOnly,
                                          [&] (const FolderCalls::Seen& call) { adversary.seen (call); }, mode.exchange);
                const auto names = presetsIn (scene.file);
                const auto list = names ? names->joinIntoString ("|") : juce::String ("(unreadable)");
                SCOPED_TRACE ("presets: " + list + (outcome.done ? ", reported done" : ", refused: " + outcome.said));
                const bool inTheWindow = ! mode.exchange && adversary.actedRightBeforeRename();

                // Another program that takes the file away after the save
                // ended takes the save with it.
                const bool takenAfterwards = takesTheFileAway (c) && ! isRegularFile (scene.file);
                if (outcome.done && ! takenAfterwards)
                {
                    ASSERT_TRUE (names.has_value());
                    if (operation == Operation::save)
                        EXPECT_TRUE (names->contains ("ours"));
                    else
                        EXPECT_FALSE (names->contains ("doomed"));
                }
                if (! outcome.done)
                    EXPECT_TRUE (outcome.said.isNotEmpty()) << "a refusal says why";
                if (! takesTheFileAway (c))
                {
                    ASSERT_TRUE (names.has_value()) << "the user's file is readable";
                    EXPECT_TRUE (names->contains ("kept"));
                    // (Another program's version made from the file as the
                    // deletion left it holds no "doomed" either.)
                    if (operation == Operation::save
                        || (! outcome.done && ! outcome.unknown && ! makesItsVersion (c)))
                        EXPECT_TRUE (names->contains ("doomed"));
                }
                if (adversary.theirsWritten)
                    EXPECT_EQ (names && names->contains ("theirs"), ! inTheWindow)
                        << (inTheWindow ? "the window of a plain rename" : "the other program's change is kept");
                if (adversary.secondSaved)
                    EXPECT_EQ (names && names->contains ("second"), ! inTheWindow)
                        << (inTheWindow ? "the window of a plain rename" : "the second saver's change is kept");
                EXPECT_TRUE (bytesOf (scene.outside) == scene.outsideBytes) << "nothing outside the folder changed";
                if (::testing::Test::HasFailure())
                    return;
            }
    }
    std::cout << "[ adversary ] " << cases << " cases" << std::endl;
}

namespace
{
// The move from the old place: a settings file holding two presets at the
// old place, nothing at the new one.
struct MoveScene
{
    MoveScene() { prepare(); }

    void prepare()
    {
        ASSERT_TRUE (outside.replaceWithText ("not the plug-in's"));
        outsideBytes = bytesOf (outside);
        ASSERT_TRUE (old.getParentDirectory().createDirectory());
        auto values = withPreset (withPreset ({}, "kept"), "doomed");
        const auto bytes = SettingsFileWriter::encode (values, juce::PropertiesFile::storeAsCompressedBinary);
        ASSERT_TRUE (old.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    testsupport::TemporaryHome home;
    juce::PropertiesFile::Options oldOptions { getSettingsOptions (false) }, newOptions { getSettingsOptions (true) };
    juce::File old { oldOptions.getDefaultFile() };
    juce::File file { newOptions.getDefaultFile() };
    juce::File outside { home.folder.getChildFile ("outside.txt") };
    juce::MemoryBlock outsideBytes;
    Places places { file, file.getParentDirectory(), SettingsFileLock::getLockFile (file), old,
                    file.getFileName() + ".moving-", outside };
};

// What the move meets at each place.
std::vector<Case> moveCatalogue()
{
    std::vector<Case> cases;
    for (const auto act : { Act::renameOver, Act::remove, Act::writeInPlace, Act::makeAgain, Act::pipe, Act::folder, Act::link })
        cases.push_back ({ act, Place::old });
    for (const auto place : { Place::settings, Place::temporary, Place::lock })
        for (const auto act : { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link })
            cases.push_back ({ act, place });
    cases.push_back ({ Act::saverWithFolderLock, Place::settings });
    cases.push_back ({ Act::kill, Place::old });
    return cases;
}

// Moves the file as a host does when it loads the plug-in; whether it moved.
bool runMove (const MoveScene& scene, bool copying, std::function<void (const FolderCalls::Seen&)> observer)
{
    injectMoveFailuresForTesting ({ copying ? EXDEV : 0, 0, 0 });
    SettingsFile holder;
    {
        const Watching watching (std::move (observer));
        holder.moveAndUse (scene.oldOptions, scene.newOptions);
    }
    injectMoveFailuresForTesting ({});
    const auto& move = holder.getMove();
    if (move.isLeftAtOldPlace())
        EXPECT_TRUE (move.describe().isNotEmpty()) << "a move left undone says why";
    return move.outcome == SettingsFileMove::Outcome::moved || move.outcome == SettingsFileMove::Outcome::copied;
}

// The user presets the next host shows (after its own move), nullopt when
// none can be read.
std::optional<juce::StringArray> presetsShownNext (const MoveScene& scene)
{
    SettingsFile holder;
    holder.moveAndUse (scene.oldOptions, scene.newOptions);
    MicrotuningPresets store (holder);
    return userPresetsOf (store);
}

bool holdsAll (const std::optional<juce::StringArray>& names, std::initializer_list<const char*> wanted)
{
    if (! names)
        return false;
    for (const auto* name : wanted)
        if (! names->contains (name))
            return false;
    return true;
}
} // namespace

// The move from the old place, by renaming and by copying (another file
// system), with another program acting at each of its calls: the presets
// of the old place are shown by the next host, or are still whole at the
// old place (where something else was put at the new one first); a kill at
// any call leaves them shown to the next host.
TEST (SettingsFolderAdversary, TheMoveNeverHidesOrLosesThePresetsWhateverAnotherProgramDoesAtAnyCall)
{
    const SecondSaversGiveUpAtOnce quick;
    int cases = 0;
    for (const bool copying : { false, true })
    {
        int calls = 0;
        {
            MoveScene scene;
            EXPECT_TRUE (runMove (scene, copying, [&] (const FolderCalls::Seen&) { ++calls; }));
            EXPECT_TRUE (holdsAll (presetsShownNext (scene), { "kept", "doomed" }));
        }
        ASSERT_GT (calls, 10);
        for (int point = 0; point < calls; ++point)
            for (const auto& c : moveCatalogue())
            {
                SCOPED_TRACE (juce::String (copying ? "move by copying" : "move") + ": " + nameOf (c.act) + " "
                              + nameOf (c.place) + " at call " + juce::String (point) + " of " + juce::String (calls));
                MoveScene scene;
                ++cases;
                if (c.act == Act::kill)
                {
                    const pid_t child = ::fork();
                    ASSERT_GE (child, 0);
                    if (child == 0)
                    {
                        Adversary adversary (scene.places, c, point);
                        runMove (scene, copying, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
                        ::_exit (0);
                    }
                    int status = 0;
                    ASSERT_EQ (::waitpid (child, &status, 0), child);
                    ASSERT_TRUE (WIFEXITED (status));
                    const auto shown = presetsShownNext (scene);
                    EXPECT_TRUE (holdsAll (shown, { "kept", "doomed" }))
                        << (shown ? shown->joinIntoString ("|") : juce::String ("(none)"));
                    if (::testing::Test::HasFailure())
                        return;
                    continue;
                }

                Adversary adversary (scene.places, c, point);
                runMove (scene, copying, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
                const auto shown = presetsShownNext (scene);
                const auto atOldPlace = isRegularFile (scene.old) ? presetsIn (scene.old) : std::nullopt;
                SCOPED_TRACE ("shown: " + (shown ? shown->joinIntoString ("|") : juce::String ("(none)"))
                              + "; at the old place: "
                              + (atOldPlace ? atOldPlace->joinIntoString ("|") : juce::String ("(none)")));
                // Taking away the old file, or the settings file the move
                // put at the new place, takes the presets with it.
                const bool takesAFile = c.act == Act::remove || c.act == Act::pipe || c.act == Act::folder
                                        || c.act == Act::link || c.act == Act::takeName;
                const bool oldTakenAway = takesAFile
                                          && (c.place == Place::old
                                              || (c.place == Place::settings && adversary.replacedAFile));
                if (! oldTakenAway)
                    EXPECT_TRUE (holdsAll (shown, { "kept", "doomed" }) || holdsAll (atOldPlace, { "kept", "doomed" }))
                        << "the old place's presets are shown, or still whole there";
                if (adversary.theirsWritten && c.place == Place::old)
                    EXPECT_TRUE (holdsAll (shown, { "theirs" }) || holdsAll (atOldPlace, { "theirs" }))
                        << "the other program's change at the old place is kept";
                if (adversary.secondSaved)
                    EXPECT_TRUE (holdsAll (shown, { "second" })) << "the second saver's change is shown";
                EXPECT_TRUE (bytesOf (scene.outside) == scene.outsideBytes) << "nothing outside the folders changed";
                if (::testing::Test::HasFailure())
                    return;
            }
    }
    std::cout << "[ adversary ] " << cases << " cases of the move" << std::endl;
}
