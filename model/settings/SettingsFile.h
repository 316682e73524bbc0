// The per-user settings file: its options, the one-time move from the
// maker's folder into the product folder, and the processor's holder of the
// open file.
//
// Threads: the free functions on the message thread or the thread that
// builds a processor (no shared state but the tests' injected failures,
// read under a lock); SettingsFile on the message thread once built.
#pragma once

#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace vantrel
{
// Moves the file of oldOptions to the place of newOptions when only the old
// one exists; melvane::moveSettingsFile, whose outcome the processor keeps.
// Never throws.
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions);

namespace melvane
{
// What became of the move of the settings file from its old place.
struct SettingsFileMove
{
    enum class Outcome
    {
        nothingToMove, // nothing at the old place, or a settings file at the new place already (which is used)
        moved,         // linked and the old name removed; or a symbolic link made anew
        copied,        // copied (no hard link could be made), then the old one removed
        notMoved       // the old file is where it was, and is to be read there: failure says why
    };

    Outcome outcome = Outcome::nothingToMove;
    juce::File from, to;
    int error = 0;          // the system's error number of the failure, when it gave one
    // notMoved: what could not be done ("the copy could not be written").
    // moved or copied: what could not be done after the new file was whole
    // ("the old file could not be removed after copying..."), else empty.
    juce::String failure;

    bool isLeftAtOldPlace() const noexcept { return outcome == Outcome::notMoved; }
    // The failure and its cause, in words for the user; empty without one.
    juce::String describe() const;
};

// The move itself, run when a processor starts. Every system call of it
// goes through FolderCalls, relative to the two folders, each opened once
// (the old one by its path, the new one held by its lock): never by a path.
//
// Nothing at the old place ("no such file" for the old folder or the file,
// looked at without following a link, and no file a killed move set aside
// there): nothing to move, and nothing is made. Otherwise the new folder's
// SettingsFileLock is taken within lockTimeoutMs (it makes the folder and
// its lock file, given to the owner of the folder above as every folder
// made for the user), which every saver and every other host's move takes
// too, and all that follows runs under it:
// - regular files that a killed move left in the new folder
//   ("<name>.moving-*") are removed; where the folder cannot be listed
//   (a folder this user may not read), those at the names the copy is
//   given there ("<name>.moving-" and 16 hex digits, 0 to 8);
// - whatever is at the new place (a link to nothing included) is used and
//   nothing is moved; a status there that cannot be read leaves the old
//   file where it is (notMoved). What a move killed half-way left is
//   finished then (and once a file is moved there): an old file it had not
//   removed yet goes only when it is the settings file itself (another
//   name of it) or holds its very bytes (such a copy is taken for what a
//   killed move left, even where no move was killed); a
//   file it set aside to remove (a regular file named "<name>.removing-"
//   and 16 hex digits, once or more, in either folder) goes then too, or
//   when it holds nothing the settings file lacks: both read as settings
//   files (SettingsFileScreen::readData), and each of its values is in the
//   settings file under the same key (compared byte for byte), as the same
//   value or, both being XML elements of one tag, with each attribute of
//   its element and each of its children (compared as text) at least as
//   many times (a copy withdrawn because the old file gained a preset
//   holds fewer than the file moved since). Each is read once, judged by
//   those bytes, and removed only while it still holds them, looked at
//   again once set aside (by its size and bytes: the setting aside may
//   give it a new modification time, as FAT through FUSE does); what does
//   not read, or holds more, stays. The
//   old symbolic link set aside (a link moved as a link) goes once the
//   settings name is a link to the same regular file, while it is still
//   that link, and so does the old link still at the old name (a move
//   killed after it made the new link and before it set the old aside)
//   where it is that move's: there before the settings name's link was
//   made (its change time no later); one put there after it (a dotfile
//   manager making its links again) stays. The new folder's set-aside files are looked for through its
//   path, followed (a folder reached through a link). Every
//   file is opened for reading only once a descriptor that opens nothing
//   has shown it to be a regular file (a pipe with another program's
//   writer waiting on it is never opened, the writer never let go). A
//   start that finds nothing at the old place but such files (in either
//   folder) finishes them, taking the lock only where it is free at once;
// - a new folder marked append-only or immutable (chattr +a, +i; looked at
//   before anything is made in it, its lock file too where it has none;
//   read where the folder may not be read too) is no place to move to:
//   nothing could be replaced or removed there again. Nothing is made in
//   it and the old file stays (notMoved, "the new folder is marked
//   append-only ..."), nor in one whose attributes cannot be read at all
//   (notMoved, "the new folder's attributes ... cannot be read"); a
//   settings file there is used;
// - the old place is held open through a descriptor that opens nothing
//   (O_PATH, never followed), and everything the move does with it follows
//   from that descriptor and its own status (what it is, whose, its size
//   and times), never from a look by name (another program that removes
//   the old file and puts a pipe or a link there often gets the freed
//   inode number). It is moved only as what it is:
//   - a regular file (the process's own, or any for a privileged process;
//     another user's file is left where it is: notMoved, "the old settings
//     file is another user's file") gets a hard link at the new place, of
//     the very file held (through its descriptor's entry in /proc), and
//     then loses its old name, while that is still a name of the file
//     linked (a link moves nothing: a file another program puts at the old
//     name meanwhile stays there). The old name is never renamed, nor
//     linked by its name: either moves whatever is at the name at that
//     moment. A file held that has no name left by then (removed, perhaps
//     to be made again, or replaced) is not moved: notMoved, and the old
//     place is read where it is and looked at again later, as after any
//     move that did not finish ("no such file" for a file the move looked
//     at never means "nothing to move"). Where no hard link can be made
//     (another file system, one without links, any refusal, no /proc to
//     link it through), it is copied.
//     The copy goes on only while the old name still holds the very file
//     held, and reads that file itself, reopened through the descriptor
//     that holds it (without /proc, by the old name, only while that holds
//     the file held, and only that very file): a folder, a pipe or another user's file put there is
//     left where it is, untouched (notMoved, saying what is there: "the old
//     file was replaced by a directory while it was moved"). It is read
//     from that one descriptor, held to the end,
//     written under a temporary name of its own in the new folder
//     ("<name>.moving-<random hex>", created exclusively, never through a
//     link, as the new folder's owner; in a folder that cannot be listed,
//     one of the names the next start looks for there), given the old
//     file's mode (and owner, by a privileged process;
//     a file system that keeps neither, such as exFAT, refuses and is
//     written all the same), with every byte checked, synced, and read back
//     byte for byte through a fresh open of the temporary name (while it is
//     still the copy, and only as a regular file). Only then is it put at the settings name, never over
//     anything: a rename that never replaces, else a hard link; where the
//     file system does neither, a plain rename right after the name was
//     found free (under the lock no saver comes between). A file there
//     meanwhile is used, and the copy removed. The folder is synced. The
//     old file is removed only while the settings name still holds the
//     copy and the old name still holds the version copied (the file held
//     open, nothing done to it since: its change time too), and once set
//     aside it is removed only while it holds the bytes copied (its size
//     and bytes: the setting aside may give it a new modification time, as
//     FAT through FUSE does); one changed,
//     replaced or removed meanwhile makes the copy leave the settings name
//     (notMoved, saying which: "changed" when the old name holds the file
//     copied with other content, "replaced" when it holds another file).
//     An old file that cannot be removed stays beside the whole copy, which is used (copied, with failure saying
//     so): two copies are better than none, and the next start uses the
//     new one.
//   - once the settings name holds anything but what the move put there
//     (another program renamed its own settings file over it, a sync tool
//     restoring the folder), what is there stays and is used, and the old
//     file stays too: nothing is ever moved away from the settings name.
//   - a symbolic link that leads to a regular file (a dotfile manager's)
//     is made anew at the new place, leading to the same file (its target
//     read through the descriptor that holds it): an absolute
//     target as it is, a relative one re-expressed from the new folder, or
//     in its absolute form where that would lead elsewhere; either is
//     checked to lead to the same file as the old link. A privileged
//     process (a host run as root with the user's home) makes the link as
//     the new folder's owner (FileStatus::makeAsOwnerOf), and gives it to
//     that owner through the descriptor it holds it by where it could not
//     (never the file it leads to). The old link is then removed, only
//     while it is still that link (moved). The settings
//     file is then a link: read through, and a change is refused naming
//     where it leads.
//   - a link to nothing (a drive not mounted), a link loop, a link to what
//     is no regular file, and a pipe, socket, folder or device at the old
//     place are left there, and nothing but the new folder and its lock
//     file is made: notMoved, saying what is there ("the old settings file
//     is a pipe, not a regular file"). The settings are then read at the
//     old place, where the screen refuses it with its reason, and a change
//     is refused: the user is told what is in the way, and the next look
//     at the settings (SettingsFile), once it is gone, uses the new place.
// The move removes, renames or replaces only what it made itself and still
// holds open, known by that descriptor (FolderCalls::names), never by an
// inode number looked up again by name. A step that fails removes only the
// move's own temporary file (or its own copy or link at the settings name)
// and leaves the old file where it is: notMoved, with the reason; the
// settings are then to be read at the old place, and changes refused.
SettingsFileMove moveSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                                   const juce::PropertiesFile::Options& newOptions,
                                   int lockTimeoutMs = SettingsFileLock::getChangeWaitMs());

// Tests: the system calls of the move fail with these errors (0: they run).
// rename fails every rename that never replaces (the copy's placing;
// EXDEV, another file system, only those between the two folders, and the
// links between them too), link every hard link (before it is made: the
// calls layer is not told of it); copy fails the copy's writing, after its
// file was made.
struct SettingsFileMoveFailures
{
    int rename = 0, link = 0, copy = 0;
    int mode = 0; // the copy's permissions (EPERM: exFAT, which keeps none)
};
void injectMoveFailuresForTesting (SettingsFileMoveFailures failures);

// The settings options: folder "vantrel/Melvane" for the current location,
// "vantrel" for the former one. No framework process lock: changes that
// must not be lost take a SettingsFileLock around reload, change and write.
juce::PropertiesFile::Options getSettingsOptions (bool newLocation);

// The user's settings file of one processor. Only the per-user file is
// opened (there are no settings common to all users), and only after
// SettingsFileScreen has accepted it: a file that fails is neither loaded
// nor written, and is looked at again at the next request, so that a file
// mended meanwhile is used. Building the holder reads nothing. The file is
// opened once, by the screen: the settings are made from the values it read
// from that one descriptor, and the framework never opens the path (a pipe
// put there meanwhile is met by the next screen, which refuses it). The
// open settings are an OpenedSettings, written through SettingsFileWriter
// only.
class SettingsFile
{
public:
    SettingsFile() = default;

    // Before anything has asked for the settings (the processor's
    // constructor): an open file is closed.
    void setStorageParameters (const juce::PropertiesFile::Options& newOptions);

    // The processor's start: moves the file from the old place to the new
    // (moveSettingsFile) and uses the new place; a file that could not be
    // moved, or what is left at the old place as no settings file (a pipe,
    // a link to nothing), is used where it is, to be read only (getMove says
    // why, and a change is to be refused with that). Never throws.
    //
    // While the file is left at the old place, every later request for the
    // settings looks again, without waiting for the lock: once it can be
    // moved (what was in the way is gone, the host that held the new folder
    // past the time limit has moved it itself), the file is taken where it
    // is then, and getMove says what is true then.
    void moveAndUse (const juce::PropertiesFile::Options& oldOptions,
                     const juce::PropertiesFile::Options& newOptions);
    const SettingsFileMove& getMove() const noexcept { return move; }

    // The open settings; opens them when the file passes the screen (after
    // looking again at a move left undone). Null while it does not (or no
    // options were given). deadline: where the screen's reading ends, as
    // for SettingsFileScreen::read (a change passes its own, so that it
    // waits once; 0: a wait from now). justRead, when given, tells whether
    // this call read the file (the settings hold what it read just now);
    // read, when given, then holds the version of the file it read (as
    // SettingsFileScreen::reload gives it, to be compared with a later
    // reading's), and is left alone otherwise.
    juce::PropertiesFile* getUserSettings (double deadline = 0, bool* justRead = nullptr,
                                           FileStatus::Identity* read = nullptr);

    juce::File getFile() const { return options.getDefaultFile(); }
    const juce::PropertiesFile::Options& getOptions() const noexcept { return options; }
    // The screen's verdict on the file when it was last looked at (accepted
    // once it is open).
    SettingsFileScreen::Verdict getLastVerdict() const noexcept { return lastVerdict; }
    // The system's error number when the file could not be read then (0 otherwise).
    int getLastError() const noexcept { return lastError; }
    // What the refusal named then (SettingsFileScreen::Contents::detail).
    const juce::String& getLastDetail() const noexcept { return lastDetail; }

    // Tests: runs hook when the screen has read the file and before the
    // settings are made from what it read; empty ends it.
    void setAfterScreeningForTesting (std::function<void()> hook) { afterScreening = std::move (hook); }

private:
    void use (const juce::PropertiesFile::Options& newOptions);
    void lookAgainAtMove();

    juce::PropertiesFile::Options options, movedFrom, movedTo;
    bool hasOptions = false;
    bool movable = false;
    SettingsFileScreen::Verdict lastVerdict = SettingsFileScreen::Verdict::missing;
    int lastError = 0;
    juce::String lastDetail;
    SettingsFileMove move;
    std::function<void()> afterScreening;
    std::unique_ptr<juce::PropertiesFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
} // namespace melvane
} // namespace vantrel
