// Checked writes of a settings file. The framework's own save writes its
// temporary file through streams that swallow a failed write, then renames
// the cut-short file over the settings file and reports success: a full
// disk, a quota or a file-size limit met half-way costs every stored value.
//
// write() puts the same bytes the framework would write (same format, byte
// for byte) into a new file, checks every write, syncs it to the disk, and
// only then puts it in place of the settings file. On any failure the new
// file is removed and the settings file is left byte for byte as it was.
// Each write makes its new file in a private folder of its own beside the
// settings file ("<name>.saving-" and a random number, made exclusively)
// and works on it through that folder's descriptor only: no other write
// ever shares it (the lock keeps writers apart, but a lock file removed
// meanwhile lets a saver that can lock only the lock file overlap
// another), and nothing put at a name in the settings folder can be taken
// for the new file. What killed writes left behind (such folders, named
// "<name>.saving-" and exactly 16 hex digits, with the new file or the
// version read in them at the settings file's name; a regular file at
// such a name and "<name>.saving", earlier versions' temporary files; and
// any of these set aside for removal by a write killed
// before it removed it: ".removing-" and 16 hex digits added, once or
// more) is removed by the next write, each regular file only once set
// aside and looked at again; a folder, link or pipe at such a name, any
// other name ("<name>.saving-backup"), and anything else in such a folder
// are left alone. A settings folder that cannot be listed (one this user
// may not read) gives nothing to find but by name: a write there names its
// private folder with one of eight fixed endings ("0000000000000000" to
// "0000000000000007", made exclusively as any other), and the next write
// looks for those; what earlier versions left there under other names
// stays.
//
// Every write locks the version it read (advisory locks on that file, held
// open since it was read: an exclusive flock and a shared record lock,
// which other programs' POSIX and open-file-description locks meet) before
// anything else, and keeps it until it is done: two writers that read one version never both replace it, even
// where the lock file is the only lock and it was removed meanwhile (which
// lets a second saver in). The one that waited finds the file replaced and
// is refused as changedMeanwhile; its caller reads the new version. The
// wait ends at the deadline the change's SettingsFileLock was taken with
// (one bound for every wait of a change): a lock on the file still held
// then is another program's (a backup tool's, shared or exclusive, or a
// stalled host's; a flock, a POSIX record lock or an open-file-description
// lock), and the write is refused as inUse, nothing changed.
//
// A write knows its own file and the version it read by descriptors held
// open (the temporary file from its making to the last check; the version
// read by whoever read it, Identity::held), never by an inode number looked
// up again by name after its file was closed: the file system hands a freed
// number to the next file made, often at once.
//
// Every step (the status read, the temporary file's making, renaming and
// removal, the folder's sync) goes through the folder that the lock holds
// open, never through its path: a folder moved away during a save, and
// another put at its place (a backup or sync tool restoring it), is not
// written into, since another process may hold that one's lock. Just
// before the file is replaced, and again before the write says it is done,
// the lock must still be held as it was taken (SettingsFileLock::confirmHold:
// the folder's path and the lock file's still name what is locked), and the
// temporary and then the settings file must still be this write's own.
//
// A write replaces only the version of the file it was given (its identity
// as read under the lock, "no file" included): another program (a sync
// tool, a restore) may replace the file while a save is under way, which
// takes no lock. The file is replaced by exchange (RENAME_EXCHANGE); then
// only what the two names hold, compared with the files held open, decides:
// - the settings name holds this write's file and the version read came
//   out (the file held open, with its size, modification time and the
//   bytes read: a rewrite in place that put the old size and time back
//   shows only in its bytes): done, and the version read goes;
// - the settings name holds this write's file, but another program's file
//   came out (put there between the last check and the exchange): the two
//   are exchanged back, so that it is whole at its place again;
// - the settings name holds another program's file (renamed over this
//   write's own after the exchange): it stays, and the version read goes
//   only while it is still that.
// In the last two the write is refused as changedMeanwhile: the caller
// reads the file again, applies its change to that and tries again. A
// first file is put in place without replacing anything
// (RENAME_NOREPLACE). Where the file system exchanges nothing (EINVAL,
// ENOSYS: some FUSE file systems), the identity is checked right before a
// plain rename, and so are the bytes read (exFAT through FUSE reports the
// modification time as the change time, and FAT through FUSE changes no
// time on a write: there only the bytes show a rewrite in place): a file
// another program puts in place between that check and the rename is
// replaced, a window no check can close there.
//
// A failure before the file is replaced leaves it as it was (lockLost,
// folderReplaced, changedMeanwhile...). One after it (the lock or the
// folder lost, the folder's sync failing, another program replacing the
// file at once) cannot say the change lasts, nor that it is gone:
// notKnownSaved, with why in Result::after.
//
// Before anything is written:
// - the bytes must pass the same screen as the file does when it is read
//   (SettingsFileScreen): a file the plug-in would refuse to read, and so
//   hide every stored value, is never written;
// - the bytes must fit within the process's file-size limit, which would
//   otherwise cut the write short (and end a process that does not ignore
//   the signal it raises). While writing, that signal is held back and
//   taken, so that the host goes on in any case;
// - what is at the settings file's place must be known: only "no such
//   file" is a missing file, any other failure of its status refuses.
//
// A settings folder marked append-only or immutable (chattr +a, +i) takes
// new names, or none, but lets none go: nothing in it could be replaced,
// and a write's private folder could never be removed again. The write is
// refused before anything is made, as cannotReplace with inFolder and the
// attribute (read where the folder is held for its path only too:
// FileStatus::protectionOf). Where whether it is so marked cannot be read
// at all (a sandbox refusing both ways of asking), nothing is made either:
// statusUnknown with inFolder and the error. Such a folder without its
// lock file yet is refused by the lock already
// (SettingsFileLock::Failure::folderProtected, attributesUnknown), before
// the lock file is made.
//
// A settings file that is a symbolic link is never replaced (which would
// turn the link into a plain file, cutting it from the file it leads to):
// the write is refused as isLink. It is read through the link.
//
// A settings file without write permission (mode bits, so that a
// privileged user does not replace it either), or one the user cannot
// write, is never replaced: the write is refused as read-only, or as
// another user's file when it belongs to another user (a hard link to
// another user's file included). The system's answer on the permission is
// about whatever was at the name when it was asked (through a link): once
// it refuses, the name is looked at again, and what another program put
// there meanwhile is told as what it is (isLink; notAFile with its kind;
// another file, changedMeanwhile). Only the version read, still there, is
// read-only or another user's (an answer that is no refusal, such as an
// I/O error, is statusUnknown). A replaced
// file keeps its owner, group (where the writer may set it) and permission
// bits, so that a host run by a privileged user leaves the user's file
// theirs; when the owner cannot be kept the write is refused. A new file
// made by a privileged process goes to the owner of its folder. Owner and
// mode are only ever given to the temporary file this write made itself
// (created exclusively), and a mode only when it differs; a file system
// that keeps no owner or mode (ENOSYS, EOPNOTSUPP: FAT through FUSE) is
// written all the same.
//
// Threads: any thread, one writer per file at a time (the lock). The
// settings' own critical section is held while their values are encoded.
// The test hook is read under a lock.
#pragma once

#include "model/settings/FileStatus.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace vantrel::melvane
{
// A settings object that keeps the options it was opened with, which the
// framework keeps to itself: a checked write needs the storage format and
// whether the settings may be saved at all. Write it with
// SettingsFileWriter::storeValue, not setValue (whose save is the
// framework's unchecked one). A change that was not written when it goes is
// dropped, not written unchecked and unlocked over what others stored.
class OpenedSettings : public juce::PropertiesFile
{
public:
    OpenedSettings (const juce::File& file, const Options& options);
    explicit OpenedSettings (const Options& options);
    // The settings of file holding values, read from it already (by
    // SettingsFileScreen): the file is not opened again.
    OpenedSettings (const juce::File& file, const Options& options, const juce::StringPairArray& values);
    ~OpenedSettings() override;

    const Options& getOptions() const noexcept { return openedWith; }

private:
    Options openedWith;
};

namespace SettingsFileWriter
{
enum class Outcome
{
    written,
    notSaved,          // the settings are not to be saved (opened so), or have no file
    readOnly,          // the settings file has no write permission, or the user cannot write it
    anotherUsers,      // the settings file belongs to another user, and this one may not write it
    folderNotWritable, // no new file can be made in the settings file's folder
    notAFile,          // a folder or another kind of file is at the settings file's place
    statusUnknown,     // what is at the settings file's place cannot be found out (error says why)
    wouldNotRead,      // the new file would fail the screen when read back (verdict says why)
    beyondSizeLimit,   // the new file is larger than the process may write (a file-size limit)
    temporaryInTheWay, // no temporary file could be made: every name tried was taken
    ownerNotKept,      // the new file cannot be given the settings file's owner
    cannotReplace,     // the settings file itself cannot be replaced (append-only, immutable, sticky folder), or
                       // nothing in its folder can (an append-only or immutable folder: Result::inFolder)
    incomplete,        // a write, the sync or the rename failed: the disk may be full
    lockLost,          // the lock was not held, or its lock file was removed or replaced before the file was replaced
    folderReplaced,    // the settings folder was moved or replaced before the file was replaced
    changedMeanwhile,  // another program replaced or changed the settings file since it was read: nothing was changed
    isLink,            // the settings file is a symbolic link, which is not turned into a plain file
    inUse,             // another program holds a lock on the version read past the change's deadline
    notKnownSaved      // the file was replaced, but the save is not known to last or to be in it (after says why)
};

struct Result
{
    Outcome outcome = Outcome::written;
    int error = 0; // the system's error number, when it gave one
    // wouldNotRead: the screen's verdict on the bytes.
    SettingsFileScreen::Verdict verdict = SettingsFileScreen::Verdict::accepted;
    // What is in the way, when known ("a directory"); cannotReplace: the
    // attribute that forbids it, when known ("immutable", "append-only").
    const char* kind = nullptr;
    // cannotReplace: the attribute (kind) is the settings folder's, not
    // the file's; statusUnknown: the settings folder's attributes cannot
    // be read (error says why), so nothing was made in it.
    bool inFolder = false;
    // beyondSizeLimit: the process's file-size limit in bytes.
    juce::int64 sizeLimit = 0;
    // notKnownSaved: what went wrong once the file was replaced: lockLost,
    // folderReplaced, statusUnknown (a status of the last checks could not
    // be read: error), changedMeanwhile (another program replaced it at
    // once; error ENOENT: removed it) or incomplete (the folder's sync
    // failed: error).
    Outcome after = Outcome::written;

    bool wasWritten() const noexcept { return outcome == Outcome::written; }
    // The system's words for the error ("No space left on device"); empty without one.
    juce::String describeError() const;
};

// The file's bytes as the framework writes them in that format: "PROP" and
// the values, "CPRP" and the values compressed at level 9, or the XML
// document.
juce::MemoryBlock encode (const juce::StringPairArray& values, juce::PropertiesFile::StorageFormat format);

// "<name>.saving" beside the settings file: earlier versions' temporary
// file, and the start of the name of every write's private folder
// ("<name>.saving-" and 16 hex digits).
juce::File getTemporaryFile (const juce::File& settingsFile);

// What is beside the settings file under the names above now (exactly
// those), and at them with ".removing-" and 16 hex digits added, once or
// more: what a killed or failed write left behind.
juce::Array<juce::File> findTemporaryFiles (const juce::File& settingsFile);

// Replaces the settings file with these bytes, checked as above, in the
// folder that lock (the file's SettingsFileLock, held by the caller) holds,
// provided it is still the version read (its identity as the caller read
// it under this lock; Identity::none() when there was no file).
Result write (const juce::File& settingsFile, const juce::MemoryBlock& bytes, SettingsFileLock& lock,
              const FileStatus::Identity& read);

// Writes the values the settings hold, in the format of the options; the
// settings then no longer need saving. On failure they still do as much as
// before. The caller holds the file's SettingsFileLock and reloaded the
// settings under it from the version read.
Result save (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options, SettingsFileLock& lock,
             const FileStatus::Identity& read);

// Sets one value (without the framework's save) and writes the settings
// with save(). On failure the value is what it was before, so that no
// later write stores it after all; on success a change message is sent as
// setValue sends one. The caller holds the file's SettingsFileLock.
Result storeValue (juce::PropertiesFile& settings, const juce::PropertiesFile::Options& options,
                   const juce::String& key, const juce::String& value, SettingsFileLock& lock,
                   const FileStatus::Identity& read);

// Gives the file open as to the access control list (POSIX ACL) of the
// file open as from, where it has one; call it after the mode was set
// (the list sets the group's bits as its mask). Where the list cannot be
// set (a file system that keeps none; a sandbox refusing the call), the
// group's bits of to are narrowed to what the list gave the owning group,
// never left wider: mode is the mode to was given. 0, or the error of the
// fallback's mode change. Extended attributes other than the list are not
// copied.
int keepAccessList (int from, int to, mode_t mode);

// How often a caller reads the file again and applies its change once more
// when another program changed it while saving (changedMeanwhile).
constexpr int attemptsWhenChanged = 4;

// Tests: runs hook at the start of every write (after the lock was taken
// and the file reloaded, before anything is written); empty ends it.
void setBeforeWritingForTesting (std::function<void()> hook);
// Tests: runs hook right before the settings file is replaced (after every
// check); empty ends it.
void setBeforeReplacingForTesting (std::function<void()> hook);
// Tests: runs hook right after the settings file was replaced (before the
// folder's sync and the last checks); empty ends it.
void setAfterReplacingForTesting (std::function<void()> hook);

// Tests: how long a write waits for another writer of the same version to
// let go of it (3000 ms unless set).
void setVersionLockWaitForTesting (int milliseconds);

// Tests: system calls that fail as a file system without the feature makes
// them fail (an error number; 0: as the system says).
struct Faults
{
    int renameFlags = 0; // renameat2 with flags (EINVAL: no exchange)
    int changeOwner = 0; // fchown of the new file (ENOSYS: FAT through FUSE)
    int changeMode = 0;  // fchmod of the new file
    int folderSync = 0;  // fsync of the folder after the replacing (EIO)
    int accessList = 0;  // setting the new file's access list (EOPNOTSUPP: a file system without one)
};
void setFaultsForTesting (const Faults& faults);

// The options the settings were opened with: their own for OpenedSettings,
// otherwise the plug-in's settings options.
juce::PropertiesFile::Options optionsOf (const juce::PropertiesFile& settings);
} // namespace SettingsFileWriter
} // namespace vantrel::melvane
