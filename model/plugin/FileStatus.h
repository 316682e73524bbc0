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
// user can no longer read or lock: a file or folder made there is given to
// the owner of the folder it is made in.
//
// Tests can make the status reads of one path fail with a chosen error.
//
// Threads: any thread; the injected failure is read under a lock.
#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace vantrel::melvane::FileStatus
{
// Fills info with the status of path (of the link itself when followLinks
// is false); 0 when it was read, else the error number (ENOENT: nothing is
// there).
int read (const juce::File& path, struct stat& info, bool followLinks = true);

// The status of an open file; file names the file it was opened from (for
// injected failures only). 0 or the error number.
int readOpen (int descriptor, const juce::File& file, struct stat& info);

// When the process is privileged (it may give files away), gives the open
// file or folder to the owner and group of folder, unless they are the
// process's own. Best effort: a failure leaves the file as it is.
void giveToOwnerOf (int descriptor, const juce::File& folder);

// Makes folder and any missing parent, each given to the owner of the
// folder above it (see giveToOwnerOf). 0 when folder is a folder now, else
// the error number.
int makeFolder (const juce::File& folder);

// What a file of this mode is, in words ("a directory", "a socket"); null
// for a regular file.
const char* kindOf (mode_t mode) noexcept;

// Tests: every later status read of path fails with error (0 ends it).
void injectFailureForTesting (const juce::File& path, int error);
} // namespace vantrel::melvane::FileStatus
