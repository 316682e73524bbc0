// The per-user settings file: its options, the one-time move from the
// maker's folder into the product folder, and the processor's holder of the
// open file.
//
// Threads: the free functions on the message thread or the thread that
// builds a processor (no shared state but the tests' injected failures,
// read under a lock); SettingsFile on the message thread once built.
#pragma once

#include "model/plugin/SettingsFileScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace vantrel
{
// Moves the file of oldOptions to the place of newOptions when only the old
// one exists (creating the new folder first); melvane::moveSettingsFile,
// whose outcome the processor keeps. Never throws.
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions);

namespace melvane
{
// What became of the move of the settings file from its old place.
struct SettingsFileMove
{
    enum class Outcome
    {
        nothingToMove, // no old file, or a file at the new place already (which is used)
        moved,         // renamed, or linked and the old name removed
        copied,        // copied across file systems (or where neither works), then the old one removed
        notMoved       // the old file is where it was, and is to be read there: failure says why
    };

    Outcome outcome = Outcome::nothingToMove;
    juce::File from, to;
    int error = 0;          // notMoved: the system's error number, when it gave one
    juce::String failure;   // notMoved: what could not be done ("the copy could not be written")

    bool isLeftAtOldPlace() const noexcept { return outcome == Outcome::notMoved; }
    // notMoved: what failed and why, in words for the user.
    juce::String describe() const;
};

// The move itself. Only "no such file" at the new place counts as missing:
// whatever is there (a link to nothing included), or a status that cannot
// be read, leaves the old file alone and its place unused (nothingToMove
// when the old file's status cannot be read either). Otherwise the new
// folder is made (given to the owner of the folder above, as every folder
// made for the user) and the file renamed without replacing anything; a
// file system that cannot rename without replacing gets a hard link and the
// old name's removal. Where neither works (another file system, or one
// without links: EXDEV, EINVAL, EPERM, ENOSYS, EOPNOTSUPP) the file is
// copied: the new file is created exclusively (never following a link),
// given the old file's mode (and owner, by a privileged process), written
// with every byte checked, synced, and read back byte for byte; then the
// old file is removed, only while it is still the file that was copied.
// A step that fails leaves the old file as it was and removes what the move
// made at the new place (only its own file): notMoved, with the reason;
// the settings are then to be read at the old place.
SettingsFileMove moveSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                                   const juce::PropertiesFile::Options& newOptions);

// Tests: the system calls of the move fail with these errors (0: they run).
// copy fails the copy's writing, after its file was made.
struct SettingsFileMoveFailures
{
    int rename = 0, link = 0, copy = 0;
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
    // moved is used where it is, to be read only (getMove says why, and a
    // change is to be refused with that).
    void moveAndUse (const juce::PropertiesFile::Options& oldOptions,
                     const juce::PropertiesFile::Options& newOptions);
    const SettingsFileMove& getMove() const noexcept { return move; }

    // The open settings; opens them when the file passes the screen. Null
    // while it does not (or no options were given).
    juce::PropertiesFile* getUserSettings();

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
    juce::PropertiesFile::Options options;
    bool hasOptions = false;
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
