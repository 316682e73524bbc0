// The microtuning presets: six built-in temperaments followed by the user's
// own presets, which live in the per-user settings file under the key
// "MicrotuningPresets" and so are shared by every plug-in instance the user
// runs (and may be edited by hand).
//
// Settings value: an element "MicrotuningPresets" with one child per user
// preset, in the order of saving:
//     <Preset Name="..." Tuning0="0.0" ... Tuning11="-12.0"/>
// Numbers are written with the framework's double-valued attribute setter.
// Reading takes every child element whatever its tag; a missing name reads
// as the empty name, a missing, unreadable or non-finite offset as 0 cents,
// and offsets are limited to -50..50 cents. White space between the
// elements (a value formatted by hand) is no part of it; any other text is
// damage (a preset whose '<' was changed reads as text), and the value is
// then not read at all.
//
// Several instances and processes write the same file: saving and deleting
// take the file's SettingsFileLock, reload it and change only the one
// preset concerned before writing it, so presets that another instance
// saved meanwhile survive; a lock that cannot be had within its time limit
// refuses the change, and so, at once, does a lock file that cannot be made
// or used, or a settings folder that cannot be made. The file is written
// with SettingsFileWriter: every byte reaches the disk before the file is
// replaced, or the change is refused with the file as it was; a read-only
// file is never replaced; a save whose settings folder was moved or
// replaced meanwhile writes only into the folder it held, and is refused;
// a file another program replaced while saving is read again and the
// change applied to it (SettingsFileWriter replaces only the version read);
// a settings file that is a symbolic link is read through it, and a change
// is refused rather than turning the link into a plain file. Every reading goes
// through SettingsFileScreen first:
// a file that fails is not read (the list is the built-ins) and never
// overwritten. A stored value that cannot be read safely or whole (not XML,
// a document type declaration, absurd nesting, text beside the presets,
// more than maximumStoredLength characters or maximumPresets presets) is
// never overwritten either: saving and deleting are then refused. A change
// after which the value, or the file, would no longer pass these checks is
// refused before anything is written, so what was readable stays readable;
// so is a name that would not read back as itself.
//
// Every reading and change records why it failed (getLastFailure), for the
// editor to tell the user; the store itself shows nothing.
//
// Threads: message thread only. The settings file is not owned. Saving and
// deleting may wait for the lock (up to SettingsFileLock::defaultTimeoutMs).
#pragma once

#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel::melvane
{
class SettingsFileLock;

struct MicrotuningPreset
{
    static constexpr int numDegrees = 12;

    juce::String name;
    bool user = false;
    // Cents of the output degrees counted from the output root (index 0 the root).
    std::array<float, numDegrees> cents {};

    // Same name, same kind and the same twelve offsets.
    bool isSameAs (const MicrotuningPreset& other) const;
};

class MicrotuningPresets
{
public:
    static constexpr int numBuiltIns = 6;
    static constexpr float maximumCents = 50.0f;
    static constexpr int maximumStoredLength = 1 << 20; // characters of the settings value
    // Every preset the store can write within maximumStoredLength (a saved
    // preset takes at least 188 characters), with room to spare; more
    // elements than this in a value are not read.
    static constexpr int maximumPresets = 6000;
    static constexpr const char* settingsKey = "MicrotuningPresets";
    // The presets list's one wait (the editor's presets box waits for it):
    // a file another program writes into, or a damaged file read again
    // after SettingsFileScreen's quiet time, holds the list no longer.
    static constexpr int listWaitMs = 500;
    static_assert (listWaitMs > SettingsFileScreen::quietTimeMs, "the list must leave room for a quiet time");

    static_assert (maximumPresets + 2 + SettingsFileScreen::maximumKeys <= SettingsFileScreen::maximumXmlElements,
                   "a file holding the most presets must pass the screen");

    // Why the last reading or change of the user presets failed.
    enum class Problem
    {
        none,
        noSettings,      // no settings file is open: fileVerdict says why, when known
        fileRefused,     // the settings file fails the screen: fileVerdict says why
        fileBusy,        // another program holds the file's lock past the time limit
        lockUnavailable, // the lock file cannot be used (a directory, link, socket...): detail says why
        folderUnusable,  // the settings folder (or one above it) cannot be made or read: detail says why
        folderNotWritable, // the settings folder takes no new file: detail names the file
        valueTooLong,    // the stored presets take more than maximumStoredLength characters
        tooManyPresets,  // the stored presets hold more than maximumPresets elements
        valueUnreadable, // the stored presets are not XML, not XML that is read safely, or damaged (text beside them)
        wouldNotFit,     // the presets would grow beyond their limit, or the file's (fileVerdict)
        presetLimitReached, // the file holds maximumPresets presets already
        fileFull,        // the file's other settings leave no room for the presets (fileVerdict)
        nameNotStorable, // the name would not read back as itself
        notStored,       // the preset to delete is no longer in the file: detail "removed" when the file
                         // is gone (a symbolic link at its place is fileIsLink)
        fileReadOnly,    // the settings file is read-only (or opened not to be saved)
        fileOfAnotherUser, // the settings file belongs to another user, and this one may not write it
        fileUnchecked,   // what is at the settings file's place, or the settings folder's attributes, cannot be
                         // found out: cause says why
        fileWouldNotRead, // the written file would fail the screen (fileVerdict)
        beyondSizeLimit, // the file would pass the process's file-size limit: detail holds it in bytes
        temporaryInTheWay, // no temporary file could be made beside the settings file: detail says why
        ownerNotKept,    // the new file cannot be given the settings file's owner: cause says why
        fileNotReplaceable, // the settings file itself cannot be replaced (append-only, immutable): cause says why,
                            // detail the attribute that forbids it when known ("immutable", "append-only")
        folderNotReplaceable, // nothing in the settings folder can be replaced or removed (an append-only or
                              // immutable folder): detail the attribute, cause the system's words
        notWritten,      // writing the settings file failed part-way: cause says how
        lockLost,        // the lock file was removed or replaced while saving, before the file was replaced
        folderReplaced,  // the settings folder was moved or replaced while saving, before the file was replaced
        changedMeanwhile, // another program changed the settings file at every try while saving: nothing was changed
        fileIsLink,      // the settings file is a symbolic link, read through but not written: detail is its target
        notKnownSaved,   // the file was replaced, but the change is not known to last or to be in it: detail says why
        notMoved         // the settings file could not be moved from its old place (file), where it is read
                         // and not changed: detail names the new place, cause says why
    };

    struct Failure
    {
        Problem problem = Problem::none;
        SettingsFileScreen::Verdict fileVerdict = SettingsFileScreen::Verdict::accepted;
        juce::File file;    // the settings file (empty when there is none)
        juce::String detail; // what is wrong with the lock, or what cannot be created; for a refused
                             // file, what the refusal names (the key held twice, what is at its place)
        juce::String cause;  // the system's words, when it gave a reason
        int error = 0;       // the system's error number behind cause (0: none)

        bool failed() const noexcept { return problem != Problem::none; }
    };

    // settingsFile: the per-user settings (not owned); null leaves only the
    // built-in presets.
    explicit MicrotuningPresets (juce::PropertiesFile* settingsFile);
    // The processor's settings holder (not owned): its file is asked for at
    // each reading and change, so a file mended meanwhile is used.
    explicit MicrotuningPresets (SettingsFile& holder);

    // Reloads the settings file, then returns the built-ins followed by the
    // user presets in file order. Whatever cannot be read is left out (all
    // user presets when the file fails the screen).
    std::vector<MicrotuningPreset> getPresets();

    // The list as this store last read or wrote it (built-ins only before the
    // first read); the positions of deletePreset (int) refer to it, and it is
    // read first when nothing has been read yet.
    const std::vector<MicrotuningPreset>& getLastPresets() const noexcept { return lastPresets; }

    // Appends a user preset (a name already in use is not replaced). False,
    // with nothing changed, for an empty name, a name that cannot be
    // stored, without a settings file, when the file's lock cannot be had,
    // the file cannot be read safely or the new settings cannot be written.
    bool savePreset (const juce::String& name, const std::array<float, MicrotuningPreset::numDegrees>& cents);

    // Deletes the user preset at this position of the last list read
    // (built-ins counted). False for a built-in, a position beyond the list,
    // without a settings file, when the preset is no longer stored, or for
    // the reasons saving fails.
    bool deletePreset (int index);

    // Deletes the user preset at this position of a list that getPresets or
    // getLastPresets returned, found again by identity in the file as it is
    // now (of several same presets, the one with as many same presets before
    // it, else the last). False as above, and when the position holds a
    // built-in preset.
    bool deletePreset (const std::vector<MicrotuningPreset>& list, int index);

    // Why the last getPresets, savePreset or deletePreset fell short (no
    // problem after a success, and after a refusal that is no failure: an
    // empty name, a built-in preset, a position beyond the list).
    const Failure& getLastFailure() const noexcept { return lastFailure; }

    static const std::vector<MicrotuningPreset>& getBuiltIns();

    // An offset as read from the settings: finite and within -50..50 cents
    // (anything else that is not a number gives 0).
    static float limitCents (double cents) noexcept;

private:
    // The settings as they are now (null when there are none); records why
    // when there are none. deadline: where a reading of the file ends (as
    // for SettingsFileScreen::read). justRead: whether the holder read the
    // file just now to open it; read: the version it read then.
    juce::PropertiesFile* openSettings (double deadline, bool* justRead = nullptr,
                                        FileStatus::Identity* read = nullptr);
    // Built without settings (not a holder whose file was refused).
    bool hasNoSettingsByDesign() const noexcept;
    // Reloads the file and reads its element into element (null when
    // absent); false, with the failure recorded, when the file or the value
    // cannot be read. identity: the version of the file read, when asked.
    // deadline: where a file rewritten while it is read stops being read
    // again (a change's own, so that it waits once; 0: a wait from now).
    // A value that cannot be read is read again after a quiet time (as the
    // screen reads a file refused for its content), and refused only when
    // the file stayed the same. A change (identity given) that finds no
    // file where the last reading found one looks again after a quiet time
    // (the wait allowing), and goes on without one only when it is still
    // gone then; where less than the quiet time was left it is refused as
    // changedMeanwhile. justRead: the version of the file whose values the
    // settings hold, read just now (with its own quiet time), null when
    // none was: its first reading here is that one, not a second, and a
    // value that cannot be read is compared with that version.
    bool loadStoredElement (juce::PropertiesFile& s, std::unique_ptr<juce::XmlElement>& element,
                            FileStatus::Identity* identity = nullptr, double deadline = 0,
                            const FileStatus::Identity* justRead = nullptr);
    // Reloads the stored presets, applies the change and writes them back;
    // false when any step fails (the file is then left as it was). Another
    // program that changes the file while saving (a sync tool) makes it
    // read the file again and apply the change to that, a few times. least:
    // the fewest presets the change needs (a save's new preset alone; null
    // for none), to tell a full file from presets that do not fit.
    // counted: the preset the change adds (change +1) or removes (-1): a
    // try after the first that finds it done already (more of it, or fewer,
    // than the first try read) reports it done without making it again.
    struct Counted
    {
        MicrotuningPreset preset;
        int change = 0;
    };
    bool changeStoredPresets (const std::function<bool (juce::XmlElement&)>& change,
                              const juce::XmlElement* least, const Counted& counted);
    // notStored: records whether the file was removed ("removed") in the
    // failure's detail; a settings file that is a symbolic link makes it
    // fileIsLink (detail: where the link leads).
    void describeWhyNotStored (juce::PropertiesFile& s, const FileStatus::Identity& read);
    // Stores the element and writes the file in place of the version read;
    // on failure the settings hold what they held before and false is
    // returned.
    bool store (juce::PropertiesFile& s, const juce::XmlElement& element, const juce::XmlElement* least,
                SettingsFileLock& lock, const FileStatus::Identity& read);
    void remember (const juce::XmlElement* element);
    bool fail (Problem problem, SettingsFileScreen::Verdict verdict = SettingsFileScreen::Verdict::accepted);

    juce::PropertiesFile* settings = nullptr;
    SettingsFile* holder = nullptr;
    std::vector<MicrotuningPreset> lastPresets;
    Failure lastFailure;
    bool hasRead = false;
    // The last reading of the file found one (a change that finds it gone
    // then looks again after a quiet time before it makes a new one).
    bool knewFile = false;

    JUCE_DECLARE_NON_COPYABLE (MicrotuningPresets)
};
} // namespace vantrel::melvane
