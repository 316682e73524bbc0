// Another program acts on the settings folder at every system call that a
// save or a deletion of a preset, or the move of the settings file from its
// old place, makes there, one call at a time, right before it and right
// after it:
// - it renames its own version over a name, removes what is there, writes
//   its version into it in place (with or without putting the size and
//   modification time back, as a restore does; a whole version of
//   another length between the reads of the file), removes it and makes it
//   again with the old size and time, takes the name, puts a pipe, a folder
//   or a link there, or holds a lock on it (shared or exclusive), at the
//   settings file, the temporary file, the lock file and the old place;
// - it holds a POSIX record lock (in a process of its own) or an
//   open-file-description lock, shared or exclusive, on the settings file
//   or the lock file, or takes lockf on the settings file and writes its
//   version back through that descriptor at the end; where the file system
//   cannot exchange, it writes into the file in place where the times never
//   show it (FAT through FUSE);
// - a second saver saves there and then (one with the folder lock, one with
//   the lock file alone after removing it);
// - the process is killed there, and the next host reads the file;
// - for the move, another user's folder, pipe or file is put at the old
//   place right before the hard link, which refuses it (as root, and as a
//   user under protected hard links);
// - for the move, the old file removed and a pipe, a link to nothing or a
//   file of its own put there at once with the freed inode number (ext4),
//   root's for a host run as nobody; the old file removed and made again
//   (the same bytes) at the next call; a writer waiting on a pipe at the
//   old place while a host starts.
// A second host in a process of its own is also held at each of its own
// calls and let go at each call of the first, the lock file removed while
// it waits. Every case ends with a follow-up save. Whatever happens, every
// change reported done is in the file; what another program put at a name
// is kept (its file used, its change shown); nothing outside the folders
// changes; a lock held by another program makes a change wait once and be
// refused as "in use"; nothing hangs; the follow-up save goes through
// wherever the files are still files.
//
// The scenes run on a file system that never hands a freed inode number on
// (tmpfs) and on one that does, often to the very next file made (ext4):
// there, a file known by its number once its descriptor is closed can be
// another program's. Cases run side by side in worker processes.
//
// Each of these earlier faults, put back alone, makes this test fail:
// - the version read not held open once read (known only by its inode
//   number: no lock on it, its bytes unknown);
// - no lock on the version read (two hosts, the lock file removed while one
//   stands still, both replace it: the first's save is lost);
// - the version read removed after the exchange without looking at what
//   came out;
// - what came out of the exchange judged the version read by its size and
//   modification time, not by the bytes read (a restore's rewrite in place
//   is removed);
// - the file judged unchanged before the exchange without its change time;
// - a lock another program holds waited for at each try anew (12 s), and
//   called a change;
// - a try after another program changed the file making the change again
//   where the file holds it already (a preset saved twice);
// - the move putting back what it found at the settings name once its copy
//   was there (another program's file renamed to the move's temporary
//   name, removed at the next start);
// - a start that finishes a killed move removing the old file it set aside
//   without looking at its bytes again (another program's rewrite lost);
// - the move renaming the old name to the settings name where the hard link
//   was refused with EPERM, taken for a file system without links (a folder,
//   a pipe or another user's file put at the old place right before the
//   link is moved to the settings name, and every later save refused);
// - a start that finishes a killed move removing a file set aside only
//   where it holds the settings file's very bytes (a copy withdrawn because
//   the old file gained a preset stays in the new folder for ever);
// - the move comparing only the device and inode number of the old name,
//   opened after the look that decided (a pipe or a link to nothing put
//   there with the freed number is linked to the settings name and
//   reported moved; root's file, removed by a host run as nobody);
// - "no such file" for an old file the move looked at taken for nothing to
//   move (removed and made again: the host that moved shows no presets,
//   and its first save hides them for good);
// - a start that finishes a killed move opening the old place for reading
//   before looking at what it is (a writer waiting on a pipe there is let
//   go and dies of SIGPIPE with its data);
// - only flock locks seen (a POSIX or open-file-description lock on the
//   settings file or the lock file ignored: a change done under another
//   program's lock on the lock file, lockf's write-back lost in the
//   replaced file);
// - without exchange, the last check by size and times alone, not the
//   bytes (a write in place the times do not show is replaced).
// Added with the quiet re-read (another program's rewrite in place in two
// steps 50 ms apart, written then cut or cut then written; a pipe with a
// writer waiting on it at the settings name), each of these faults, put
// back alone, makes this test fail too:
// - a file seen to change read again only while the change's wait lasts
//   (a version of another length written in once, at a read of a change
//   whose wait went before its reading, refused as "kept writing");
// - the settings name opened for reading before looking at what it is (the
//   pipe's writer let go, killed by SIGPIPE);
// - a file read empty or torn taken as such without a quiet time (refused
//   as damaged; an empty file taken as empty, the save's preset written
//   alone and the user's presets lost).
// Added with the look again at a file found gone (another program moves
// the settings file away and, from a process of its own, links it back
// 50-150 ms later, never over anything), this fault, put back, makes the
// rows of that act fail: a change that finds gone the file it knew making
// a new one at once (the save's preset alone at the name, the other
// program's link refused, the user's presets gone).
// Added with the root start's read-only old folder and its look at whose
// files are left, each of these faults, put back alone, makes that test
// fail: a root host making the new folder as root where the user may not
// make it (its kill leaves the folder root's, a later root start moves
// the file into it and every save as the user is refused); the move's copy
// made as root and given away only after it is written.
#include "model/settings/MicrotuningPresets.h"

#include "editor/MicrotuningPresetMessages.h"
#include "model/settings/FolderCalls.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"
#include "model/settings/SettingsFileWriter.h"
#include "support/InChildProcess.h"
#include "support/OtherProgramsLock.h"
#include "support/UniqueTempFolder.h"
#include "support/WaitingClock.h"
#include "support/WaitingPipeWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel::melvane;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// The AddressSanitizer tree runs rows that take every path through the code
// (every act and every mode, each act at every fourth call in turn, fewer
// pairings of two hosts) on one file system; the release tree runs them all.
constexpr bool reduced = true;
#else
constexpr bool reduced = false;
#endif

constexpr std::array<float, 12> someCents { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 };

// The time a change may wait here (one wait), and what it may wait beyond
// it (a quiet look, a file system call that blocks; waits are counted by
// waitingNowMs, to which a busy machine adds nothing). The short wait holds
// on a busy machine (two cores under load, the sanitizer trees), where a
// change may spend all of it before it reads the file: a file seen to
// change is read again at least once, whatever is left of the wait. A row
// whose change must read the file again after a quiet time (a rewrite in
// place in two steps) waits rewriteWaitMs, which leaves the quiet time room
// however long the change took to get there.
constexpr int changeWaitMs = 100;
constexpr int rewriteWaitMs = 2500;
constexpr int shortQuietMs = 10;
constexpr double slackMs = 2500;

// ---------------------------------------------------------------------------
// Files and presets

// Files here are written in the framework's plain binary form, so that
// another program's version is exactly as long as the one it replaces: a
// rewrite that puts back the size and modification time then differs only
// in its bytes and its change time.
juce::PropertiesFile::Options plainOptions (bool newLocation = true)
{
    auto options = getSettingsOptions (newLocation);
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    return options;
}

// A preset every file starts with, which another program's version renames
// to one of the same length.
constexpr const char* filler = "filler-00000";
constexpr const char* theirs = "theirs-00000";

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

std::optional<juce::StringPairArray> valuesOf (const juce::File& file)
{
    const auto contents = SettingsFileScreen::read (file);
    if (! contents.isReadable())
        return std::nullopt;
    return contents.values;
}

using Names = std::optional<juce::StringArray>;

// The names of the user presets the store reads; none when it cannot.
Names userPresetsOf (MicrotuningPresets& store)
{
    const auto list = store.getPresets();
    if (store.getLastFailure().failed())
        return std::nullopt;
    juce::StringArray names;
    for (size_t i = MicrotuningPresets::numBuiltIns; i < list.size(); ++i)
        names.add (list[i].name);
    return names;
}

Names presetsIn (const juce::File& file)
{
    const auto values = valuesOf (file);
    if (! values)
        return std::nullopt;
    OpenedSettings settings (file, plainOptions(), *values);
    MicrotuningPresets store (&settings);
    return userPresetsOf (store);
}

int countOf (const Names& names, const char* name)
{
    if (! names)
        return 0;
    int n = 0;
    for (const auto& s : *names)
        n += s == name ? 1 : 0;
    return n;
}

bool holds (const Names& names, std::initializer_list<const char*> wanted)
{
    if (! names)
        return false;
    for (const auto* name : wanted)
        if (! names->contains (name))
            return false;
    return true;
}

juce::String listed (const Names& names)
{
    return names ? names->joinIntoString ("|") : juce::String ("(unreadable)");
}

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

juce::MemoryBlock plainBytes (const juce::StringPairArray& values)
{
    return SettingsFileWriter::encode (values, juce::PropertiesFile::storeAsBinary);
}

juce::MemoryBlock storedAtStart()
{
    return plainBytes (withPreset (withPreset (withPreset ({}, "kept"), "doomed"), filler));
}

// Another program's version of what is at file now: the filler renamed
// (the same length), or a preset of its own where there is no filler.
juce::MemoryBlock theirVersion (const juce::File& file)
{
    auto values = valuesOf (file).value_or (juce::StringPairArray());
    const auto text = values[MicrotuningPresets::settingsKey];
    if (text.contains (filler))
        values.set (MicrotuningPresets::settingsKey, text.replace (filler, theirs));
    else
        values = withPreset (values, theirs);
    return plainBytes (values);
}

// Another program's version that is longer: its version with one preset
// more.
juce::MemoryBlock longerVersion (const juce::File& file)
{
    const auto theirsNow = theirVersion (file);
    const auto values = SettingsFileScreen::readData (theirsNow.getData(), theirsNow.getSize()).values;
    return plainBytes (withPreset (values, "theirs-longer"));
}

// Another program's version that is shorter: the filler renamed to a
// shorter name (shortTheirs); none where there is no filler.
constexpr const char* shortTheirs = "theirs";

juce::MemoryBlock shorterVersion (const juce::File& file)
{
    auto values = valuesOf (file).value_or (juce::StringPairArray());
    const auto text = values[MicrotuningPresets::settingsKey];
    if (! text.contains (filler))
        return {};
    values.set (MicrotuningPresets::settingsKey, text.replace (filler, shortTheirs));
    return plainBytes (values);
}

bool isRegularFile (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

// Nothing, or a regular file.
bool isNothingOrAFile (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || S_ISREG (st.st_mode);
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }

using testsupport::waitingNowMs;

// ---------------------------------------------------------------------------
// The two kinds of file system

enum class Disk
{
    memory, // tmpfs: never hands a freed inode number on
    ext4    // hands it on, often to the very next file made
};

const char* nameOf (Disk disk) { return disk == Disk::memory ? "tmpfs" : "ext4"; }

constexpr long ext4Magic = 0xEF53;

bool isOn (const juce::File& folder, long type)
{
    struct statfs fs {};
    return ::statfs (folder.getFullPathName().toRawUTF8(), &fs) == 0 && (long) fs.f_type == type;
}

// Where the scenes of a kind of file system are made: ext4 where the
// system's temporary folder, or the folder this program is in, is on one.
juce::File baseOf (Disk disk)
{
    if (disk == Disk::memory)
    {
        const juce::File memory ("/dev/shm");
        if (memory.isDirectory() && memory.hasWriteAccess())
            return memory;
        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (isOn (temp, ext4Magic))
        return temp;
    const auto here = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    if (isOn (here, ext4Magic))
        return here;
    return temp;
}

juce::File freshFolder (Disk disk, const char* prefix)
{
    auto pattern = baseOf (disk).getChildFile (juce::String (prefix) + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
        return juce::File (juce::String (pattern.c_str()));
    return testsupport::createUniqueTempFolder (prefix);
}

// ---------------------------------------------------------------------------
// Running cases side by side

struct Failed
{
    long index;
    std::string what;
};

// Runs run (i) for every i below count in worker processes side by side;
// run says what went wrong (empty: nothing). What failed, by case.
std::vector<Failed> sideBySide (long count, const std::function<std::string (long)>& run)
{
    // (Run by hand, MELVANE_ADVERSARY_ROWS=first-last runs those cases only.)
    long first = 0, last = count - 1;
    if (const char* rows = std::getenv ("MELVANE_ADVERSARY_ROWS"))
        std::sscanf (rows, "%ld-%ld", &first, &last);
    const std::function<std::string (long)> chosen = [&] (long i)
    { return i >= first && i <= last ? run (i) : std::string(); };
    const long workers = std::max (1L, std::min<long> ({ 8L, (long) std::thread::hardware_concurrency(), count }));
    struct Worker
    {
        pid_t pid;
        int fd;
        std::string pending;
    };
    std::vector<Worker> running;
    std::vector<Failed> failed;
    for (long w = 0; w < workers; ++w)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return { { -1, "cannot make a pipe" } };
        const pid_t pid = ::fork();
        if (pid < 0)
            return { { -1, "cannot fork" } };
        if (pid == 0)
        {
            ::close (fds[0]);
            for (long i = w; i < count; i += workers)
            {
                auto what = chosen (i);
                if (what.empty())
                    continue;
                std::replace (what.begin(), what.end(), '\n', ' ');
                const auto line = std::to_string (i) + "\t" + what + "\n";
                for (size_t done = 0; done < line.size();)
                {
                    const auto n = ::write (fds[1], line.data() + done, line.size() - done);
                    if (n <= 0 && errno != EINTR)
                        ::_exit (3);
                    done += n > 0 ? (size_t) n : 0;
                }
            }
            ::_exit (0);
        }
        ::close (fds[1]);
        running.push_back ({ pid, fds[0], {} });
    }
    std::vector<pollfd> polled;
    for (const auto& w : running)
        polled.push_back ({ w.fd, POLLIN, 0 });
    for (size_t open = running.size(); open > 0;)
    {
        if (::poll (polled.data(), polled.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t w = 0; w < polled.size(); ++w)
        {
            if (polled[w].fd < 0 || polled[w].revents == 0)
                continue;
            char buffer[4096];
            const auto n = ::read (polled[w].fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ::close (polled[w].fd);
                polled[w].fd = -1;
                --open;
                continue;
            }
            auto& pending = running[w].pending;
            pending.append (buffer, (size_t) n);
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto line = pending.substr (0, end);
                pending.erase (0, end + 1);
                const auto tab = line.find ('\t');
                failed.push_back ({ std::stol (line.substr (0, tab)), line.substr (tab + 1) });
            }
        }
    }
    for (const auto& w : running)
    {
        int status = 0;
        while (::waitpid (w.pid, &status, 0) < 0 && errno == EINTR) {}
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            failed.push_back ({ -1, "a worker ended with status " + std::to_string (status) });
    }
    std::sort (failed.begin(), failed.end(), [] (const Failed& a, const Failed& b) { return a.index < b.index; });
    return failed;
}

// Reports what failed (the first few in full) as test failures.
void report (const std::vector<Failed>& failed, long cases, const char* what)
{
    std::cout << "[ adversary ] " << cases << " cases: " << what << std::endl;
    for (size_t i = 0; i < failed.size() && i < 12; ++i)
        ADD_FAILURE() << "case " << failed[i].index << ": " << failed[i].what;
    if (failed.size() > 12)
        ADD_FAILURE() << failed.size() << " cases failed in all";
}

// What one case found wrong.
struct Problems
{
    void need (bool ok, const juce::String& what)
    {
        if (! ok)
            text += (text.isEmpty() ? "" : "; ") + what;
    }
    juce::String text;
};

// ---------------------------------------------------------------------------
// What another program does

enum class Act
{
    renameOver,          // renames its version (what is there now, changed) over it
    remove,              // removes it
    writeInPlace,        // writes its version into it
    rewriteKeepingTimes, // writes its version into it and puts the size and modification time back (a restore)
    rewriteOtherLength,  // writes a whole version of another length into it (one preset more)
    makeAgain,           // removes it and makes its version there with the old size and modification time
    takeName,            // removes what is there and makes its own file at the name
    pipe,                // removes what is there and puts a pipe there
    folder,              // ... a folder
    link,                // ... a symbolic link to a file outside the settings folders
    lockShared,          // holds a shared lock on it (a backup tool) to the end of the case
    lockExclusive,       // holds an exclusive lock on it
    saverWithFolderLock,   // a second saver saves (one that locks the folder and the lock file)
    saverWithLockFileOnly, // a second saver that can lock only the lock file, after removing the lock file
    kill,                // the process ends there
    // What another user may put at the old place that the move's hard link
    // refuses with EPERM (never because the file system has no links):
    othersFolder,        // removes what is there and makes a folder, with a file of its own in it
    othersPipe,          // renames a pipe of another user's over it (root's, put there for a host run as a user)
    othersFile,          // renames another user's file over it (its version of the settings)
    // The move judged by what the old file holds, never by its inode number,
    // and a file it looked at never taken for gone: removes the old file and
    // at once makes in its place, with the freed inode number where the file
    // system hands it on (root's, for a host run as nobody) ...
    pipeOnFreedNumber,  // ... a pipe
    linkOnFreedNumber,  // ... a symbolic link to nothing
    fileOnFreedNumber,  // ... its own file holding its version
    removeAndMakeAgain, // removes it, and makes it again (the same bytes) at the move's next call
    // Record locks, which flock does not see (a POSIX one held by a process
    // of its own), and a file system whose times do not show a write:
    posixShared,         // holds a shared POSIX record lock on it
    posixExclusive,      // holds an exclusive POSIX record lock on it
    ofdShared,           // holds a shared open-file-description lock on it
    ofdExclusive,        // holds an exclusive open-file-description lock on it
    lockfWriteBack,      // takes lockf, reads, and writes its version back through its locked descriptor at the end
    rewriteHiddenTimes,  // writes its version into it, which the file's times never show (FAT through FUSE)
    // A rewrite in place in two whole steps 50 ms apart (the second taken
    // by another thread while the change goes on), and a pipe a writer
    // waits on: what a reading must read again after a quiet time, or
    // never open.
    writeThenCut,        // writes a shorter version over it, and cuts it to length 50 ms later (rsync --inplace)
    cutThenWrite,        // cuts it to nothing, and writes its version through the same descriptor 50 ms later (cp)
    pipeWithWriter,      // removes what is there and puts a pipe there, a writer waiting on it (echo data > pipe)
    // A file moved away and made again a moment later by a program that
    // gives up where the name is taken (a hard link, mv -n, a careful sync
    // tool): what a save must not take for a file removed for good.
    moveAwayAndBack      // moves it away, and a process of its own links it back 50-150 ms later, never over anything
};

// The record locks, taken in turn.
constexpr Act recordLockActs[] { Act::posixShared, Act::posixExclusive, Act::ofdShared, Act::ofdExclusive };

enum class Place
{
    settings,
    temporary,
    lock,
    old // the move's old place
};

const char* nameOf (Act act)
{
    switch (act)
    {
        case Act::renameOver: return "renames its version over";
        case Act::remove: return "removes";
        case Act::writeInPlace: return "writes in place into";
        case Act::rewriteKeepingTimes: return "rewrites, putting size and times back,";
        case Act::rewriteOtherLength: return "writes a version of another length in place into";
        case Act::makeAgain: return "removes and makes again, with the old size and times,";
        case Act::takeName: return "takes the name of";
        case Act::pipe: return "puts a pipe at";
        case Act::folder: return "puts a folder at";
        case Act::link: return "puts a link at";
        case Act::lockShared: return "holds a shared lock on";
        case Act::lockExclusive: return "holds an exclusive lock on";
        case Act::saverWithFolderLock: return "a saver with the folder lock saves beside";
        case Act::saverWithLockFileOnly: return "a saver with the lock file alone saves beside";
        case Act::kill: return "kill at";
        case Act::othersFolder: return "puts a folder with a file of its own at";
        case Act::othersPipe: return "renames another user's pipe over";
        case Act::othersFile: return "renames another user's file over";
        case Act::pipeOnFreedNumber: return "puts a pipe with the freed number at";
        case Act::linkOnFreedNumber: return "puts a link to nothing with the freed number at";
        case Act::fileOnFreedNumber: return "puts its own file with the freed number at";
        case Act::removeAndMakeAgain: return "removes now and makes again at the next call";
        case Act::posixShared: return "holds a shared POSIX record lock on";
        case Act::posixExclusive: return "holds an exclusive POSIX record lock on";
        case Act::ofdShared: return "holds a shared open-file-description lock on";
        case Act::ofdExclusive: return "holds an exclusive open-file-description lock on";
        case Act::lockfWriteBack: return "takes lockf, reads and writes back through it into";
        case Act::rewriteHiddenTimes: return "writes in place, unseen by the times, into";
        case Act::writeThenCut: return "writes a shorter version and cuts it to length 50 ms later in";
        case Act::cutThenWrite: return "cuts and writes its version 50 ms later in";
        case Act::pipeWithWriter: return "puts a pipe with a waiting writer at";
        case Act::moveAwayAndBack: return "moves away, and links back 50-150 ms later without replacing,";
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

bool isLock (Act act)
{
    return act == Act::lockShared || act == Act::lockExclusive || act == Act::posixShared || act == Act::posixExclusive
           || act == Act::ofdShared || act == Act::ofdExclusive || act == Act::lockfWriteBack;
}

// Whether the act takes away what is at the name (the presets in it go by
// the other program's own doing).
bool takesAway (Act act)
{
    return act == Act::remove || act == Act::pipe || act == Act::folder || act == Act::link || act == Act::takeName
           || act == Act::pipeOnFreedNumber || act == Act::linkOnFreedNumber || act == Act::fileOnFreedNumber
           || act == Act::pipeWithWriter;
}

// Whether the act puts a file at the old place with the freed number.
bool onFreedNumber (Act act)
{
    return act == Act::pipeOnFreedNumber || act == Act::linkOnFreedNumber || act == Act::fileOnFreedNumber;
}

// Whether the act puts the other program's version together from what the
// file holds at that moment (which may be this change's new file already).
bool makesItsVersion (const Case& c)
{
    return c.act == Act::renameOver || c.act == Act::writeInPlace || c.act == Act::rewriteKeepingTimes
           || c.act == Act::rewriteOtherLength || c.act == Act::lockfWriteBack || c.act == Act::rewriteHiddenTimes
           || c.act == Act::rewriteOtherLength || c.act == Act::writeThenCut || c.act == Act::cutThenWrite
           || c.act == Act::makeAgain || (c.act == Act::takeName && c.place == Place::temporary)
           || c.act == Act::saverWithFolderLock || c.act == Act::saverWithLockFileOnly;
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
            const auto options = plainOptions();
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

// The names another program acts at.
struct Places
{
    juce::File file;              // the settings file
    juce::File folder;            // its folder
    juce::File lockFile;
    juce::File old;               // the move's old place
    juce::String temporaryPrefix; // what a write's or a move's temporary name starts with
    juce::File outside;           // a file outside the settings folders

    // Another user's pipe or file, made ready beside the old place.
    juce::File others (bool pipe) const { return old.getSiblingFile (pipe ? "others-pipe" : "others-file"); }
};

// What the other program does, at the point it was given, once.
struct Adversary
{
    Adversary (const Places& p, Case c, int at) : scene (p), what (c), point (at) {}
    ~Adversary()
    {
        letGo();
    }
    Adversary (const Adversary&) = delete;
    Adversary& operator= (const Adversary&) = delete;

    // The name the act is at: the temporary one is the one a write or a
    // move made last (earlier versions' fixed name before it made one).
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
        if (acted && ! madeAgain && what.act == Act::removeAndMakeAgain)
            makeAgainNow();
        if ((call.call == FolderCalls::Call::makeFolder || call.call == FolderCalls::Call::open) && ! call.after
            && call.name != nullptr && juce::String (call.name).startsWith (scene.temporaryPrefix))
            temporaryName = call.name;
        seenCalls.push_back ({ call.call, call.after });
        seenNames.push_back ({ call.name != nullptr ? call.name : "", call.other != nullptr ? call.other : "" });
        if (atFirst)
        {
            if (! acted && ! call.after && call.call == *atFirst)
            {
                acted = true;
                act();
            }
            return;
        }
        if (count++ != point)
            return;
        acted = true;
        act();
    }

    void act()
    {
        const auto at = target();
        actedAt = at;
        recordLockSeenBefore = std::any_of (seenCalls.begin(), seenCalls.end(), [] (const auto& call)
                                            { return call.first == FolderCalls::Call::recordLock && call.second; });
        // (A link at the new place is the moved settings file of a link.)
        replacedAFile = isRegularFile (at) || at.isSymbolicLink();
        const auto* path = at.getFullPathName().toRawUTF8();
        const auto clear = [&]
        {
            if (at.isDirectory() && ! at.isSymbolicLink())
                at.deleteRecursively();
            else
                ::unlink (path);
        };
        // Another program's version, of the same length where it can be.
        const auto version = [&] { return theirVersion (what.place == Place::temporary ? scene.file : at); };
        const auto writeAt = [&] (int fd, const juce::MemoryBlock& bytes)
        {
            return ::pwrite (fd, bytes.getData(), bytes.getSize(), 0) == (ssize_t) bytes.getSize()
                   && ::ftruncate (fd, (off_t) bytes.getSize()) == 0;
        };
        struct stat st {};
        const bool regular = ::lstat (path, &st) == 0 && S_ISREG (st.st_mode);
        switch (what.act)
        {
            case Act::renameOver:
            {
                const auto bytes = version();
                const auto copy = at.getSiblingFile ("sync-tool.tmp");
                copy.replaceWithData (bytes.getData(), bytes.getSize());
                theirsWritten = ::rename (copy.getFullPathName().toRawUTF8(), path) == 0;
                break;
            }
            case Act::remove: clear(); break;
            case Act::writeInPlace:
            case Act::rewriteKeepingTimes:
            case Act::rewriteOtherLength:
            {
                if (! regular)
                    break;
                const auto bytes = what.act == Act::rewriteOtherLength ? longerVersion (at) : version();
                const int fd = ::open (path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    break;
                theirsWritten = writeAt (fd, bytes);
                if (what.act == Act::rewriteKeepingTimes)
                {
                    const timespec times[2] = { st.st_atim, st.st_mtim };
                    ::futimens (fd, times);
                }
                ::close (fd);
                break;
            }
            case Act::makeAgain:
            {
                if (! regular)
                    break;
                const auto bytes = version();
                ::unlink (path);
                const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
                if (fd < 0)
                    break;
                theirsWritten = writeAt (fd, bytes);
                const timespec times[2] = { st.st_atim, st.st_mtim };
                ::futimens (fd, times);
                ::close (fd);
                break;
            }
            case Act::takeName:
            {
                const auto bytes = what.place == Place::lock ? juce::MemoryBlock() : version();
                clear();
                const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0)
                {
                    const bool written = writeAt (fd, bytes);
                    theirsWritten = written && (what.place == Place::settings || what.place == Place::old);
                    ::close (fd);
                }
                break;
            }
            case Act::pipe: clear(); ::mkfifo (path, 0600); break;
            case Act::folder: clear(); ::mkdir (path, 0700); break;
            case Act::link: clear(); ::symlink (scene.outside.getFullPathName().toRawUTF8(), path); break;
            case Act::lockShared:
            case Act::lockExclusive:
            {
                if (! regular)
                    break;
                const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    break;
                if (::flock (fd, (what.act == Act::lockShared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0)
                {
                    heldLock = fd;
                    lockHeld = true;
                }
                else
                    ::close (fd);
                break;
            }
            case Act::saverWithFolderLock: secondSaved = saveAsSecondSaver (scene.file, true); break;
            case Act::saverWithLockFileOnly:
                ::unlink (scene.lockFile.getFullPathName().toRawUTF8());
                secondSaved = saveAsSecondSaver (scene.file, false);
                break;
            case Act::kill: ::_exit (0);
            case Act::othersFolder:
                clear();
                ::mkdir (path, 0700);
                at.getChildFile ("its own").replaceWithText ("theirs");
                break;
            case Act::othersPipe:
            case Act::othersFile:
                ::rename (scene.others (what.act == Act::othersPipe).getFullPathName().toRawUTF8(), path);
                break;
            case Act::pipeOnFreedNumber:
            case Act::linkOnFreedNumber:
            case Act::fileOnFreedNumber:
            {
                if (! regular)
                    break;
                const auto bytes = version();
                // (Root's, for a host run as nobody that may become root
                // again for it.)
                uid_t real = 0, effective = 0, saved = 0;
                ::getresuid (&real, &effective, &saved);
                const bool becomeRoot = effective != 0 && saved == 0 && ::seteuid (0) == 0;
                ::unlink (path);
                for (int attempt = 0; attempt < 8; ++attempt)
                {
                    if (attempt > 0)
                        ::unlink (path);
                    int made = -1;
                    if (what.act == Act::pipeOnFreedNumber)
                        made = ::mkfifo (path, 0600);
                    else if (what.act == Act::linkOnFreedNumber)
                        made = ::symlink ("nowhere/Melvane.settings", path);
                    else if (const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0)
                    {
                        made = writeAt (fd, bytes) ? 0 : -1;
                        ::close (fd);
                    }
                    struct stat now {};
                    if (made != 0 || ::lstat (path, &now) != 0)
                        break;
                    put = now;
                    if (now.st_ino == st.st_ino)
                        break;
                }
                theirsWritten = what.act == Act::fileOnFreedNumber && put.st_ino != 0;
                if (becomeRoot)
                    ::seteuid (effective);
                break;
            }
            case Act::removeAndMakeAgain:
                if (! regular)
                    break;
                removedBytes = bytesOf (at);
                removedMode = st.st_mode & 0777;
                ::unlink (path);
                madeAgain = false;
                return;
            case Act::posixShared:
            case Act::posixExclusive:
            case Act::ofdShared:
            case Act::ofdExclusive:
            case Act::lockfWriteBack:
            {
                if (! regular)
                    break;
                using testsupport::LockKind;
                const auto kind = what.act == Act::posixShared  ? LockKind::posixShared
                                  : what.act == Act::ofdShared  ? LockKind::ofdShared
                                  : what.act == Act::ofdExclusive ? LockKind::ofdExclusive
                                                                  : LockKind::posixExclusive;
                std::string writeBack;
                if (what.act == Act::lockfWriteBack)
                {
                    const auto bytes = version();
                    writeBack.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
                }
                recordLock = std::make_unique<testsupport::OtherProgramsLock> (path, kind, writeBack);
                lockHeld = recordLock->held;
                theirsWritten = lockHeld && ! writeBack.empty();
                break;
            }
            case Act::rewriteHiddenTimes:
            {
                if (! regular)
                    break;
                // From now on the file's status shows the times it had
                // before this write, as FAT through FUSE does.
                const auto inode = st.st_ino;
                const auto modified = st.st_mtim, changed = st.st_ctim;
                hidingTimes = true;
                FolderCalls::setStatusFilterForTesting ([=] (int, const char*, struct stat& info)
                {
                    if (info.st_ino == inode)
                    {
                        info.st_mtim = modified;
                        info.st_ctim = changed;
                    }
                });
                const auto bytes = version();
                const int fd = ::open (path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    break;
                theirsWritten = writeAt (fd, bytes);
                ::close (fd);
                break;
            }
            case Act::writeThenCut:
            case Act::cutThenWrite:
            {
                const bool writeFirst = what.act == Act::writeThenCut;
                const auto bytes = writeFirst ? shorterVersion (at) : version();
                if (! regular || bytes.isEmpty())
                    break;
                const int fd = ::open (path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    break;
                theirName = writeFirst ? shortTheirs : theirs;
                const auto write = [fd, bytes] { return ::pwrite (fd, bytes.getData(), bytes.getSize(), 0) == (ssize_t) bytes.getSize(); };
                const auto cut = [fd] (off_t size) { return ::ftruncate (fd, size) == 0; };
                if (! (writeFirst ? write() : cut (0)))
                {
                    ::close (fd);
                    break;
                }
                const auto firstDone = now();
                rewriter = std::thread ([this, fd, writeFirst, write, cut, size = (off_t) bytes.getSize(), firstDone]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    pausedMs = now() - firstDone;
                    theirsWritten = writeFirst ? cut (size) : write();
                    ::close (fd);
                });
                break;
            }
            case Act::pipeWithWriter:
                clear();
                if (::mkfifo (path, 0600) == 0)
                {
                    pipeWriter = std::make_unique<testsupport::WaitingPipeWriter> (at);
                    writerWaited = pipeWriter->isWaiting();
                }
                break;
            case Act::moveAwayAndBack:
                if (regular)
                    moveAwayAndBack (path);
                break;
        }
    }

    // Moves the file at path out of the folder, and has a process of its
    // own link it back (which fails where the name is taken) a moment
    // later; letGo() waits for it.
    void moveAwayAndBack (const char* path)
    {
        const auto aside = scene.outside.getSiblingFile ("moved-away").getFullPathName().toStdString();
        if (::rename (path, aside.c_str()) != 0)
            return;
        auto* paused = static_cast<double*> (::mmap (nullptr, sizeof (double), PROT_READ | PROT_WRITE,
                                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        const int delayMs = 50 + (point * 37) % 101;
        const auto movedAt = now();
        const std::string target (path);
        maker = ::fork();
        if (maker == 0)
        {
            const timespec delay { 0, delayMs * 1000000L };
            ::nanosleep (&delay, nullptr);
            const bool back = ::link (aside.c_str(), target.c_str()) == 0;
            // (Once the link was tried: a busy machine may stretch the
            // pause past the quiet time, what README leaves outside.)
            if (paused != MAP_FAILED)
                *paused = now() - movedAt;
            if (back)
                ::unlink (aside.c_str());
            ::_exit (back ? 0 : 1);
        }
        makerPause = paused;
        movedAway = maker > 0;
    }

    // removeAndMakeAgain: the file made again, its bytes as they were (at
    // the call after the one it was removed at, or once the move ended).
    void makeAgainNow()
    {
        if (madeAgain || removedBytes.getSize() == 0)
            return;
        madeAgain = true;
        const auto path = actedAt.getFullPathName().toStdString();
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, removedMode);
        if (fd < 0)
            return;
        ::write (fd, removedBytes.getData(), removedBytes.getSize());
        ::close (fd);
    }

    // Lets go of a lock it holds, and waits for the second step of its
    // rewrite.
    void letGo()
    {
        if (heldLock >= 0)
            ::close (heldLock);
        heldLock = -1;
        // (A program that writes back does it now, through its locked
        // descriptor.)
        if (recordLock != nullptr && ! recordLock->letGo())
            theirsWritten = false;
        recordLock.reset();
        if (hidingTimes)
            FolderCalls::setStatusFilterForTesting ({});
        hidingTimes = false;
        if (rewriter.joinable())
            rewriter.join();
        if (maker > 0)
        {
            int status = 0;
            while (::waitpid (maker, &status, 0) < 0 && errno == EINTR) {}
            madeBack = WIFEXITED (status) && WEXITSTATUS (status) == 0;
            if (makerPause != MAP_FAILED && makerPause != nullptr)
            {
                pausedMs = *makerPause;
                ::munmap (makerPause, sizeof (double));
            }
            makerPause = nullptr;
        }
        maker = -1;
    }

    // Whether it acted right before a rename: at its "before", or at the
    // "after" of the call before it (the same moment).
    bool actedRightBeforeRename() const
    {
        const auto isRenameBefore = [&] (size_t i)
        { return i < seenCalls.size() && seenCalls[i].first == FolderCalls::Call::rename && ! seenCalls[i].second; };
        return acted && (isRenameBefore ((size_t) point) || isRenameBefore ((size_t) point + 1));
    }

    // Whether it acted after the last read of the file's bytes right
    // before a rename: only looks at the status follow it (which, where
    // the times hide a write, show nothing).
    bool actedAfterLastReadBeforeRename() const
    {
        if (! acted || atFirst)
            return false;
        for (size_t i = (size_t) point; i < seenCalls.size(); ++i)
        {
            const auto [call, after] = seenCalls[i];
            if (call == FolderCalls::Call::rename && ! after)
                return true;
            if (i == (size_t) point && after)
                continue; // made before the act
            if (call != FolderCalls::Call::status)
                return false; // a read, or any other step, made after the act
        }
        return false;
    }

    // Whether it acted after the last look at name and before a plain
    // rename onto it (the only rename onto it where renames that never
    // replace are refused before they are made).
    bool actedBeforePlainRenameOnto (const juce::String& name) const
    {
        if (! acted || atFirst)
            return false;
        const auto target = name.toStdString();
        for (size_t i = (size_t) point; i < seenCalls.size(); ++i)
        {
            if (seenCalls[i].first == FolderCalls::Call::rename && ! seenCalls[i].second && seenNames[i].second == target)
                return true;
            if (seenCalls[i].first == FolderCalls::Call::status && ! seenCalls[i].second && seenNames[i].first == target)
                return false; // looked at again after the act
        }
        return false;
    }

    const Places& scene;
    Case what;
    int point;
    std::optional<FolderCalls::Call> atFirst; // set: it acts right before the first call of this kind instead
    int count = 0;
    std::vector<std::pair<FolderCalls::Call, bool>> seenCalls;
    std::vector<std::pair<std::string, std::string>> seenNames; // each call's name, and its second name
    bool acted = false;
    bool theirsWritten = false;
    bool replacedAFile = false; // a regular file (or a link) was at the name it acted at
    juce::File actedAt;
    bool secondSaved = false;
    bool lockHeld = false;
    int heldLock = -1;
    juce::String temporaryName;
    struct stat put {};               // what it put with the freed number (st_ino 0: nothing)
    juce::MemoryBlock removedBytes;   // removeAndMakeAgain: the file removed
    mode_t removedMode = 0600;
    bool madeAgain = true;
    std::unique_ptr<testsupport::OtherProgramsLock> recordLock;
    bool recordLockSeenBefore = false; // the change had made a record-lock call before the act
    bool hidingTimes = false;
    // The two-step rewrite: the name of its preset, its second step, and
    // the pause it really made between its steps (longer on a busy machine).
    const char* theirName = theirs;
    std::thread rewriter;
    std::atomic<double> pausedMs { 0 };
    // The pipe's writer, and whether it was waiting before the call.
    std::unique_ptr<testsupport::WaitingPipeWriter> pipeWriter;
    bool writerWaited = false;
    // moveAwayAndBack: the process that links the file back, the pause it
    // made up to its link's end (shared with it), whether it moved the file
    // away and whether the link back went through.
    pid_t maker = -1;
    double* makerPause = nullptr;
    bool movedAway = false, madeBack = false;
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

// A change waits changeWaitMs here while it lives, and a file read empty
// or refused for its content (a link to the file outside, read through) is
// read again after shortQuietMs: nothing here rewrites a file in two steps
// but the rows that take the real quiet time (waitOf).
struct ShortWaits
{
    explicit ShortWaits (int ms = changeWaitMs)
    {
        SettingsFileLock::setChangeWaitForTesting (ms);
        SettingsFileScreen::setQuietTimeForTesting (shortQuietMs);
    }
    ~ShortWaits()
    {
        SettingsFileLock::setChangeWaitForTesting (SettingsFileLock::defaultTimeoutMs);
        SettingsFileScreen::setQuietTimeForTesting (SettingsFileScreen::quietTimeMs);
    }
};

// Counts the calls an observer is told of.
// (kinds, when given, gets the kind of each call.)
int countCalls (const std::function<void (std::function<void (const FolderCalls::Seen&)>)>& run,
                std::vector<FolderCalls::Call>* kinds = nullptr)
{
    int calls = 0;
    const bool list = std::getenv ("MELVANE_LIST_CALLS") != nullptr;
    run ([&] (const FolderCalls::Seen& seen)
    {
        if (kinds != nullptr)
            kinds->push_back (seen.call);
        if (list)
            std::cout << calls << ": " << FolderCalls::nameOf (seen.call) << (seen.after ? " after " : " before ")
                      << (seen.name != nullptr ? seen.name : "(open file)") << std::endl;
        ++calls;
    });
    return calls;
}

// ---------------------------------------------------------------------------
// A save or a deletion

// A fresh settings folder holding "kept", "doomed" and the filler.
struct Scene
{
    explicit Scene (Disk disk) : root (freshFolder (disk, "melvane-adversary")) { prepare(); }
    ~Scene() { root.deleteRecursively(); }
    Scene (const Scene&) = delete;
    Scene& operator= (const Scene&) = delete;

    void prepare()
    {
        folder.createDirectory();
        outside.replaceWithText ("not the plug-in's");
        static const auto stored = storedAtStart();
        file.replaceWithData (stored.getData(), stored.getSize());
        outsideBytes = bytesOf (outside);
    }

    // (Read by the store through the screen: the framework never opens
    // what may be a pipe by now.)
    std::unique_ptr<juce::PropertiesFile> open() const
    {
        return std::make_unique<OpenedSettings> (file, plainOptions(), juce::StringPairArray());
    }

    juce::File root;
    juce::File folder { root.getChildFile ("Melvane") };
    juce::File file { folder.getChildFile ("Melvane.settings") };
    juce::File lockFile { SettingsFileLock::getLockFile (file) };
    juce::File outside { root.getChildFile ("outside.txt") };
    juce::MemoryBlock outsideBytes;
    Places places { file, folder, lockFile, {}, SettingsFileWriter::getTemporaryFile (file).getFileName() + "-", outside };
};

enum class Operation
{
    save,
    remove
};

struct Mode
{
    Operation operation;
    bool lockFileOnly; // the folder cannot be locked (a folder the user may not read): the lock file alone, and
                       // the folder cannot be listed (what a killed write left is found by name)
    bool exchange;     // the file system exchanges files (else: a plain rename after the last check)
    Disk disk;

    juce::String describe() const
    {
        return juce::String (operation == Operation::save ? "save" : "delete") + (lockFileOnly ? " (lock file only)" : "")
               + (exchange ? "" : " (no exchange)") + " on " + nameOf (disk);
    }
};

struct Outcome
{
    SettingsFileScreen::Verdict verdict = SettingsFileScreen::Verdict::accepted; // the file's, when refused
    bool done = false;
    bool unknown = false; // not known to be saved: it may be in the file or not
    MicrotuningPresets::Problem problem = MicrotuningPresets::Problem::none;
    juce::String said;
    double took = 0; // ms spent waiting (waitingNowMs)
};

// Saves the preset "ours", or deletes "doomed", through the store, with the
// observer watching the folder's calls from the start of the change.
Outcome run (const Scene& scene, const Mode& mode, std::function<void (const FolderCalls::Seen&)> observer)
{
    auto settings = scene.open();
    MicrotuningPresets store (settings.get());
    const auto list = store.getPresets();
    // (A folder the user may not read, which it may not list either.)
    SettingsFileLock::injectFolderReadFailureForTesting (scene.folder, mode.lockFileOnly ? EACCES : 0);
    FolderCalls::refuseListingForTesting (scene.folder.getFullPathName().toStdString(), mode.lockFileOnly ? EACCES : 0);
    SettingsFileWriter::Faults faults;
    faults.renameFlags = mode.exchange ? 0 : EINVAL; // a file system that cannot exchange (FUSE)
    SettingsFileWriter::setFaultsForTesting (faults);
    Outcome outcome;
    {
        const auto start = waitingNowMs();
        const Watching watching (std::move (observer));
        outcome.done = mode.operation == Operation::save ? store.savePreset ("ours", someCents)
                                                         : store.deletePreset (list, MicrotuningPresets::numBuiltIns + 1);
        outcome.took = waitingNowMs() - start;
    }
    SettingsFileWriter::setFaultsForTesting ({});
    SettingsFileLock::injectFolderReadFailureForTesting (scene.folder, 0);
    FolderCalls::refuseListingForTesting ({}, 0);
    outcome.problem = store.getLastFailure().problem;
    outcome.verdict = store.getLastFailure().fileVerdict;
    if (! outcome.done)
        outcome.said = MicrotuningPresetMessages::explain (store.getLastFailure(), mode.operation == Operation::save
                                                                                       ? MicrotuningPresetMessages::Action::save
                                                                                       : MicrotuningPresetMessages::Action::remove);
    outcome.unknown = outcome.problem == MicrotuningPresets::Problem::notKnownSaved;
    return outcome;
}

// The follow-up save (another preset, "next") once the case is over: it
// goes through wherever the settings file and the lock file are still
// files, and keeps every preset the file held.
void followUp (const Scene& scene, Problems& p)
{
    const auto before = presetsIn (scene.file);
    auto settings = scene.open();
    MicrotuningPresets store (settings.get());
    const bool saved = store.savePreset ("next", someCents);
    const auto after = presetsIn (scene.file);
    if (isNothingOrAFile (scene.file) && isNothingOrAFile (scene.lockFile) && (before || ! scene.file.exists()))
        p.need (saved, "the follow-up save goes through (" + MicrotuningPresetMessages::explain (store.getLastFailure()) + ")");
    if (saved)
    {
        p.need (countOf (after, "next") == 1, "the follow-up save is in the file: " + listed (after));
        if (before)
            for (const auto& name : *before)
                p.need (countOf (after, name.toRawUTF8()) >= countOf (before, name.toRawUTF8()),
                        "the follow-up save keeps " + name + ": " + listed (after));
    }
}

// What the acts of the quiet re-read show: a rewrite in place that paused
// 50 ms between its two steps is never refused for what a moment of it
// holds (nor as unsettled, nor as changing all the while), unless a busy
// machine stretched its pause past the quiet time (what README leaves
// outside); the writer waiting on a pipe still waits once the change is
// over (the pipe was never opened), and later once the follow-up save is
// over too, and then its data reaches the reader that comes.
void judgeQuietActs (const Case& c, const Adversary& adversary, const Outcome& outcome, Problems& p)
{
    using Verdict = SettingsFileScreen::Verdict;
    using Problem = MicrotuningPresets::Problem;
    if (c.act == Act::writeThenCut || c.act == Act::cutThenWrite)
    {
        const bool fileRefused = outcome.problem == Problem::fileRefused || outcome.problem == Problem::noSettings;
        const bool asAMoment = outcome.problem == Problem::valueUnreadable
                               || (fileRefused && (SettingsFileScreen::isForContent (outcome.verdict)
                                                   || outcome.verdict == Verdict::notSettled
                                                   || outcome.verdict == Verdict::keptChanging));
        if (asAMoment)
            p.need (adversary.pausedMs >= SettingsFileScreen::getQuietTimeMs(),
                    "a rewrite that paused " + juce::String (adversary.pausedMs.load(), 0)
                        + " ms between its steps is not refused for a moment of it");
    }
    if (c.act == Act::pipeWithWriter && adversary.pipeWriter != nullptr)
    {
        p.need (adversary.writerWaited, "the pipe's writer waited at the act");
        if (adversary.writerWaited)
            p.need (adversary.pipeWriter->stillWaiting(), "the pipe's writer was never let go: it is "
                                                              + juce::String (adversary.pipeWriter->describe()));
    }
}

// The same once the follow-up save is over; the pipe's writer is then let go.
void judgeQuietActsAfterFollowUp (const Adversary& adversary, Problems& p)
{
    if (adversary.pipeWriter == nullptr || ! adversary.writerWaited)
        return;
    p.need (adversary.pipeWriter->stillWaiting(), "the pipe's writer was never let go, even by the follow-up save: it is "
                                                      + juce::String (adversary.pipeWriter->describe()));
    bool ended = false;
    p.need (adversary.pipeWriter->letGo (ended) == testsupport::WaitingPipeWriter::data && ended,
            "the pipe's writer wrote its data to the reader that came");
}

// What must hold once a change ran with another program acting at one of
// its calls.
juce::String judge (const Scene& scene, const Mode& mode, const Case& c, const Adversary& adversary, const Outcome& outcome)
{
    Problems p;
    const auto names = presetsIn (scene.file);
    const bool save = mode.operation == Operation::save;
    // Without exchange, another program's file put in place between the
    // last check and the plain rename is replaced: the window README names.
    const bool inTheWindow = ! mode.exchange
                             && (c.act == Act::rewriteHiddenTimes ? adversary.actedAfterLastReadBeforeRename()
                                                                  : adversary.actedRightBeforeRename());
    const bool atSettings = c.place == Place::settings;
    // Another program that takes the file away after the change ended
    // takes the change with it; so does one that brings the file it moved
    // away back only after the quiet time (what README leaves outside).
    // (Its file then comes back over whatever the change did, as if its
    // action came last.)
    const bool backLate = c.act == Act::moveAwayAndBack && adversary.movedAway
                          && adversary.pausedMs >= SettingsFileScreen::getQuietTimeMs();
    const bool takenAway = atSettings && (takesAway (c.act) || backLate);
    const bool takenAfterwards = takenAway && (! isRegularFile (scene.file) || backLate);
    if (outcome.done && ! takenAfterwards)
    {
        p.need (names.has_value(), "readable after a change reported done");
        if (save)
            p.need (countOf (names, "ours") == 1, "the preset saved is in the file, once");
        else
            p.need (countOf (names, "doomed") == 0, "the preset deleted is gone");
    }
    if (! outcome.done)
        p.need (outcome.said.isNotEmpty(), "a refusal says why");
    if (! takenAway)
    {
        p.need (names.has_value(), "the user's file is readable");
        p.need (countOf (names, "kept") == 1, "\"kept\" is kept");
        // (Another program's version made from the file as the deletion
        // left it holds no "doomed" either.)
        if (save || (! outcome.done && ! outcome.unknown && ! makesItsVersion (c)))
            p.need (countOf (names, "doomed") == 1, "\"doomed\" is kept");
    }
    if (adversary.theirsWritten && ! inTheWindow)
        p.need (countOf (names, adversary.theirName) == 1, "the other program's change is kept");
    if (adversary.secondSaved && ! inTheWindow)
        p.need (countOf (names, "second") == 1, "the second saver's change is kept");
    if (adversary.lockHeld)
    {
        p.need (outcome.took < changeWaitMs + slackMs,
                "a change waits once for a lock another program holds (" + juce::String (outcome.took, 0) + " ms)");
        if (! outcome.done)
            p.need (outcome.problem == MicrotuningPresets::Problem::fileBusy, "a held lock is \"in use\"");
        // Any kind of lock on the lock file had before the change took its
        // own (its record lock: the last it takes there) keeps it out.
        if (c.place == Place::lock && ! adversary.recordLockSeenBefore)
            p.need (! outcome.done && outcome.problem == MicrotuningPresets::Problem::fileBusy,
                    "a lock on the lock file had before the change's own is \"in use\"");
    }
    if (! outcome.done && atSettings && (c.act == Act::pipe || c.act == Act::pipeWithWriter || c.act == Act::folder)
        && outcome.problem == MicrotuningPresets::Problem::fileRefused)
        p.need (outcome.said.contains (c.act == Act::folder ? "directory" : "pipe"), "says what is in the way");
    judgeQuietActs (c, adversary, outcome, p);
    // Moved away and linked back within the quiet time: no change made a
    // new file in the name's empty moment (but by the plain rename of the
    // window above), so the other program's file is back, and the presets
    // in it are judged as above.
    if (c.act == Act::moveAwayAndBack && adversary.movedAway && ! inTheWindow
        && adversary.pausedMs < SettingsFileScreen::getQuietTimeMs())
        p.need (adversary.madeBack, "the file moved away " + juce::String (adversary.pausedMs.load(), 0)
                                        + " ms before is linked back: the name was free");
    if (outcome.problem == MicrotuningPresets::Problem::notStored && ! backLate)
        p.need (countOf (names, "doomed") == 0, "a preset said to be gone is gone");
    // A file rewritten in place while it is read is read again: it is
    // whole, however the reads fell.
    if (c.act == Act::rewriteOtherLength)
        p.need (outcome.problem != MicrotuningPresets::Problem::fileRefused
                    && outcome.problem != MicrotuningPresets::Problem::noSettings
                    && outcome.problem != MicrotuningPresets::Problem::valueUnreadable,
                "a file rewritten in place while it was read is not refused as damaged");
    p.need (bytesOf (scene.outside) == scene.outsideBytes, "nothing outside the folder changed");
    if (p.text.isNotEmpty())
        p.text += " [presets: " + listed (names) + (outcome.done ? ", reported done" : ", refused: " + outcome.said) + "]";
    return p.text;
}

// The catalogue of a change: each act at each place it makes sense at.
std::vector<Case> changeCatalogue (const Mode& mode)
{
    std::vector<Case> cases;
    const auto add = [&] (Place place, std::initializer_list<Act> acts)
    {
        for (const auto act : acts)
            cases.push_back ({ act, place });
    };
    if (mode.lockFileOnly)
    {
        // The lock file alone changes what the lock file's acts and the
        // second savers meet.
        add (Place::settings, { Act::renameOver, Act::rewriteKeepingTimes, Act::lockExclusive });
        add (Place::lock, { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link, Act::lockExclusive });
    }
    else if (! mode.exchange)
    {
        // Without exchange, what another program does to the settings file.
        add (Place::settings, { Act::renameOver, Act::remove, Act::writeInPlace, Act::rewriteKeepingTimes, Act::makeAgain,
                                Act::pipe, Act::folder, Act::link });
    }
    else
    {
        add (Place::settings, { Act::renameOver, Act::remove, Act::writeInPlace, Act::rewriteKeepingTimes, Act::makeAgain,
                                Act::pipe, Act::folder, Act::link, Act::lockShared, Act::lockExclusive });
        add (Place::temporary, { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link });
        add (Place::lock, { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link, Act::lockShared,
                            Act::lockExclusive });
    }
    cases.push_back ({ Act::saverWithFolderLock, Place::settings });
    cases.push_back ({ Act::saverWithLockFileOnly, Place::settings });
    cases.push_back ({ Act::kill, Place::settings });
    return cases;
}

// The acts of the quiet re-read at a call of a change (see Act), where a
// change holds the folder lock: at every call of a save with exchange on
// ext4, at every eighth elsewhere (in the AddressSanitizer tree, every
// fourth of a save with exchange). The two rewrites (a quiet time long
// each) take turns: one acts right before a call, the other right before
// the next, which is right after the first.
std::vector<Act> quietActs (const Mode& mode, int point)
{
    std::vector<Act> acts;
    if (mode.lockFileOnly)
        return acts;
    const bool everyCall = mode.operation == Operation::save && mode.exchange && (reduced || mode.disk == Disk::ext4);
    const int every = reduced ? (everyCall ? 4 : 0) : (everyCall ? 1 : 8);
    if (every == 0 || point % every != 0)
        return acts;
    acts.push_back (Act::pipeWithWriter);
    acts.push_back ((point / every) % 2 == 0 ? Act::writeThenCut : Act::cutThenWrite);
    return acts;
}

// A change's one wait in a row: a two-step rewrite's rows leave room for
// the quiet time, on a busy machine too.
int waitOf (Act act)
{
    return act == Act::writeThenCut || act == Act::cutThenWrite || act == Act::moveAwayAndBack ? rewriteWaitMs
                                                                                               : changeWaitMs;
}

// ... and its quiet time: the real one where another program rewrites in
// two steps.
int quietTimeOf (Act act)
{
    return act == Act::writeThenCut || act == Act::cutThenWrite || act == Act::moveAwayAndBack
               ? SettingsFileScreen::quietTimeMs
               : shortQuietMs;
}

// The change, killed at a call in a process of its own; then the next host
// reads the file, and saves.
juce::String killedAt (const Scene& scene, const Mode& mode, int point)
{
    const pid_t child = ::fork();
    if (child < 0)
        return "cannot fork";
    if (child == 0)
    {
        Adversary adversary (scene.places, { Act::kill, Place::settings }, point);
        run (scene, mode, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
        ::_exit (0);
    }
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    Problems p;
    p.need (WIFEXITED (status) && WEXITSTATUS (status) == 0, "the killed host ended as it was killed");
    const auto names = presetsIn (scene.file);
    p.need (names.has_value(), "the next host reads the file");
    p.need (countOf (names, "kept") == 1, "\"kept\" is kept: " + listed (names));
    if (mode.operation == Operation::save)
        p.need (countOf (names, "doomed") == 1, "\"doomed\" is kept: " + listed (names));
    followUp (scene, p);
    return p.text;
}

const std::vector<Mode>& changeModes()
{
    static const std::vector<Mode> modes = []
    {
        std::vector<Mode> all;
        for (const auto disk : { Disk::memory, Disk::ext4 })
        {
            if (reduced && disk == Disk::ext4)
                continue;
            for (const auto& m : { Mode { Operation::save, false, true, disk }, Mode { Operation::remove, false, true, disk },
                                   Mode { Operation::save, true, true, disk }, Mode { Operation::remove, true, true, disk },
                                   Mode { Operation::save, false, false, disk } })
                all.push_back (m);
        }
        return all;
    }();
    return modes;
}
} // namespace

// Each mode: either change, holding the folder lock or the lock file alone
// (a folder the user may not read), on a file system that exchanges files
// and on one that cannot (FUSE), where the new file goes in by a plain
// rename right after the last check; on tmpfs and on ext4. Without
// exchange, another program's file put in place between that check and the
// rename (the call's "before") may be replaced: the one window no check
// closes, which README names.
TEST (SettingsFolderAdversary, EveryChangeReportedDoneIsKeptWhateverAnotherProgramDoesAtAnyCall)
{
    const ShortWaits waits;
    struct Row
    {
        Mode mode;
        Case c;
        int point, calls;
    };
    std::vector<Row> rows;
    for (const auto& mode : changeModes())
    {
        int calls = 0;
        std::vector<FolderCalls::Call> kinds;
        {
            Scene scene (mode.disk);
            calls = countCalls ([&] (auto observer) { EXPECT_TRUE (run (scene, mode, observer).done) << mode.describe(); },
                                &kinds);
        }
        ASSERT_GT (calls, 10);
        for (int point = 0; point < calls; ++point)
        {
            const auto cases = changeCatalogue (mode);
            for (size_t a = 0; a < cases.size(); ++a)
                if (! reduced || (point + (int) a) % 4 == 0)
                    rows.push_back ({ mode, cases[a], point, calls });
            // A whole version of another length written in place while the
            // file is read: right before and right after each read.
            if (kinds[(size_t) point] == FolderCalls::Call::read)
                rows.push_back ({ mode, { Act::rewriteOtherLength, Place::settings }, point, calls });
            for (const auto act : quietActs (mode, point))
                rows.push_back ({ mode, { act, Place::settings }, point, calls });
            // One more act at each call (every fourth call in the reduced
            // tree): a program that takes lockf on the settings file and
            // writes back through it, and in turn a record lock of each
            // kind on the settings file or the lock file; without exchange,
            // a write in place the times never show.
            if (reduced && point % 4 != 0)
                continue;
            if (mode.exchange && ! mode.lockFileOnly)
            {
                const int turn = reduced ? point / 4 : point;
                if (turn % 2 == 0)
                    rows.push_back ({ mode, { Act::lockfWriteBack, Place::settings }, point, calls });
                else
                    rows.push_back ({ mode, { recordLockActs[(turn / 2) % 4], (turn / 2) % 8 < 4 ? Place::settings : Place::lock },
                                      point, calls });
            }
            if (! mode.exchange)
                rows.push_back ({ mode, { Act::rewriteHiddenTimes, Place::settings }, point, calls });
        }
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        const auto where = (row.mode.describe() + ": " + nameOf (row.c.act) + " " + nameOf (row.c.place) + " at call "
                            + juce::String (row.point) + " of " + juce::String (row.calls) + ": ")
                               .toStdString();
        Scene scene (row.mode.disk);
        SettingsFileLock::setChangeWaitForTesting (waitOf (row.c.act));
        SettingsFileScreen::setQuietTimeForTesting (quietTimeOf (row.c.act));
        if (row.c.act == Act::kill)
        {
            const auto what = killedAt (scene, row.mode, row.point);
            return what.isEmpty() ? std::string() : where + what.toStdString();
        }
        Adversary adversary (scene.places, row.c, row.point);
        const auto outcome = run (scene, row.mode, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
        adversary.letGo();
        Problems p;
        p.text = judge (scene, row.mode, row.c, adversary, outcome);
        followUp (scene, p);
        judgeQuietActsAfterFollowUp (adversary, p);
        return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
    });
    report (failed, (long) rows.size(), "a change with another program acting at one of its calls");
}

// Another program moves the settings file away at one call of a change and,
// from a process of its own, links it back 50-150 ms later without
// replacing anything (a careful sync tool, mv -n): a change that finds the
// file it knew gone looks again after the quiet time before it makes a new
// one, so the name is free when the file comes back, and the change is
// made to the file that came back. Each change that holds the folder lock,
// with and without exchange, on tmpfs and on ext4; a follow-up save after
// each.
TEST (SettingsFolderAdversary, AChangeNeverMakesANewFileWhileAnotherProgramMovesItsFileAwayAndBack)
{
    const ShortWaits waits;
    struct Row
    {
        Mode mode;
        int point, calls;
    };
    std::vector<Row> rows;
    for (const auto& mode : changeModes())
    {
        if (mode.lockFileOnly)
            continue;
        int calls = 0;
        {
            Scene scene (mode.disk);
            calls = countCalls ([&] (auto observer) { EXPECT_TRUE (run (scene, mode, observer).done) << mode.describe(); });
        }
        ASSERT_GT (calls, 10);
        for (int point = 0; point < calls; point += reduced ? 4 : 1)
            rows.push_back ({ mode, point, calls });
    }
    const Case c { Act::moveAwayAndBack, Place::settings };
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        const auto where = (row.mode.describe() + ": " + nameOf (c.act) + " " + nameOf (c.place) + " at call "
                            + juce::String (row.point) + " of " + juce::String (row.calls) + ": ")
                               .toStdString();
        Scene scene (row.mode.disk);
        SettingsFileLock::setChangeWaitForTesting (waitOf (c.act));
        SettingsFileScreen::setQuietTimeForTesting (quietTimeOf (c.act));
        Adversary adversary (scene.places, c, row.point);
        const auto outcome = run (scene, row.mode, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
        adversary.letGo();
        Problems p;
        p.text = judge (scene, row.mode, c, adversary, outcome);
        followUp (scene, p);
        return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
    });
    report (failed, (long) rows.size(), "a change while another program moves the file away and links it back");
}

namespace
{
// ---------------------------------------------------------------------------
// A second host, in a process of its own, held at its own calls

// A host that saves the preset "second" (or, moving, starts: moves the
// settings file from the old place) in a process of its own, and stops
// right before each of its calls whose number is among stops until it is
// told to go on.
class SecondHost
{
public:
    SecondHost (std::vector<int> stops, std::function<bool()> work)
    {
        int toChild[2], fromChild[2];
        if (::pipe2 (toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2 (fromChild, O_CLOEXEC) != 0)
        {
            ::close (toChild[0]);
            ::close (toChild[1]);
            return;
        }
        pid = ::fork();
        if (pid == 0)
        {
            const int in = toChild[0], out = fromChild[1];
            size_t next = 0;
            int calls = 0;
            // (It gives up on a lock at once: it may wait for one that the
            // first, waiting for it, holds.)
            SettingsFileLock::setChangeWaitForTesting (20);
            FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& seen)
            {
                if (seen.after)
                    return;
                if (next < stops.size() && calls++ == stops[next])
                {
                    ++next;
                    char c = 's';
                    if (::write (out, &c, 1) != 1 || ::read (in, &c, 1) != 1)
                        ::_exit (4);
                }
            });
            const bool done = work();
            FolderCalls::setObserverForTesting ({});
            const char c = done ? 'd' : 'r';
            ::_exit (::write (out, &c, 1) == 1 ? 0 : 5);
        }
        ::close (toChild[0]);
        ::close (fromChild[1]);
        go = toChild[1];
        told = fromChild[0];
        ended = pid < 0;
    }
    ~SecondHost() { finish(); }
    SecondHost (const SecondHost&) = delete;
    SecondHost& operator= (const SecondHost&) = delete;

    // Waits (seconds at most) until it stops or ends: true when it stopped.
    bool stopped()
    {
        if (ended)
            return false;
        char c = 0;
        pollfd p { told, POLLIN, 0 };
        if (::poll (&p, 1, 20000) <= 0 || ::read (told, &c, 1) != 1)
        {
            lost = true;
            end();
            return false;
        }
        if (c == 's')
            return true;
        saved = c == 'd';
        end();
        return false;
    }

    // From where it stopped, on to its next stop or its end.
    void goOn()
    {
        const char c = 'g';
        if (! ended && ::write (go, &c, 1) != 1)
            lost = true;
    }

    // To its end (from where it stopped).
    void finish()
    {
        while (! ended)
        {
            goOn();
            stopped();
        }
    }

    bool saved = false; // it reported its work done
    bool lost = false;  // it neither stopped nor ended in time, or failed

private:
    void end()
    {
        if (go >= 0)
            ::close (go);
        if (told >= 0)
            ::close (told);
        go = told = -1;
        ended = true;
        if (pid > 0)
        {
            if (lost)
                ::kill (pid, SIGKILL);
            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            lost = lost || ! WIFEXITED (status) || WEXITSTATUS (status) != 0;
        }
        pid = -1;
    }

    pid_t pid = -1;
    int go = -1, told = -1;
    bool ended = false;
};

// The second host's save: the preset "second", with the lock file alone (a
// folder it may not read).
std::function<bool()> secondSave (const Scene& scene)
{
    return [&scene]
    {
        SettingsFileLock::injectFolderReadFailureForTesting (scene.folder, EACCES);
        auto settings = scene.open();
        MicrotuningPresets store (settings.get());
        return store.savePreset ("second", someCents);
    };
}

// The calls of the second host's save, undisturbed.
int callsOfSecondSave (Disk disk)
{
    Scene scene (disk);
    std::atomic<int> calls { 0 };
    std::vector<int> none;
    // Counted in a process of its own, as it runs there.
    const pid_t child = ::fork();
    if (child == 0)
    {
        int n = 0;
        FolderCalls::setObserverForTesting ([&] (const FolderCalls::Seen& seen) { n += seen.after ? 0 : 1; });
        const bool saved = secondSave (scene)();
        FolderCalls::setObserverForTesting ({});
        ::_exit (saved ? std::min (n, 250) : 255);
    }
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) != 255 ? WEXITSTATUS (status) : -1;
}

// Where the first change lets the second host go on.
enum class Family
{
    // The second host stops at its call k, its lock file is removed
    // meanwhile; the first change runs, and at its call j the second runs
    // to its end.
    letGoAtACall,
    // The second host stops at its call k, its lock file is removed; the
    // first change runs to its end; the second goes on to its call j, where
    // the follow-up save runs; then it ends.
    followUpBetween
};
} // namespace

// A second host of this version in a process of its own, with the lock
// file alone, stalled at each of its calls while its lock file is removed
// (so that the lock keeps no one out), and let go at each call of the first
// change, or after it and before the follow-up save: every change reported
// done (the first's, the second's, the follow-up's) is in the file.
TEST (SettingsFolderAdversary, HostsSavingAtOnceInterleavedCallByCallKeepEveryChangeReportedDone)
{
    const ShortWaits waits (20);
    const auto disk = reduced ? Disk::memory : Disk::ext4;
    const int secondCalls = callsOfSecondSave (disk);
    ASSERT_GT (secondCalls, 10);
    struct Row
    {
        Family family;
        Mode mode;
        int k, j;
    };
    std::vector<Row> rows;
    for (const bool lockFileOnly : { false, true })
    {
        const Mode mode { Operation::save, lockFileOnly, true, disk };
        int firstCalls = 0;
        {
            Scene scene (disk);
            firstCalls = countCalls ([&] (auto observer) { EXPECT_TRUE (run (scene, mode, observer).done); });
        }
        for (int k = 0; k < secondCalls; ++k)
        {
            // (Let go at every other call of the first, where it waits for
            // no lock: the first's calls come in pairs, before and after.)
            if (! reduced && ! lockFileOnly)
                for (int j = 0; j < firstCalls; j += 2)
                    rows.push_back ({ Family::letGoAtACall, mode, k, j });
            for (int j = k + 1; j <= secondCalls; j += reduced ? 6 : 1)
                rows.push_back ({ Family::followUpBetween, mode, k, j });
        }
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        Scene scene (row.mode.disk);
        Problems p;
        std::vector<int> stops { row.k };
        if (row.family == Family::followUpBetween)
            stops.push_back (row.j);
        SecondHost second (stops, secondSave (scene));
        if (second.stopped())
            ::unlink (scene.lockFile.getFullPathName().toRawUTF8());
        int calls = 0;
        const auto outcome = run (scene, row.mode, [&] (const FolderCalls::Seen&)
        {
            if (row.family == Family::letGoAtACall && calls++ == row.j)
                second.finish();
        });
        bool followedUp = false;
        if (row.family == Family::followUpBetween)
        {
            second.goOn();
            second.stopped();
            auto settings = scene.open();
            followedUp = MicrotuningPresets (settings.get()).savePreset ("next", someCents);
        }
        second.finish();
        const auto names = presetsIn (scene.file);
        p.need (! second.lost, "the second host ends");
        p.need (countOf (names, "kept") == 1 && countOf (names, "doomed") == 1, "the presets stored are kept");
        if (outcome.done)
            p.need (countOf (names, "ours") == 1, "the first change reported done is in the file, once");
        if (second.saved)
            p.need (countOf (names, "second") == 1, "the second host's change reported done is in the file, once");
        if (followedUp)
            p.need (countOf (names, "next") == 1, "the follow-up save is in the file, once");
        else if (row.family == Family::letGoAtACall)
            followUp (scene, p);
        if (p.text.isEmpty())
            return {};
        return (row.mode.describe() + (row.family == Family::letGoAtACall ? ": the second let go at call " + juce::String (row.j)
                                                                         : ": the follow-up save at the second's call " + juce::String (row.j))
                + " after it stopped at its call " + juce::String (row.k) + ": " + p.text + " [presets: " + listed (names)
                + (outcome.done ? ", the first done" : ", the first refused: " + outcome.said)
                + (second.saved ? ", the second done" : ", the second refused") + (followedUp ? ", the follow-up done" : "") + "]")
            .toStdString();
    });
    report (failed, (long) rows.size(), "two hosts saving at once, interleaved call by call");
}

namespace
{
// ---------------------------------------------------------------------------
// The move from the old place

enum class MoveKind
{
    link,   // one file system: a hard link at the new place, then the old name's removal
    copy,   // another file system, or no hard link: a copy under a name of its own, put in place whole
    // A file system with neither hard links nor a rename that never replaces
    // (FAT through FUSE): the copy put in place by a plain rename right after
    // the settings name was found free.
    plainRename,
    symlink, // the old place a symbolic link to a file elsewhere (a dotfile manager's)
    finish   // what a killed move left (the old file beside the copy, files set aside): the start finishes it
};

const char* nameOf (MoveKind kind)
{
    switch (kind)
    {
        case MoveKind::link: return "move by linking";
        case MoveKind::plainRename: return "move by copying, put in place by a plain rename";
        case MoveKind::copy: return "move by copying";
        case MoveKind::symlink: return "move of a link";
        case MoveKind::finish: return "finishing a killed move";
    }
    return "?";
}

// A home folder holding a settings file with "kept", "doomed" and the
// filler at the old place, nothing at the new one.
struct MoveScene
{
    MoveScene (Disk disk, MoveKind k) : kind (k), root (freshFolder (disk, "melvane-move"))
    {
        if (const char* h = std::getenv ("HOME"))
            oldHome = h;
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        home.createDirectory();
        old = oldOptions().getDefaultFile();
        file = newOptions().getDefaultFile();
        outside.replaceWithText ("not the plug-in's");
        outsideBytes = bytesOf (outside);
        old.getParentDirectory().createDirectory();
        static const auto stored = storedAtStart();
        if (kind == MoveKind::finish)
        {
            // Killed after the copy was put in place, and once more after
            // a file was set aside in either folder; and once after a copy
            // was withdrawn because the old file gained a preset (an
            // earlier version saving there): that copy holds fewer.
            file.getParentDirectory().createDirectory();
            for (const auto& f : { old, file, old.getSiblingFile ("Melvane.settings.removing-0123456789abcdef"),
                                   file.getSiblingFile ("Melvane.settings.removing-fedcba9876543210") })
                f.replaceWithData (stored.getData(), stored.getSize());
            static const auto withdrawn = plainBytes (withPreset (withPreset ({}, "kept"), filler));
            file.getSiblingFile ("Melvane.settings.removing-00112233aabbccdd").replaceWithData (withdrawn.getData(), withdrawn.getSize());
        }
        else if (kind == MoveKind::symlink)
        {
            dotfile.getParentDirectory().createDirectory();
            dotfile.replaceWithData (stored.getData(), stored.getSize());
            ::symlink (dotfile.getFullPathName().toRawUTF8(), old.getFullPathName().toRawUTF8());
        }
        else
            old.replaceWithData (stored.getData(), stored.getSize());
        places = { file, file.getParentDirectory(), SettingsFileLock::getLockFile (file), old,
                   file.getFileName() + ".moving-", outside };
    }
    ~MoveScene()
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        root.deleteRecursively();
    }
    MoveScene (const MoveScene&) = delete;
    MoveScene& operator= (const MoveScene&) = delete;

    static juce::PropertiesFile::Options oldOptions() { return getSettingsOptions (false); }
    static juce::PropertiesFile::Options newOptions() { return getSettingsOptions (true); }

    SettingsFileMoveFailures failures() const
    {
        switch (kind)
        {
            case MoveKind::plainRename: return { EINVAL, EPERM, 0 };
            case MoveKind::copy: return { EXDEV, 0, 0 };
            case MoveKind::link:
            case MoveKind::symlink:
            case MoveKind::finish: break;
        }
        return {};
    }

    MoveKind kind;
    juce::File root;
    juce::File home { root.getChildFile ("home") };
    juce::File dotfile { root.getChildFile ("dotfiles/Melvane.settings") };
    juce::File outside { root.getChildFile ("outside.txt") };
    juce::File old, file;
    juce::MemoryBlock outsideBytes;
    Places places;
    juce::String oldHome;
};

// A host starting: the move, with the observer watching its calls.
SettingsFileMove runMove (const MoveScene& scene, std::function<void (const FolderCalls::Seen&)> observer,
                          SettingsFile* keep = nullptr)
{
    injectMoveFailuresForTesting (scene.failures());
    SettingsFile own;
    auto& holder = keep != nullptr ? *keep : own;
    {
        const Watching watching (std::move (observer));
        holder.moveAndUse (MoveScene::oldOptions(), MoveScene::newOptions());
    }
    return holder.getMove();
}

// Whether the settings file holds every value an earlier version of it
// does: the same value, or an element of the same tag holding each child
// of the earlier one at least as often (a copy withdrawn when the old file
// gained a preset holds fewer than the file moved since).
bool holdsEveryValue (const juce::File& settings, const juce::File& earlier)
{
    const auto now = valuesOf (settings), then = valuesOf (earlier);
    if (! now || ! then)
        return false;
    const auto children = [] (const juce::XmlElement& e)
    {
        std::vector<std::string> texts;
        for (const auto* child : e.getChildIterator())
            texts.push_back (child->toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString());
        std::sort (texts.begin(), texts.end());
        return texts;
    };
    for (int i = 0; i < then->size(); ++i)
    {
        const int at = now->getAllKeys().indexOf (then->getAllKeys()[i]);
        if (at < 0)
            return false;
        const auto has = now->getAllValues()[at], had = then->getAllValues()[i];
        if (has == had)
            continue;
        const auto a = juce::parseXML (had), b = juce::parseXML (has);
        if (a == nullptr || b == nullptr || a->getTagName() != b->getTagName())
            return false;
        const auto in = children (*b), wanted = children (*a);
        if (! std::includes (in.begin(), in.end(), wanted.begin(), wanted.end()))
            return false;
    }
    return true;
}

// What a move leaves behind in either folder once the next host has
// started: copies under their own names, and, beside a settings file that
// is a regular file (and a lock that can be taken), files set aside to be
// removed that are that settings file, hold its bytes or nothing it lacks,
// and an old file that is it or holds its bytes. (Anything that holds more
// than the settings file stays: it may be newer.)
juce::StringArray leftOvers (const MoveScene& scene)
{
    juce::StringArray found;
    const bool finishable = isRegularFile (scene.file) && isNothingOrAFile (SettingsFileLock::getLockFile (scene.file));
    const auto settings = finishable ? bytesOf (scene.file) : juce::MemoryBlock();
    const auto same = [&] (const juce::File& f) { return finishable && isRegularFile (f) && bytesOf (f) == settings; };
    const auto heldAll = [&] (const juce::File& f) { return same (f) || (finishable && isRegularFile (f) && holdsEveryValue (scene.file, f)); };
    for (const auto& folder : { scene.old.getParentDirectory(), scene.file.getParentDirectory() })
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if ((isRegularFile (f) && f.getFileName().startsWith ("Melvane.settings.moving-"))
                || (f.getFileName().startsWith ("Melvane.settings.removing-") && heldAll (f)))
                found.add (f.getFullPathName());
    if (same (scene.old))
        found.add (scene.old.getFullPathName() + " (the same bytes as the settings file)");
    return found;
}

// The next host: starts (moving what is left to move, finishing what a
// killed move began), shows its presets, and saves one more.
struct NextHost
{
    explicit NextHost (const MoveScene& scene)
    {
        injectMoveFailuresForTesting (scene.failures());
        holder.moveAndUse (MoveScene::oldOptions(), MoveScene::newOptions());
        shown = userPresetsOf (store);
        left = leftOvers (scene);
        const bool files = isNothingOrAFile (scene.file) && isNothingOrAFile (SettingsFileLock::getLockFile (scene.file))
                           && isNothingOrAFile (scene.old);
        saved = store.savePreset ("next", someCents);
        // (Another user's file at the old place stays there for a host run
        // as a user, which refuses changes saying so.)
        struct stat old {};
        const bool othersAtOld = ::geteuid() != 0 && ::lstat (scene.old.getFullPathName().toRawUTF8(), &old) == 0
                                 && S_ISREG (old.st_mode) && old.st_uid != ::geteuid();
        const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
        if (files && ! saved && ! (othersAtOld && said.contains ("another user's file")))
            failedSave = said;
        after = userPresetsOf (store);
        injectMoveFailuresForTesting ({});
    }

    void check (Problems& p) const
    {
        p.need (left.isEmpty(), "nothing of a move is left: " + left.joinIntoString (", "));
        p.need (failedSave.isEmpty(), "the follow-up save goes through (" + failedSave + ")");
        if (saved)
        {
            p.need (countOf (after, "next") == 1, "the follow-up save is shown: " + listed (after));
            if (shown)
                for (const auto& name : *shown)
                    p.need (countOf (after, name.toRawUTF8()) >= countOf (shown, name.toRawUTF8()),
                            "the follow-up save keeps " + name);
        }
    }

    SettingsFile holder;
    MicrotuningPresets store { holder };
    Names shown, after;
    juce::StringArray left;
    bool saved = false;
    juce::String failedSave;
};

// Whether the kernel refuses an unprivileged process a hard link to a file
// or pipe of another user's (protected hard links).
bool protectedHardLinks()
{
    std::ifstream setting ("/proc/sys/fs/protected_hardlinks");
    int on = 0;
    return (setting >> on) && on == 1;
}

constexpr uid_t nobody = 65534;

// Gives the tree at root, links themselves, to nobody.
bool giveTreeToNobody (const juce::File& root)
{
    return ::nftw (root.getFullPathName().toRawUTF8(), [] (const char* path, const struct stat*, int, FTW*)
                   { return ::lchown (path, nobody, nobody); }, 16, FTW_PHYS) == 0;
}

// The move by linking, another program putting a folder (with a file of
// its own in it), another user's pipe or another user's file at the old
// place right before the hard link, which refuses it with EPERM: by the
// kernel for a folder always, and for the others where the host runs as a
// user under protected hard links (the host here nobody, the pipe and the
// file root's); made to refuse where the kernel would not (a host run as
// root, protected hard links off). What the other program put stays at the
// old place untouched, nothing of it reaches the new place, the move says
// what is there, the presets there are shown (or the refusal says what is
// in the way), and a follow-up save works or is refused saying so.
std::string whenTheLinkIsRefused (Disk disk, Act act, bool asNobody)
{
    const bool root = ::geteuid() == 0;
    asNobody = asNobody && root; // (run by a user, as that user)
    MoveScene scene (disk, MoveKind::link);
    if (asNobody && ! giveTreeToNobody (scene.root))
        return "cannot give the scene to nobody";
    // The other user's pipe and file: nobody's beside a host run as root,
    // root's beside a host run as nobody (run by a user, its own).
    const uid_t other = asNobody ? 0 : (root ? nobody : ::geteuid());
    const auto theirBytes = theirVersion (scene.old);
    const auto pipe = scene.places.others (true), file = scene.places.others (false);
    // (The pipe for its owner alone: a host that may not open it still
    // says what it is. The file readable by all, as a settings file is.)
    if (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) != 0 || ! file.replaceWithData (theirBytes.getData(), theirBytes.getSize())
        || ::chmod (file.getFullPathName().toRawUTF8(), 0644) != 0
        || ::lchown (pipe.getFullPathName().toRawUTF8(), other, other) != 0
        || ::lchown (file.getFullPathName().toRawUTF8(), other, other) != 0)
        return "cannot make the other user's pipe and file";
    const bool kernelRefuses = act == Act::othersFolder || (asNobody && protectedHardLinks());
    const auto what = testsupport::inChild ([&]() -> std::string
    {
        if (asNobody && (::setgroups (0, nullptr) != 0 || ::setresgid (nobody, nobody, nobody) != 0
                         || ::setresuid (nobody, nobody, nobody) != 0))
            return "cannot become nobody";
        Problems p;
        Adversary adversary (scene.places, { act, Place::old }, -1);
        adversary.atFirst = FolderCalls::Call::link;
        struct stat put {};
        bool looked = false;
        int linked = -1;
        if (! kernelRefuses)
            FolderCalls::failForTesting (FolderCalls::Call::link, EPERM);
        SettingsFile holder;
        runMove (scene, [&] (const FolderCalls::Seen& call)
        {
            adversary.seen (call);
            if (adversary.acted && ! looked)
                looked = ::lstat (scene.old.getFullPathName().toRawUTF8(), &put) == 0;
            if (call.call == FolderCalls::Call::link && call.after && linked < 0)
                linked = call.error;
        }, &holder);
        FolderCalls::failForTesting (FolderCalls::Call::link, 0);
        injectMoveFailuresForTesting ({});
        p.need (looked, "the other program put its own at the old place at the link");
        // (The move links the very file it holds: that file, with no name
        // left once the other program's was put in its place, cannot be
        // linked, ENOENT, where the kernel would refuse a link by name.)
        p.need (linked == EPERM || (kernelRefuses && linked == ENOENT),
                "the link is refused with EPERM, or finds the file held removed (" + juce::String (linked) + ")");

        // What is there, and where.
        const char* kind = act == Act::othersFolder ? "a directory"
                           : act == Act::othersPipe ? "a pipe"
                           : (other != ::geteuid() ? "another user's file" : "another file");
        const auto& move = holder.getMove();
        p.need (move.isLeftAtOldPlace() && move.describe().contains (kind), "the move says what is there: " + move.describe());
        struct stat now {};
        p.need (::lstat (scene.old.getFullPathName().toRawUTF8(), &now) == 0 && now.st_ino == put.st_ino
                    && now.st_mode == put.st_mode && now.st_uid == put.st_uid,
                "what the other program put stays at the old place");
        if (act == Act::othersFolder)
            p.need (scene.old.getChildFile ("its own").loadFileAsString() == "theirs", "the folder's own file stays");
        if (act == Act::othersFile)
            p.need (bytesOf (scene.old) == theirBytes, "the other user's file stays as it was");
        p.need (::lstat (scene.file.getFullPathName().toRawUTF8(), &now) != 0, "nothing of it at the new place");
        p.need (leftOvers (scene).isEmpty(), "nothing of a move is left: " + leftOvers (scene).joinIntoString (", "));

        // What the host shows, and a follow-up save.
        MicrotuningPresets store (holder);
        const auto shown = userPresetsOf (store);
        const auto refusal = MicrotuningPresetMessages::explain (store.getLastFailure());
        const juce::String inTheWay = act == Act::othersFolder ? "directory" : "pipe";
        if (act == Act::othersFile)
            p.need (holds (shown, { "kept", "doomed", theirs }), "the presets at the old place are shown: " + listed (shown));
        else
            p.need (! shown && refusal.contains (inTheWay), "the presets' refusal says what is in the way: " + refusal);
        const bool saved = store.savePreset ("next", someCents);
        const auto said = MicrotuningPresetMessages::explain (store.getLastFailure());
        // (Another user's file is moved by a host run as root alone: a host
        // run as a user leaves it where it is, and refuses changes saying so.)
        const bool othersLeft = act == Act::othersFile && asNobody;
        if (othersLeft)
            p.need (! saved && said.contains ("another user's file"), "the follow-up save's refusal says whose file is there: " + said);
        else if (act == Act::othersFile)
            p.need (saved, "the follow-up save goes through (" + said + ")");
        if (saved)
        {
            const auto after = userPresetsOf (store);
            p.need (holds (after, { "next" }) && (act != Act::othersFile || holds (after, { "kept", "doomed", theirs })),
                    "the follow-up save is shown with what was there: " + listed (after));
        }
        else if (! othersLeft)
            p.need (said.contains (inTheWay), "the follow-up save's refusal says what is in the way: " + said);
        p.need (bytesOf (scene.outside) == scene.outsideBytes, "nothing outside the folders changed");
        return p.text.toStdString();
    });
    return what.empty() ? std::string() : what + (asNobody ? " [as nobody]" : root ? " [as root]" : "");
}

Names presetsAtOldPlace (const MoveScene& scene)
{
    return scene.old.exists() ? presetsIn (scene.old) : std::nullopt;
}

std::vector<Case> moveCatalogue()
{
    std::vector<Case> cases;
    for (const auto act : { Act::renameOver, Act::remove, Act::writeInPlace, Act::rewriteKeepingTimes, Act::makeAgain,
                            Act::pipe, Act::folder, Act::link, Act::lockShared, Act::lockExclusive })
        cases.push_back ({ act, Place::old });
    for (const auto act : { Act::renameOver, Act::remove, Act::writeInPlace, Act::rewriteKeepingTimes, Act::makeAgain,
                            Act::takeName, Act::pipe, Act::folder, Act::link })
        cases.push_back ({ act, Place::settings });
    for (const auto act : { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link })
        cases.push_back ({ act, Place::temporary });
    for (const auto act : { Act::remove, Act::takeName, Act::pipe, Act::folder, Act::link, Act::lockExclusive })
        cases.push_back ({ act, Place::lock });
    cases.push_back ({ Act::saverWithFolderLock, Place::settings });
    cases.push_back ({ Act::kill, Place::old });
    return cases;
}

juce::String judgeMove (const MoveScene& scene, const Case& c, const Adversary& adversary, double took)
{
    Problems p;
    NextHost next (scene);
    // (A file the other program made at a temporary name is its own.)
    if (c.place == Place::temporary)
        next.left.removeString (adversary.actedAt.getFullPathName());
    const auto atOld = presetsAtOldPlace (scene);
    // Taking away the old file, or the settings file the move put at the
    // new place, takes the presets with it.
    const bool oldTakenAway = takesAway (c.act)
                              && (c.place == Place::old || (c.place == Place::settings && adversary.replacedAFile));
    if (! oldTakenAway)
        p.need (holds (next.shown, { "kept", "doomed" }) || holds (atOld, { "kept", "doomed" }),
                "the old place's presets are shown, or still whole there");
    if (adversary.theirsWritten && c.place == Place::old)
        p.need (holds (next.shown, { theirs }) || holds (atOld, { theirs }),
                "the other program's change at the old place is shown, or still there");
    // Without a rename that never replaces, a file put at the settings
    // name after the last look and before the plain rename is replaced: the
    // window README names.
    const bool inTheWindow = scene.kind == MoveKind::plainRename && adversary.actedBeforePlainRenameOnto (scene.file.getFileName());
    if (adversary.theirsWritten && c.place == Place::settings && ! inTheWindow)
        p.need (holds (next.shown, { theirs }), "the other program's file at the settings name stays and is used");
    if (adversary.secondSaved)
        p.need (holds (next.shown, { "second" }), "the second saver's change is shown");
    if (adversary.lockHeld)
        p.need (took < changeWaitMs + slackMs, "the move waits once (" + juce::String (took, 0) + " ms)");
    p.need (bytesOf (scene.outside) == scene.outsideBytes, "nothing outside the folders changed");
    next.check (p);
    if (p.text.isNotEmpty())
        p.text += " [shown: " + listed (next.shown) + "; at the old place: " + listed (atOld) + "]";
    return p.text;
}
} // namespace

namespace
{
// The acts on freed inode numbers, and the removal made again, at a call
// of the move (first: the host that moved, before the next starts): no
// pipe or link to nothing ever reaches the settings name; what another
// program put at the old place stays there (its own file may have been
// moved whole, as the file at the old place, where it is this host's); a
// file the move looked at and found removed and made again is shown by
// the host that moved (read at the old place, or moved later), never
// hidden behind an empty settings file.
juce::String judgeOldPlace (const MoveScene& scene, const Case& c, Adversary& adversary, SettingsFile& first)
{
    Problems p;
    if (c.act == Act::removeAndMakeAgain)
        adversary.makeAgainNow();
    const auto* settings = scene.file.getFullPathName().toRawUTF8();
    struct stat now {}, led {};
    if (c.place == Place::old && ::lstat (settings, &now) == 0)
        p.need (S_ISREG (now.st_mode) || (S_ISLNK (now.st_mode) && ::stat (settings, &led) == 0 && S_ISREG (led.st_mode)),
                "the settings name holds no pipe and no link to nothing");
    const auto& put = adversary.put;
    const auto* old = scene.old.getFullPathName().toRawUTF8();
    const bool stays = ::lstat (old, &now) == 0 && now.st_ino == put.st_ino && now.st_mode == put.st_mode && now.st_uid == put.st_uid;
    if (onFreedNumber (c.act) && put.st_ino != 0)
        p.need (stays || (c.act == Act::fileOnFreedNumber && put.st_uid == ::geteuid() && holds (presetsIn (scene.file), { theirs })),
                "what it put at the old place stays there");
    if (c.act == Act::removeAndMakeAgain && adversary.madeAgain)
    {
        // (Removed right before the move's first look at the old name, and
        // made again after it, the file was never seen by this host: only
        // the next start can take it.)
        size_t firstLook = 0;
        while (firstLook < adversary.seenCalls.size()
               && ! (adversary.seenCalls[firstLook].first == FolderCalls::Call::status && ! adversary.seenCalls[firstLook].second
                     && adversary.seenNames[firstLook].first == scene.old.getFileName().toStdString()))
            ++firstLook;
        if ((size_t) adversary.point != firstLook)
        {
            MicrotuningPresets store (first);
            const auto shown = userPresetsOf (store);
            p.need (holds (shown, { "kept", "doomed" }), "the host that moved shows the presets made again: " + listed (shown));
        }
    }
    return p.text;
}

// Runs run as nobody (its saved user id root's, so that the other program
// acting in it can make root's pipe or file), the scene given to nobody
// first.
std::string asNobody (const MoveScene& scene, const std::function<std::string()>& run)
{
    if (::geteuid() != 0)
        return run(); // (run by a user, as that user)
    if (! giveTreeToNobody (scene.root))
        return "cannot give the scene to nobody";
    const auto said = testsupport::inChild ([&]() -> std::string
    {
        if (::setgroups (0, nullptr) != 0 || ::setresgid (nobody, nobody, nobody) != 0 || ::setresuid (nobody, nobody, 0) != 0)
            return "cannot become nobody";
        return run();
    });
    return said.empty() ? said : said + " [as nobody]";
}
} // namespace

// The move from the old place by linking, by copying (put in place by a
// rename that never replaces, or by a plain rename where there is none)
// and of a symbolic link, and the start that finishes what a killed move
// left, on tmpfs and on ext4, with another program acting at each of its
// calls: the old place's presets are shown by the next host, or are still
// whole at the old place; another program's file put at the settings name
// stays there and is used (but in the plain rename's window README names),
// and one put at the old place is shown or kept there; a kill at any call
// leaves the presets to the next host, which finishes what the move began
// and leaves nothing of it behind; the next host's save goes through. And
// the hard link refused (EPERM) for what another user put at the old place
// right before it (whenTheLinkIsRefused).
TEST (SettingsFolderAdversary, TheMoveNeverHidesOrLosesThePresetsWhateverAnotherProgramDoesAtAnyCall)
{
    const ShortWaits waits;
    struct Row
    {
        Disk disk;
        MoveKind kind;
        Case c;
        int point, calls;
        bool linkRefused = false; // the other program acts right before the hard link, which is refused
        bool asNobody = false;    // the host runs as nobody (under protected hard links)
    };
    std::vector<Row> rows;
    for (const auto disk : { Disk::memory, Disk::ext4 })
    {
        if (reduced && disk == Disk::ext4)
            continue;
        for (const bool asNobody : { false, true })
            for (const auto act : { Act::othersFolder, Act::othersPipe, Act::othersFile })
                rows.push_back ({ disk, MoveKind::link, { act, Place::old }, -1, 0, true, asNobody });
        for (const auto kind : { MoveKind::link, MoveKind::plainRename, MoveKind::copy, MoveKind::symlink, MoveKind::finish })
        {
            // (The acts on freed numbers where a file system hands them on,
            // ext4, as root and as nobody; on tmpfs in the sanitizer tree,
            // which runs no ext4, each at every eighth call in turn. A link
            // at the old place gets none of them.)
            const bool onOldFile = kind == MoveKind::link || kind == MoveKind::copy || kind == MoveKind::finish;
            const bool freedNumbers = onOldFile && (disk == Disk::ext4 || reduced);
            int calls = 0;
            {
                MoveScene scene (disk, kind);
                calls = countCalls ([&] (auto observer)
                {
                    const auto move = runMove (scene, observer);
                    if (kind == MoveKind::finish)
                        EXPECT_EQ (move.outcome, SettingsFileMove::Outcome::nothingToMove) << move.describe();
                    else
                        EXPECT_TRUE (move.outcome == SettingsFileMove::Outcome::moved
                                     || move.outcome == SettingsFileMove::Outcome::copied)
                            << nameOf (kind) << ": " << move.describe();
                });
                EXPECT_TRUE (leftOvers (scene).isEmpty()) << nameOf (kind) << ": " << leftOvers (scene).joinIntoString (", ");
                EXPECT_TRUE (holds (NextHost (scene).shown, { "kept", "doomed" })) << nameOf (kind);
            }
            EXPECT_GT (calls, 10);
            for (int point = 0; point < calls; ++point)
            {
                const auto cases = moveCatalogue();
                for (size_t a = 0; a < cases.size(); ++a)
                    if (! reduced || (point + (int) a) % 4 == 0)
                        rows.push_back ({ disk, kind, cases[a], point, calls });
                if (! freedNumbers)
                    continue;
                int a = 0;
                for (const auto act : { Act::pipeOnFreedNumber, Act::linkOnFreedNumber, Act::fileOnFreedNumber, Act::removeAndMakeAgain })
                    for (const bool nobodyHost : { false, true })
                        if ((! nobodyHost || (act != Act::removeAndMakeAgain && kind != MoveKind::finish))
                            && (! reduced || (point + a++) % 8 == 0))
                            rows.push_back ({ disk, kind, { act, Place::old }, point, calls, false, nobodyHost });
            }
        }
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        if (row.linkRefused)
        {
            const auto what = whenTheLinkIsRefused (row.disk, row.c.act, row.asNobody);
            return what.empty() ? std::string()
                                : (juce::String (nameOf (row.kind)) + " on " + nameOf (row.disk) + ": " + nameOf (row.c.act)
                                   + " " + nameOf (row.c.place) + " right before the hard link: ")
                                          .toStdString()
                                      + what;
        }
        const auto where = (juce::String (nameOf (row.kind)) + " on " + nameOf (row.disk) + ": " + nameOf (row.c.act) + " "
                            + nameOf (row.c.place) + " at call " + juce::String (row.point) + " of "
                            + juce::String (row.calls) + ": ")
                               .toStdString();
        MoveScene scene (row.disk, row.kind);
        Problems p;
        if (row.c.act == Act::kill)
        {
            const pid_t child = ::fork();
            if (child < 0)
                return where + "cannot fork";
            if (child == 0)
            {
                Adversary adversary (scene.places, row.c, row.point);
                runMove (scene, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
                ::_exit (0);
            }
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            p.need (WIFEXITED (status) && WEXITSTATUS (status) == 0, "the killed host ended as it was killed");
            const NextHost next (scene);
            p.need (holds (next.shown, { "kept", "doomed" }), "the next host shows the presets: " + listed (next.shown));
            next.check (p);
            return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
        }
        const auto run = [&]() -> std::string
        {
            Adversary adversary (scene.places, row.c, row.point);
            SettingsFile first;
            const auto start = waitingNowMs();
            runMove (scene, [&] (const FolderCalls::Seen& call) { adversary.seen (call); }, &first);
            const auto took = waitingNowMs() - start;
            adversary.letGo();
            auto what = judgeOldPlace (scene, row.c, adversary, first);
            const auto more = judgeMove (scene, row.c, adversary, took);
            what += (what.isNotEmpty() && more.isNotEmpty() ? "; " : "") + more;
            return what.isEmpty() ? std::string() : where + what.toStdString();
        };
        return row.asNobody ? asNobody (scene, run) : run();
    });
    report (failed, (long) rows.size(), "the move with another program acting at one of its calls");
}

namespace
{
// Whether process pid is asleep in an open (of a pipe nobody reads): where
// the kernel names the place it sleeps, by that place; where it hides it
// ("0"), by the system call the process waits in, numbered as for this
// program's own word size (open and openat are 2 and 257 on x86-64, 5 and
// 295 on 32-bit x86; a 32-bit program the emulator runs shows the host's).
bool waitsInOpen (pid_t pid)
{
    const auto proc = "/proc/" + std::to_string (pid);
    std::string stat;
    std::getline (std::ifstream (proc + "/stat"), stat);
    const auto close = stat.rfind (')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
        return false;
    std::string where;
    std::getline (std::ifstream (proc + "/wchan"), where);
    if (! where.empty() && where != "0")
        return where == "wait_for_partner" || where == "fifo_open";
    std::ifstream syscall (proc + "/syscall");
    long number = -1;
    if (! (syscall >> number))
        return false;
#if defined(__i386__)
    return number == 5 || number == 295 || number == 2 || number == 257;
#else
    return number == 2 || number == 257;
#endif
}

// A child process this test forked, ended (killed and reaped) when the test
// leaves its scope on any path, a failed assertion's included, unless it
// was reaped already.
struct ForkedChild
{
    pid_t pid = -1;

    ~ForkedChild()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
};
} // namespace

// Another program's writer waiting on a pipe at the old place (`echo data >
// ~/vantrel/Melvane.settings`) while a host starts with a settings file at
// the new place (and files a killed move left to finish): the start opens
// nothing there that is no regular file, so the writer still waits when
// the start ends, and its data reaches whoever reads the pipe later
// (never let go early to die of SIGPIPE with its data).
TEST (SettingsFolderAdversary, AStartNeverLetsGoAWriterWaitingOnAPipeAtTheOldPlace)
{
    MoveScene scene (Disk::memory, MoveKind::finish);
    const auto* old = scene.old.getFullPathName().toRawUTF8();
    ASSERT_EQ (::unlink (old), 0);
    ASSERT_EQ (::mkfifo (old, 0600), 0);
    // The writer tells, through go, whether its open returned before this
    // test let it go.
    int go[2];
    ASSERT_EQ (::pipe2 (go, O_CLOEXEC), 0);
    ForkedChild child;
    const pid_t writer = child.pid = ::fork();
    ASSERT_GE (writer, 0);
    if (writer == 0)
    {
        ::close (go[1]);
        const int fd = ::open (old, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            ::_exit (3);
        ::fcntl (go[0], F_SETFL, O_NONBLOCK);
        char said = 0;
        if (::read (go[0], &said, 1) != 1)
            ::_exit (2); // let go before its reader came
        ::_exit (::write (fd, "data", 4) == 4 ? 0 : 4);
    }
    // (go[0] stays open here too: a writer let go early and ended leaves
    // the "g" below a reader, never a SIGPIPE for this process.)
    const auto until = now() + 20000;
    while (! waitsInOpen (writer) && now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (waitsInOpen (writer)) << "the writer waits on the pipe";

    {
        NextHost next (scene);
        EXPECT_TRUE (holds (next.shown, { "kept", "doomed" })) << listed (next.shown);
    }

    // Its reader comes now.
    ASSERT_EQ (::write (go[1], "g", 1), 1);
    const int reader = ::open (old, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (reader, 0);
    std::string got;
    int status = 0;
    for (bool ended = false; got.size() < 4 && now() < until + 20000;)
    {
        pollfd polled { reader, POLLIN, 0 };
        ::poll (&polled, 1, 100);
        char buffer[16];
        const auto n = ::read (reader, buffer, sizeof (buffer));
        if (n > 0)
            got.append (buffer, (size_t) n);
        if (ended)
            break;
        ended = ::waitpid (writer, &status, WNOHANG) == writer;
        if (ended)
            child.pid = -1;
    }
    ::close (reader);
    ::close (go[0]);
    ::close (go[1]);
    if (child.pid > 0)
    {
        // Its data came, or the time is up: it ends of itself in the first case.
        for (const auto end = now() + 20000; child.pid > 0 && now() < end;)
            if (::waitpid (writer, &status, WNOHANG) == writer)
                child.pid = -1;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_LT (child.pid, 0) << "the writer did not end";
    }
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "the writer was let go by the start (status " << status << ")";
    EXPECT_EQ (got, "data");
}

// Two hosts starting at once, the second in a process of its own held at
// each of its calls and let go at each call of the first: a host that
// could not move the file meanwhile (the other held the new folder past
// its wait) takes it where it is at its next reading, shows the presets
// and saves.
TEST (SettingsFolderAdversary, HostsStartingAtOnceBothShowThePresetsAndSave)
{
    const ShortWaits waits (20);
    const auto disk = reduced ? Disk::memory : Disk::ext4;
    struct Row
    {
        MoveKind kind;
        int k, j;
    };
    std::vector<Row> rows;
    for (const auto kind : { MoveKind::copy })
    {
        int calls = 0;
        {
            MoveScene scene (disk, kind);
            calls = countCalls ([&] (auto observer) { runMove (scene, observer); });
        }
        // (The second counts its calls before them only.)
        for (int k = 0; k < calls / 2; k += reduced ? 5 : 1)
            for (int j = 0; j < calls; j += reduced ? 10 : 2)
                rows.push_back ({ kind, k, j });
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        MoveScene scene (disk, row.kind);
        SecondHost second ({ row.k }, [&scene]
        {
            SettingsFile holder;
            injectMoveFailuresForTesting (scene.failures());
            holder.moveAndUse (MoveScene::oldOptions(), MoveScene::newOptions());
            MicrotuningPresets store (holder);
            return holds (userPresetsOf (store), { "kept", "doomed" });
        });
        second.stopped();
        SettingsFile first;
        int calls = 0;
        runMove (scene, [&] (const FolderCalls::Seen&)
        {
            if (calls++ == row.j)
                second.finish();
        }, &first);
        second.finish();
        Problems p;
        p.need (! second.lost, "the second host ends");
        p.need (second.saved, "the second host shows the presets");
        MicrotuningPresets store (first);
        const auto shown = userPresetsOf (store);
        p.need (holds (shown, { "kept", "doomed" }), "the first host shows the presets: " + listed (shown));
        p.need (store.savePreset ("ours", someCents), "the first host saves ("
                                                         + MicrotuningPresetMessages::explain (store.getLastFailure()) + ")");
        const auto after = userPresetsOf (store);
        p.need (holds (after, { "kept", "doomed", "ours" }), "every change is shown: " + listed (after));
        p.need (leftOvers (scene).isEmpty(), "nothing of a move is left");
        injectMoveFailuresForTesting ({});
        if (p.text.isEmpty())
            return {};
        return (juce::String (nameOf (row.kind)) + ": the second stopped at its call " + juce::String (row.k)
                + ", let go at the first's call " + juce::String (row.j) + ": " + p.text)
            .toStdString();
    });
    report (failed, (long) rows.size(), "two hosts starting at once, interleaved call by call");
}

// ---------------------------------------------------------------------------
// In a sandbox

namespace
{
// A host in a sandbox, in this (worker) process while it lives: no /proc
// (an empty folder in its place: no file is reopened or linked through it)
// and the open-file-description lock commands refused with refused, as a
// system-call filter refuses them.
struct Sandbox
{
    Sandbox (const juce::File& emptyProc, int refused)
    {
        FolderCalls::setProcFolderForTesting (emptyProc.getFullPathName().toStdString());
        FolderCalls::refuseOpenFileLocksForTesting (refused);
    }
    ~Sandbox()
    {
        FolderCalls::setProcFolderForTesting ({});
        FolderCalls::refuseOpenFileLocksForTesting (0);
    }
};

// Watches for the two windows a sandbox leaves (README names them): without
// /proc, a file looked at is opened by its name right after the name was
// seen to hold it, so a pipe another program puts there in between is
// opened; where record locks are refused, a record lock another program
// takes on the settings file after the change asked for one (once it has
// read the file) is not kept out.
struct SandboxWindows
{
    explicit SandboxWindows (const juce::File& emptyProc) : proc (emptyProc.getFullPathName()) {}

    // Before and after the adversary is told of the call.
    void seen (const FolderCalls::Seen& call, Adversary& adversary)
    {
        const bool before = adversary.acted;
        adversary.seen (call);
        if (! before && adversary.acted)
        {
            actedBetweenLookAndOpening = byName && ((call.call == FolderCalls::Call::status && call.after)
                                                    || (call.call == FolderCalls::Call::open && ! call.after));
            actedAfterRecordLockQuery = queriedAfterRead;
        }
        if (call.call == FolderCalls::Call::open && call.after)
            byName = call.error != 0 && call.name != nullptr && juce::String (call.name).startsWith (proc);
        if (call.call == FolderCalls::Call::read && call.after)
            read = true;
        if (call.call == FolderCalls::Call::recordLock && call.after && read)
            queriedAfterRead = true;
    }

    const juce::String proc;
    bool byName = false, read = false, queriedAfterRead = false;
    bool actedBetweenLookAndOpening = false, actedAfterRecordLockQuery = false;
};
} // namespace

// A save, a delete and the move by a host with no /proc whose record-lock
// commands are refused (EPERM and EACCES by turns), with another program
// acting at each call (as above: a rename over the file, its removal, its
// removal and making again, a pipe or a link put there; a second saver;
// a kill; a record lock of each kind on the settings file or the lock
// file; at the old place, a file, pipe or link put at a freed inode
// number), on tmpfs and ext4, each followed by the next host's save in the
// same sandbox: every change reported done is kept, another program's file
// is never taken for the one looked at, and another program's record lock
// is "in use".
TEST (SettingsFolderAdversary, InASandboxEveryChangeAndTheMoveKeepWhatIsReportedDone)
{
    const ShortWaits waits;
    const auto emptyProc = testsupport::createUniqueTempFolder ("melvane-empty-proc");
    const auto refusalAt = [] (int point) { return point % 2 == 0 ? EPERM : EACCES; };
    struct Row
    {
        bool move;
        Mode mode;
        Case c;
        int point, calls;
    };
    std::vector<Row> rows;
    for (const auto disk : { Disk::memory, Disk::ext4 })
    {
        if (reduced && disk == Disk::ext4)
            continue;
        for (const auto& mode : { Mode { Operation::save, false, true, disk }, Mode { Operation::remove, false, true, disk } })
        {
            int calls = 0;
            {
                const Sandbox sandbox (emptyProc, EPERM);
                Scene scene (disk);
                calls = countCalls ([&] (auto observer) { EXPECT_TRUE (run (scene, mode, observer).done) << mode.describe(); });
            }
            ASSERT_GT (calls, 10);
            int a = 0;
            for (int point = 0; point < calls; ++point)
            {
                for (const auto act : { Act::renameOver, Act::remove, Act::makeAgain, Act::pipe, Act::pipeWithWriter,
                                        Act::link, Act::saverWithFolderLock, Act::kill })
                    if (! reduced || a++ % 4 == 0)
                        rows.push_back ({ false, mode, { act, Place::settings }, point, calls });
                // lockf on the settings file with its version written back
                // at the end, and in turn a record lock of each kind on
                // the settings file or the lock file.
                const int turn = point / 2;
                rows.push_back ({ false, mode,
                                  point % 2 == 0 ? Case { Act::lockfWriteBack, Place::settings }
                                                 : Case { recordLockActs[turn % 4], turn % 8 < 4 ? Place::settings : Place::lock },
                                  point, calls });
            }
        }
        int calls = 0;
        {
            const Sandbox sandbox (emptyProc, EPERM);
            MoveScene scene (disk, MoveKind::link);
            calls = countCalls ([&] (auto observer)
            {
                const auto move = runMove (scene, observer);
                EXPECT_EQ (move.outcome, SettingsFileMove::Outcome::copied) << "no /proc to link through: " << move.describe();
            });
        }
        ASSERT_GT (calls, 10);
        const Mode moving { Operation::save, false, true, disk };
        int a = 0;
        for (int point = 0; point < calls; ++point)
        {
            auto cases = moveCatalogue();
            for (const auto act : { Act::pipeOnFreedNumber, Act::linkOnFreedNumber, Act::fileOnFreedNumber, Act::removeAndMakeAgain })
                cases.push_back ({ act, Place::old });
            for (const auto& c : cases)
                if (! reduced || a++ % 4 == 0)
                    rows.push_back ({ true, moving, c, point, calls });
        }
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        const Sandbox sandbox (emptyProc, refusalAt (row.point));
        const auto where = ((row.move ? "the move on " + juce::String (nameOf (row.mode.disk)) : row.mode.describe()) + ", "
                            + (refusalAt (row.point) == EPERM ? "EPERM" : "EACCES") + ": " + nameOf (row.c.act) + " "
                            + nameOf (row.c.place) + " at call " + juce::String (row.point) + " of " + juce::String (row.calls)
                            + ": ")
                               .toStdString();
        if (! row.move)
        {
            Scene scene (row.mode.disk);
            SettingsFileLock::setChangeWaitForTesting (waitOf (row.c.act));
            SettingsFileScreen::setQuietTimeForTesting (quietTimeOf (row.c.act));
            if (row.c.act == Act::kill)
            {
                const auto what = killedAt (scene, row.mode, row.point);
                return what.isEmpty() ? std::string() : where + what.toStdString();
            }
            Adversary adversary (scene.places, row.c, row.point);
            SandboxWindows windows (emptyProc);
            const auto outcome = run (scene, row.mode, [&] (const FolderCalls::Seen& call) { windows.seen (call, adversary); });
            adversary.letGo();
            // (A pipe put inside its window may be opened: its writer is
            // then judged as that of a pipe without one. What lockf's
            // holder writes back inside its window may be replaced.)
            const bool inWindow = windows.actedBetweenLookAndOpening && row.c.act == Act::pipeWithWriter;
            if (windows.actedAfterRecordLockQuery && row.c.act == Act::lockfWriteBack)
                adversary.theirsWritten = false;
            Problems p;
            p.text = judge (scene, row.mode, inWindow ? Case { Act::pipe, row.c.place } : row.c, adversary, outcome);
            followUp (scene, p);
            if (! inWindow)
                judgeQuietActsAfterFollowUp (adversary, p);
            return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
        }
        MoveScene scene (row.mode.disk, MoveKind::link);
        Problems p;
        if (row.c.act == Act::kill)
        {
            const pid_t child = ::fork();
            if (child < 0)
                return where + "cannot fork";
            if (child == 0)
            {
                Adversary adversary (scene.places, row.c, row.point);
                runMove (scene, [&] (const FolderCalls::Seen& call) { adversary.seen (call); });
                ::_exit (0);
            }
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            p.need (WIFEXITED (status) && WEXITSTATUS (status) == 0, "the killed host ended as it was killed");
            const NextHost next (scene);
            p.need (holds (next.shown, { "kept", "doomed" }), "the next host shows the presets: " + listed (next.shown));
            next.check (p);
            return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
        }
        Adversary adversary (scene.places, row.c, row.point);
        SettingsFile first;
        const auto start = waitingNowMs();
        runMove (scene, [&] (const FolderCalls::Seen& call) { adversary.seen (call); }, &first);
        const auto took = waitingNowMs() - start;
        adversary.letGo();
        auto what = judgeOldPlace (scene, row.c, adversary, first);
        const auto more = judgeMove (scene, row.c, adversary, took);
        what += (what.isNotEmpty() && more.isNotEmpty() ? "; " : "") + more;
        return what.isEmpty() ? std::string() : where + what.toStdString();
    });
    emptyProc.deleteRecursively();
    report (failed, (long) rows.size(), "a change or the move in a sandbox with another program acting at one of its calls");
}

namespace
{
// What in the tree at root (root included, links themselves) is not
// nobody's.
std::string notNobodys (const juce::File& root)
{
    std::string found;
    std::error_code error;
    const auto top = root.getFullPathName().toStdString();
    struct stat st {};
    if (::lstat (top.c_str(), &st) == 0 && st.st_uid != nobody)
        found += " " + top;
    for (std::filesystem::recursive_directory_iterator i (top, error), end; ! error && i != end; i.increment (error))
        if (::lstat (i->path().c_str(), &st) == 0 && st.st_uid != nobody)
            found += " " + i->path().string().substr (top.size());
    return found;
}
} // namespace

// A host run as root with the user's home (nobody's here), killed at each
// call of its start (the move by linking, by copying, of a symbolic link):
// what it made by then (the new folder, its lock file, a copy, a link) is
// the user's from the start, and so is all a later root start makes, so
// the next start, run as the user, shows the presets and saves (a settings
// file that is a link is refused as one, by design). Where the user's old
// folder is read-only (0555), so that the user may not make the new folder
// in it, a root host makes nothing there either: once the user makes the
// folder writable, the user's start moves the file and saves.
TEST (SettingsFolderAdversary, ARootHostKilledAtAnyCallOfItsStartLeavesTheUserAHostThatSaves)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the host as root in nobody's home (CI runs this as root)";
    const ShortWaits waits;
    const auto disk = reduced ? Disk::memory : Disk::ext4;
    struct Row
    {
        MoveKind kind;
        int point, calls;
        bool readOnlyOld; // the user's old folder is read-only (0555)
    };
    // The scene given to nobody, the old folder read-only where asked.
    const auto given = [] (const MoveScene& scene, bool readOnlyOld)
    {
        return giveTreeToNobody (scene.root)
               && (! readOnlyOld || ::chmod (scene.old.getParentDirectory().getFullPathName().toRawUTF8(), 0555) == 0);
    };
    std::vector<Row> rows;
    for (const auto& [kind, readOnlyOld] : { std::pair { MoveKind::link, false }, std::pair { MoveKind::copy, false },
                                              std::pair { MoveKind::symlink, false }, std::pair { MoveKind::link, true } })
    {
        int calls = 0;
        {
            MoveScene scene (disk, kind);
            ASSERT_TRUE (given (scene, readOnlyOld));
            calls = countCalls ([&] (auto observer) { runMove (scene, observer); });
        }
        EXPECT_GT (calls, readOnlyOld ? 5 : 10) << nameOf (kind);
        for (int point = 0; point < calls; ++point)
            if (! reduced || point % 4 == 0)
                rows.push_back ({ kind, point, calls, readOnlyOld });
    }
    const auto failed = sideBySide ((long) rows.size(), [&] (long i) -> std::string
    {
        const auto& row = rows[(size_t) i];
        const auto where = (juce::String (nameOf (row.kind)) + (row.readOnlyOld ? " from a read-only old folder" : "")
                            + " on " + nameOf (disk) + " as root, killed at call " + juce::String (row.point) + " of "
                            + juce::String (row.calls) + ": ")
                               .toStdString();
        MoveScene scene (disk, row.kind);
        if (! given (scene, row.readOnlyOld))
            return where + "cannot give the scene to nobody";
        const pid_t child = ::fork();
        if (child < 0)
            return where + "cannot fork";
        if (child == 0)
        {
            int seen = 0;
            runMove (scene, [&] (const FolderCalls::Seen&)
            {
                if (seen++ == row.point)
                    ::_exit (0);
            });
            ::_exit (1);
        }
        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return where + "the root host was not killed there";
        Problems p;
        const auto roots = notNobodys (scene.root);
        p.need (roots.empty(), "nothing the root host made is root's:" + juce::String (roots));
        // A later root start (a host run as root again) makes nothing of
        // root's either.
        runMove (scene, {});
        const auto later = notNobodys (scene.root);
        p.need (later.empty(), "nothing a later root start made is root's:" + juce::String (later));
        // The next start, as the user: nothing made for it is another's.
        // (From a read-only old folder, the user may not make the new
        // folder, and nothing was made there for it: no save.)
        const auto asTheUser = [&] (bool readOnly)
        {
            return testsupport::inChild ([&]() -> std::string
            {
                if (::setgroups (0, nullptr) != 0 || ::setresgid (nobody, nobody, nobody) != 0
                    || ::setresuid (nobody, nobody, nobody) != 0)
                    return "cannot become nobody";
                Problems q;
                const NextHost next (scene);
                q.need (holds (next.shown, { "kept", "doomed" }), "the next host shows the presets: " + listed (next.shown));
                if (readOnly)
                {
                    q.need (! next.saved && ! scene.file.getParentDirectory().exists(),
                            "nothing was made where the user may not make it (the new folder)");
                    return q.text.toStdString();
                }
                q.need (next.saved || row.kind == MoveKind::symlink,
                        "the next host saves: " + MicrotuningPresetMessages::explain (next.store.getLastFailure()));
                next.check (q);
                return q.text.toStdString();
            });
        };
        std::string said = asTheUser (row.readOnlyOld);
        if (row.readOnlyOld && said.empty())
        {
            // The user makes the old folder writable: the user's next start
            // makes the new folder, moves the file and saves.
            ::chmod (scene.old.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
            said = asTheUser (false);
        }
        if (! said.empty())
            p.need (false, juce::String (said));
        return p.text.isEmpty() ? std::string() : where + p.text.toStdString();
    });
    report (failed, (long) rows.size(), "a root host killed at a call of its start, then the user's");
}
