/*
 * Turns a failed change or reading of the user presets into the text of a message dialog. describe
 * picks a title by action and gets the body from explain, which chooses the sentences for each
 * MicrotuningPresets problem. Problems that come from screening the settings file are worded by
 * fileRefusal, which adds a hint about another program writing when the refusal concerns the
 * file's content. Small helpers format counts, byte limits and optional reasons.
 */
#include "editor/MicrotuningPresetMessages.h"

#include "model/settings/SettingsFileLock.h"

#include <cerrno>

namespace vantrel::melvane::MicrotuningPresetMessages
{
namespace
{
using Problem = MicrotuningPresets::Problem;

// Groups digits by three from the right: 1234567 has length 7, so commas go in at 4 and then at 1,
// giving 1,234,567. Working from the right keeps the earlier positions valid.
juce::String withThousands (juce::int64 n)
{
    auto digits = juce::String (n);
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return digits;
}

// Falls back to a fixed phrase when the failure carries no detail, so a sentence never ends in an
// empty gap.
juce::String orElse (const juce::String& text, const char* otherwise)
{
    return text.isNotEmpty() ? text : juce::String (otherwise);
}

// Wraps a reason as " (reason)" for appending, or yields nothing when there is no reason.
juce::String inBrackets (const juce::String& text)
{
    return text.isNotEmpty() ? " (" + text + ")" : juce::String();
}

// The limit of the settings file that a change would pass.
juce::String fileLimit (SettingsFileScreen::Verdict verdict)
{
    // Shifting by 20 gives whole mebibytes, rounded down: 5,242,880 bytes reads "5 MiB".
    const auto mib = [] (juce::int64 bytes) { return juce::String (bytes >> 20) + " MiB"; };
    switch (verdict)
    {
        case SettingsFileScreen::Verdict::tooLarge: return mib (SettingsFileScreen::maximumFileBytes) + " on disk";
        case SettingsFileScreen::Verdict::expandsTooFar:
            return mib (SettingsFileScreen::maximumExpandedBytes) + " of settings";
        // Verdicts other than the two size verdicts get a general phrase.
        default: return "what is read back safely";
    }
}

// Appended to texts about a file's content, which a concurrent rewrite can make look wrong for a
// moment.
constexpr const char* anotherProgramMayWrite =
    " Another program may be writing it just now: if so, try again once it is done.";

juce::String fileRefusal (const MicrotuningPresets::Failure& failure)
{
    using Verdict = SettingsFileScreen::Verdict;
    // Not a matter of the file's content: the system's reason.
    if (failure.fileVerdict == Verdict::cannotRead)
        return "The settings file cannot be read" + inBrackets (failure.cause) + ".";
    // The screen's own account of the verdict, with the failure's detail, is what the sentences
    // below quote.
    const auto why = SettingsFileScreen::explain (failure.fileVerdict, failure.detail);
    // A file refused for its content may be a moment of another program's
    // rewrite that paused longer than the quiet time it was read again after.
    const auto orWriting = SettingsFileScreen::isForContent (failure.fileVerdict) ? juce::String (anotherProgramMayWrite)
                                                                                  : juce::String();
    // Three wordings: a dangling link gets a hint about an unmounted drive; links, non-files,
    // damage and unsettled content only say the file cannot be read; any other verdict says it
    // cannot be read safely. The writing hint is empty unless the verdict is about content.
    switch (failure.fileVerdict)
    {
        // What is at the file's place, not a file of settings.
        case Verdict::danglingLink:
            return "The settings file cannot be read: " + why + " (a drive that is not mounted?).";
        case Verdict::linkLoop:
        case Verdict::notAFile:
        // A damaged file is not a matter of safety: say only that it cannot be read.
        case Verdict::unreadable:
        case Verdict::duplicateKey:
        case Verdict::severalElements:
        case Verdict::malformedKey:
        // Not the file's fault either: another program's writing.
        case Verdict::keptChanging:
        case Verdict::notSettled:
            return "The settings file cannot be read: " + why + "." + orWriting;
        default:
            return "The settings file cannot be read safely: " + why + "." + orWriting;
    }
}
} // namespace

// Returns the sentences for the failure's problem, or empty text for none; the action changes the
// wording only for notKnownSaved.
juce::String explain (const MicrotuningPresets::Failure& failure, Action action)
{
    switch (failure.problem)
    {
        case Problem::none:
            return {};
        case Problem::noSettings:
            // With an accepted or missing file, the problem is only that there is no settings
            // file; any other verdict is a refusal of the file and is worded as one.
            if (failure.fileVerdict == SettingsFileScreen::Verdict::accepted
                || failure.fileVerdict == SettingsFileScreen::Verdict::missing)
                return "There is no settings file to keep user presets in.";
            return fileRefusal (failure);
        case Problem::fileRefused:
            return fileRefusal (failure);
        case Problem::fileBusy:
            // The timeout is shown in whole seconds by integer division, so 2500 ms would read as
            // 2.
            return "The settings file is in use by another program, which did not let go of it within "
                   + juce::String (SettingsFileLock::defaultTimeoutMs / 1000) + " seconds. Please try again.";
        case Problem::lockUnavailable:
            return "The settings file cannot be locked for the change: " + orElse (failure.detail, "its lock file cannot be used")
                   + ". The file is left as it was.";
        case Problem::folderUnusable:
            return "The settings folder cannot be used: " + orElse (failure.detail, "it cannot be made")
                   + ". Nothing was changed.";
        case Problem::folderNotWritable:
            return "The settings folder cannot be written to" + inBrackets (failure.cause) + ": "
                   + orElse (failure.detail, "a new file") + " cannot be created in it. The file is left as it was.";
        case Problem::valueTooLong:
            // Counts get thousands separators so that large limits stay readable in the dialog.
            return "The user presets in the settings file take more than "
                   + withThousands (MicrotuningPresets::maximumStoredLength) + " characters.";
        case Problem::tooManyPresets:
            return "The settings file holds more than " + withThousands (MicrotuningPresets::maximumPresets)
                   + " user presets.";
        case Problem::valueUnreadable:
            return "The user presets in the settings file are damaged, or hold XML that is not read for safety."
                   + juce::String (anotherProgramMayWrite);
        case Problem::wouldNotFit:
            // A verdict other than accepted means the grown file would break a limit of the file
            // screen; an accepted one means the presets' own count or length limit was hit.
            if (failure.fileVerdict != SettingsFileScreen::Verdict::accepted)
                return "The presets would no longer fit: the settings file would grow beyond "
                       + fileLimit (failure.fileVerdict) + ". Delete some presets, or choose a shorter name.";
            return "The presets would no longer fit: the settings file holds at most "
                   + withThousands (MicrotuningPresets::maximumPresets) + " user presets in "
                   + withThousands (MicrotuningPresets::maximumStoredLength)
                   + " characters. Delete some presets, or choose a shorter name.";
        case Problem::presetLimitReached:
            return "The settings file holds " + withThousands (MicrotuningPresets::maximumPresets)
                   + " user presets, the most it keeps. Delete some presets first.";
        case Problem::fileFull:
            // Too many keys is a count limit; every other verdict names the size limit that the
            // other settings already use up.
            if (failure.fileVerdict == SettingsFileScreen::Verdict::tooManyKeys)
                return "The settings file is full: it holds " + withThousands (SettingsFileScreen::maximumKeys)
                       + " settings, the most it keeps, and the user presets would need one more.";
            return "The settings file is full: its other settings leave no room for the user presets within "
                   + fileLimit (failure.fileVerdict) + ".";
        case Problem::nameNotStorable:
            return "The name cannot be stored: it holds characters that would not read back as they are "
                   "(such as half of a character pair). Choose another name.";
        case Problem::notStored:
            // The detail "removed" tells a vanished file apart from a preset that was deleted or
            // changed inside it.
            if (failure.detail == "removed")
                return "The preset is no longer there: the settings file was removed by another program.";
            return "The preset is no longer in the settings file: it was deleted or changed since the list was "
                   "read, by another instance of the plug-in or another program.";
        case Problem::fileReadOnly:
            return "The settings file is read-only, so it is left as it was. Make it writable to change the user presets.";
        case Problem::fileOfAnotherUser:
            return "The settings file belongs to another user, who alone may change it, so it is left as it was.";
        case Problem::fileUnchecked:
            return "The settings file cannot be checked before it is replaced" + inBrackets (failure.cause)
                   + ". The file is left as it was.";
        case Problem::fileWouldNotRead:
            // Here the verdict is explained without its detail, as the state the file would be in
            // after the change.
            return "After the change the settings file would no longer be read back: "
                   + SettingsFileScreen::explain (failure.fileVerdict) + ". The file is left as it was.";
        case Problem::beyondSizeLimit:
            return "The settings file could not be written: it would be larger than the file-size limit this "
                   "program runs under (" + withThousands (failure.detail.getLargeIntValue()) + " bytes). The file is left as it was.";
        case Problem::temporaryInTheWay:
            return "The settings file could not be written: no temporary file could be made beside it ("
                   + orElse (failure.detail, "something is in its place") + "). The file is left as it was.";
        case Problem::ownerNotKept:
            return "The settings file belongs to another user, and its new copy cannot be given to them"
                   + inBrackets (failure.cause) + ". The file is left as it was.";
        case Problem::fileNotReplaceable:
            // A named attribute is quoted as it is; without one, the likely attributes are only
            // suggested.
            if (failure.detail.isNotEmpty())
                return "The settings file cannot be replaced: it is marked " + failure.detail
                       + " (a file attribute that forbids it, whoever asks). The file is left as it was.";
            return "The settings file cannot be replaced" + inBrackets (failure.cause)
                   + ": it may be append-only or immutable. The file is left as it was.";
        case Problem::folderNotReplaceable:
            // The folder is the one of the file named below the text: a path
            // in the text would push the reason out of a dialog.
            return "The settings folder (the folder of the file named below) is marked "
                   + orElse (failure.detail, "append-only or immutable")
                   + " (a folder attribute that forbids replacing or removing anything in it, whoever asks), so the "
                     "settings file cannot be replaced. Nothing was changed.";
        case Problem::lockLost:
            return "The change was not saved: the lock file of the settings file was removed or replaced while "
                   "saving, so another program may have written the file at the same time. The file is left as it "
                   "was; please try again.";
        case Problem::changedMeanwhile:
            return "The change was not saved: the settings file was changed by another program while saving; "
                   "nothing was changed. Please try again.";
        case Problem::fileIsLink:
            // The link's target is added in brackets only when the detail names it.
            return "The settings file is a symbolic link"
                   + inBrackets (failure.detail.isNotEmpty() ? "to " + failure.detail : juce::String())
                   + ": it is read through the link, but not replaced, which would turn the link into a plain file. "
                     "Nothing was changed. Put the file itself in the link's place to change the user presets.";
        case Problem::notKnownSaved:
            // Only here does the action matter: a deletion and a save are named differently.
            return juce::String (action == Action::remove ? "The deletion is not known to be saved: "
                                                          : "The change is not known to be saved: ")
                   + orElse (failure.detail, "the settings file was replaced, but not checked") + ". Open the presets list to see whether it is there.";
        case Problem::folderReplaced:
            return "The change was not saved: the settings folder was moved or replaced while saving. Please try again.";
        case Problem::notMoved:
            // The file named with the message is the old one, where it is read.
            return "The settings file could not be moved from its old place to " + orElse (failure.detail, "its new one")
                   + inBrackets (failure.cause)
                   + ", so its presets are read where it is, and changes are not saved until it is moved. The file is "
                     "left as it was.";
        case Problem::notWritten:
            // Only a full disk or quota is said to be one.
            if (failure.error == ENOSPC || failure.error == EDQUOT)
                return "The settings file could not be written" + inBrackets (failure.cause)
                       + "; the disk may be full. The file is left as it was.";
            return "The settings file could not be written" + inBrackets (failure.cause)
                   + ". The file is left as it was.";
    }
    // A problem value that no case matches gives empty text.
    return {};
}

// Builds the title, body and file path. The path stays empty when the failure names no file, and
// the caller then shows none.
Message describe (Action action, const MicrotuningPresets::Failure& failure)
{
    Message m;
    if (failure.file != juce::File())
        m.file = failure.file.getFullPathName();
    switch (action)
    {
        // A change that replaced the file but is not known to last is not
        // called unsaved: the title says only what is known.
        case Action::save:
            // Save and deletion titles soften to "not known" only for notKnownSaved; the body
            // comes from explain with the matching action.
            m.title = failure.problem == Problem::notKnownSaved ? "Preset not known to be saved" : "Preset not saved";
            m.text = explain (failure);
            break;
        case Action::remove:
            m.title = failure.problem == Problem::notKnownSaved ? "Preset not known to be deleted" : "Preset not deleted";
            m.text = explain (failure, Action::remove);
            break;
        case Action::read:
            m.title = "User presets unavailable";
            // A read failure puts explain's sentences between a lead-in saying where the presets
            // are kept and a note that the file stays unchanged.
            m.text = "Your user presets are kept in the settings file, but cannot be read now. " + explain (failure)
                     + " The file is left as it is.";
            break;
    }
    return m;
}
} // namespace vantrel::melvane::MicrotuningPresetMessages
