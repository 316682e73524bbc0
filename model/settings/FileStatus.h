// The status of the settings files (what is at a path, whose it is), read
// the one way every settings class reads it, and the ownership of the files
// the plug-in makes for a user.
//
// Only "no such file" means that nothing is there: any other failure of a
// status call (a permission, an I/O error, a value too large for the
// structure) is a failure, reported with its error number, never taken for
// a missing file.
//
// A host run by a privileged user with the user's home folder (sudo keeping
// HOME) would otherwise leave files in the user's settings folder that the
// user can no longer read or lock: a file, folder or symbolic link made
// there is made as the owner of the folder it is made in (makeAsOwnerOf),
// or given to that owner.
//
// Tests can make the status reads of one path fail with a chosen error.
//
// Threads: any thread; the injected failure is read under a lock.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace vantrel::melvane::FolderCalls
{
class Descriptor;
}

namespace vantrel::melvane::FileStatus
{
// A failure that tests make a call on one path give (an error number; 0
// for none). Any thread; read under a lock.
class InjectedFailure
{
public:
    void set (const juce::File& path, int error);
    int of (const juce::File& path) const;

private:
    mutable std::mutex lock;
    juce::String path;
    int error = 0;
};

// One version of one file: which file it is (device and inode) and its size
// and times to the nanosecond, as a status read gives them. "No file" is an
// identity too. A writer compares what it is about to replace with what it
// read: another program that replaced the file (a sync tool, a restore) or
// wrote into it meanwhile shows up as another identity.
struct Identity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    // The file itself, held open by whoever read it (null when not held):
    // while it is held, no other file can be given its inode number, so
    // "is the file at this name still the one read" is answered soundly.
    // Not part of the comparisons.
    std::shared_ptr<FolderCalls::Descriptor> held;
    // The bytes read from it (null when not known). An in-place rewrite
    // that puts the old size and modification time back (a restore) leaves
    // only the change time changed, and an exchange or a rename sets that
    // anew: once the file has been moved, only its bytes tell. Not part of
    // the comparisons.
    std::shared_ptr<const juce::MemoryBlock> bytes;

    static Identity of (const struct stat& info) noexcept;
    static Identity none() noexcept { return {}; }

    // The same file (device and inode), or both none.
    bool isSameFileAs (const Identity& other) const noexcept;
    // The same file with the same size and modification time: its content
    // as it was. (A rename changes the change time of what it moves; the
    // content stays.)
    bool hasSameContentAs (const Identity& other) const noexcept;
    // All of it, the change time included: nothing at all was done to it.
    bool operator== (const Identity& other) const noexcept;
    bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
};

// Fills info with the status of path (of the link itself when followLinks
// is false); 0 when it was read, else the error number (ENOENT: nothing is
// there).
int read (const juce::File& path, struct stat& info, bool followLinks = true);

// The same for file's entry in the open folder folderDescriptor (file
// names the path, for injected failures).
int readIn (int folderDescriptor, const juce::File& file, struct stat& info, bool followLinks = true);

// The status of an open file; file names the file it was opened from (for
// injected failures only). 0 or the error number.
int readOpen (int descriptor, const juce::File& file, struct stat& info);

// Reads an open file from where it stands to its end into data, from byte
// size on (size grows by what is read), growing data (twice as large at a
// time) up to limit bytes; stops at the end or once limit bytes are there.
// A caller that expects a file of n bytes gives data n + 1 bytes: a full
// buffer then says the file grew. 0, or the error number of the read.
int readToEnd (int descriptor, juce::MemoryBlock& data, size_t& size, size_t limit);

// Whether the file open as descriptor holds exactly these bytes now, read
// from its start (the descriptor's position moves; a read that gives less
// than asked is taken for the end, and no read follows it): 0 and same
// set, or the error of a read.
int holdsBytes (int descriptor, const juce::MemoryBlock& bytes, bool& same);

// Whether the file open as descriptor still holds the bytes of version
// (true when they are not known: its size and times then tell alone).
bool holdsBytesOf (int descriptor, const Identity& version);

// When the process is privileged (it may give files away), gives the open
// file or folder to the owner and group of folder, unless they are the
// process's own. Best effort: a failure leaves the file as it is.
void giveToOwnerOf (int descriptor, const juce::File& folder);
// The same with the folder open (folder names it, for injected failures).
void giveToOwnerOfOpen (int descriptor, int folderDescriptor, const juce::File& folder);

// The same for a symbolic link the caller made itself and holds by an
// O_PATH descriptor (link): the link itself is given (never what it leads
// to), by that descriptor, never by a name looked up again.
void giveLinkToOwnerOfOpen (int link, int folderDescriptor, const juce::File& folder);

// Makes something in a folder as the folder's owner: while make runs, when
// the process is privileged and the folder (of status folderStatus) is not
// its own, this thread's file-system user and group are the folder's owner
// and group (setfsuid, setfsgid: this thread's alone; the host's other
// threads keep theirs), so that what make creates is the user's from the
// start, and a host run as root with the user's home that is killed before
// it could give it away leaves nothing the user cannot open, lock or
// remove. Where the owner may not make it (a folder without write
// permission for its owner, the way to it closed to the owner), the host
// makes nothing there for the owner either: make's refusal stands (what it
// made as itself would be root's in the user's folder, for good where it
// was ended before it gave it away). Where the identity cannot be taken
// (no privilege to, in a user namespace), make runs as the process itself
// (the caller then gives away what it made). make's error number (0 when
// made).
int makeAsOwnerOf (const struct stat& folderStatus, const std::function<int()>& make);
// The same with the folder open (folder names it, for injected failures);
// a folder whose status cannot be read: make as the process itself.
int makeAsOwnerOfOpen (int folderDescriptor, const juce::File& folder, const std::function<int()>& make);

// Whether the file or folder open as descriptor (an O_PATH one too) is
// marked immutable or append-only (chattr +i, +a), which keeps everyone,
// root too, from replacing or removing it (in a folder: anything in it).
// Asked of the descriptor itself by statx, which needs no read permission
// (a folder this user may not read, held for its path only) and which a
// sandbox that refuses the attributes' ioctl may allow; where statx is
// refused, or this file system does not report them by it, by the ioctl.
// 0 with attribute "immutable", "append-only", or null for neither (or a
// file system that keeps no such attributes: the ioctl unknown to it);
// else the error of asking when neither way tells (both refused, or the
// ioctl refused a descriptor that holds a folder for its path only:
// EACCES then, the folder's own refusal to be read). Nothing that could
// never be removed again is made in a folder whose answer is not known.
int protectionOf (int descriptor, const char*& attribute);

// protectionOf's attribute, null for neither and for not known (the
// reason a file cannot be replaced, for the user).
const char* protectingAttributeOf (int descriptor);

// Why a folder could not be made: the path at fault (the folder or one
// above it) and what is wrong with it.
struct FolderFailure
{
    enum class Reason
    {
        none,
        cannotRead,   // its status cannot be read (no search permission above it, an I/O error)
        cannotMake,   // it is missing and cannot be made (the folder above takes no new entry)
        notAFolder,   // a file or another kind of file is at its place (kind says what)
        danglingLink, // a symbolic link to a place that does not exist
        linkLoop,     // a symbolic link that leads round in a loop
        cannotSearch  // a folder above the one wanted that this user may not search (where names it)
    };

    Reason reason = Reason::none;
    int error = 0;   // the system's error number
    juce::File where;
    const char* kind = nullptr; // notAFolder: "a file", "a socket"...

    // In words for the user, naming the path ("/home/u/.config/vantrel is a
    // symbolic link to a place that does not exist"); empty without a failure.
    juce::String describe() const;
};

// Makes folder and any missing parent, each given to the owner of the
// folder above it (see giveToOwnerOf). 0 when folder is a folder now, else
// the error number, and why (when asked). Nothing at a path is ever
// replaced or followed into being: a symbolic link to nothing, a link loop
// or a file at a folder's place is a failure that says so.
int makeFolder (const juce::File& folder, FolderFailure* why = nullptr);

// The same without making anything: 0 when folder is a folder or is
// missing (with nothing at its place, and its parents folders or missing),
// else the error number and why (when asked).
int checkFolder (const juce::File& folder, FolderFailure* why = nullptr);

// Where the symbolic link at path leads, as a whole path for the user: a
// relative target is taken from the folder the link is really in (a
// folder on the way that is itself a link counts as where it leads, as the
// system counts it, never "name/.." struck out by its text), and resolved
// as far as it exists. The link's path itself when it cannot be read.
juce::String describeLinkTarget (const juce::File& path);

// What a file of this mode is, in words ("a directory", "a socket"); null
// for a regular file.
const char* kindOf (mode_t mode) noexcept;

// Tests: every later status read of path fails with error (0 ends it),
// and so does a reading of the file that opens it (injectedFailureOf).
void injectFailureForTesting (const juce::File& path, int error);
// The failure injected for path (0: none).
int injectedFailureOf (const juce::File& path);
} // namespace vantrel::melvane::FileStatus
