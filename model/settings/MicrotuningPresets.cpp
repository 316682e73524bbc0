#include "model/settings/MicrotuningPresets.h"

#include "model/plugin/LocaleFreeText.h"
#include "model/settings/SafeXmlReader.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileScreen.h"
#include "model/settings/SettingsFileWriter.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace vantrel::melvane
{
namespace
{
constexpr const char* presetTag = "Preset";
constexpr const char* nameAttribute = "Name";
constexpr int maximumNesting = 32;
// The root and its presets.
constexpr int maximumElements = MicrotuningPresets::maximumPresets + 1;
// A saved preset carries 13 attributes, all the presets 13 names; every
// new name costs the framework's parser a place in its sorted name pool,
// where 149,000 names in one value took seconds. (The file's XML form
// leaves as many names again for the other settings.)
constexpr SafeXmlReader::AttributeLimits attributeLimits { 64, -1, 256 };
static_assert (attributeLimits.perElement <= SettingsFileScreen::maximumAttributesPerElement
                   && attributeLimits.names * 2 <= SettingsFileScreen::maximumAttributeNames
                   && MicrotuningPresets::maximumStoredLength / 5 + 2 * SettingsFileScreen::maximumKeys
                          <= SettingsFileScreen::maximumXmlAttributes,
               "a value the presets reader takes must not make the file's XML form fail the screen");

enum class StoredValue { absent, readable, tooLong, tooManyPresets, unreadable };

// Whether a stored value can be read, before anything is built from it.
// White space is the parser's own (LocaleFreeText), not the host's locale's:
// a value of Unicode spaces alone holds no presets in every host, and is
// never taken for none in one host and refused in another.
StoredValue checkStoredValue (const juce::String& text)
{
    if (LocaleFreeText::isBlank (text))
        return StoredValue::absent;
    if (text.length() > MicrotuningPresets::maximumStoredLength)
        return StoredValue::tooLong;
    const auto utf8 = text.toStdString();
    switch (SafeXmlReader::check (utf8.data(), utf8.size(), maximumNesting, maximumElements, attributeLimits))
    {
        case SafeXmlReader::Verdict::accepted: return StoredValue::readable;
        case SafeXmlReader::Verdict::tooMany: return StoredValue::tooManyPresets;
        default: return StoredValue::unreadable;
    }
}

juce::String tuningAttribute (int degree)
{
    return "Tuning" + juce::String (degree);
}

// What the framework's XML value setter stores.
juce::String toText (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Whether the presets value holding this preset alone reads back with the
// same name (a name holding half of a UTF-16 pair does not). A value too
// long to store at all is left to the value's limits.
bool nameReadsBack (const juce::XmlElement& alone, const juce::String& name)
{
    const auto text = toText (alone);
    if (text.length() > MicrotuningPresets::maximumStoredLength)
        return true;
    const auto utf8 = text.toStdString();
    const auto read = SafeXmlReader::parse (utf8.data(), utf8.size(), maximumNesting, maximumElements);
    const auto* preset = read != nullptr ? read->getFirstChildElement() : nullptr;
    return preset != nullptr && preset->getStringAttribute (nameAttribute) == name;
}

MicrotuningPreset readPreset (const juce::XmlElement& e)
{
    MicrotuningPreset p;
    p.name = e.getStringAttribute (nameAttribute);
    p.user = true;
    for (int d = 0; d < MicrotuningPreset::numDegrees; ++d)
    {
        const auto attribute = tuningAttribute (d);
        if (e.hasAttribute (attribute))
            // Read as the framework reads a double attribute, but with one set
            // of white space in every host: its own skips what the host's
            // locale calls white space, so an offset after a Unicode space
            // was 0 in one host and the number in the next.
            p.cents[(size_t) d] = MicrotuningPresets::limitCents (
                LocaleFreeText::readStoredReal (e.getStringAttribute (attribute)));
    }
    return p;
}

// The children that are presets: every element, whatever its tag.
juce::Array<juce::XmlElement*> presetElements (const juce::XmlElement& root)
{
    juce::Array<juce::XmlElement*> elements;
    for (auto* child : root.getChildIterator())
        if (! child->isTextElement())
            elements.add (child);
    return elements;
}

// How many of the stored presets are the same as wanted.
int countOf (const juce::XmlElement& root, const MicrotuningPreset& wanted)
{
    int n = 0;
    for (auto* child : presetElements (root))
        if (readPreset (*child).isSameAs (wanted))
            ++n;
    return n;
}

void appendUserPresets (const juce::XmlElement& root, std::vector<MicrotuningPreset>& list)
{
    for (auto* child : presetElements (root))
        list.push_back (readPreset (*child));
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void sleepFor (double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (ms * 1000.0)));
}

// The same version of the file, read twice: its status all the while and
// its bytes (a write may not show in the times).
bool isSameVersion (const FileStatus::Identity& a, const FileStatus::Identity& b)
{
    if (a != b)
        return false;
    if (a.bytes == nullptr || b.bytes == nullptr)
        return a.bytes == b.bytes;
    return *a.bytes == *b.bytes;
}

// Whether the value holds text other than white space, at any level (the
// parser keeps no text of white space alone; white space as it tells it, in
// every host). The store writes none, so such
// text is damage: most often a preset whose '<' was changed, which reads as
// text with the presets around it intact. Read, the damaged preset would be
// missing from the list without a word, and the next save would drop it for
// good. Nesting is limited by the reading check.
bool holdsText (const juce::XmlElement& e)
{
    for (auto* child : e.getChildIterator())
        if (child->isTextElement() ? ! LocaleFreeText::isBlank (child->getText()) : holdsText (*child))
            return true;
    return false;
}

// Why a save that replaced the file is not known to be in it.
juce::String describeAfterReplacing (const SettingsFileWriter::Result& written)
{
    const auto because = written.error != 0 ? " (" + written.describeError() + ")" : juce::String();
    switch (written.after)
    {
        case SettingsFileWriter::Outcome::folderReplaced:
            return "the settings folder was moved or replaced as the file in it was replaced";
        case SettingsFileWriter::Outcome::statusUnknown:
            return "the settings file cannot be checked after it was replaced" + because;
        case SettingsFileWriter::Outcome::changedMeanwhile:
            if (written.error == ENOENT)
                return "another program removed the settings file right after it was written";
            return "another program replaced the settings file again right after it was written";
        case SettingsFileWriter::Outcome::incomplete:
            return "the settings folder could not be synced to the disk" + because;
        default:
            return "the lock file of the settings file was removed or replaced while saving, so another program "
                   "may have written the file at the same time";
    }
}

MicrotuningPreset builtIn (const char* name, std::array<float, MicrotuningPreset::numDegrees> cents)
{
    MicrotuningPreset p;
    p.name = name;
    p.user = false;
    p.cents = cents;
    return p;
}
} // namespace

bool MicrotuningPreset::isSameAs (const MicrotuningPreset& other) const
{
    return user == other.user && name == other.name && cents == other.cents;
}

MicrotuningPresets::MicrotuningPresets (juce::PropertiesFile* settingsFile)
    : settings (settingsFile), lastPresets (getBuiltIns())
{
}

MicrotuningPresets::MicrotuningPresets (SettingsFile& settingsHolder)
    : holder (&settingsHolder), lastPresets (getBuiltIns())
{
}

const std::vector<MicrotuningPreset>& MicrotuningPresets::getBuiltIns()
{
    static const std::vector<MicrotuningPreset> builtIns {
        builtIn ("equal", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }),
        builtIn ("pure", { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 }),
        builtIn ("mean tone", { 0, 17.5f, -7, 10.5f, -14, 3.5f, -21, -3.5f, 14, -10.5f, 7, -17.5f }),
        builtIn ("pythagorean", { 0, -10, 4, -6, 8, -2, -12, 2, -8, 6, -4, 10 }),
        builtIn ("werckmeister", { 0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8 }),
        builtIn ("kirnberger", { 0, -10, -7, -6, -14, -2, -10, -3, -8, -10, -4, -12 }),
    };
    return builtIns;
}

float MicrotuningPresets::limitCents (double cents) noexcept
{
    if (! std::isfinite (cents))
        return 0.0f;
    return (float) juce::jlimit ((double) -maximumCents, (double) maximumCents, cents);
}

bool MicrotuningPresets::fail (Problem problem, SettingsFileScreen::Verdict verdict)
{
    lastFailure.problem = problem;
    lastFailure.fileVerdict = verdict;
    return false;
}

juce::PropertiesFile* MicrotuningPresets::openSettings (double deadline, bool* justRead, FileStatus::Identity* read)
{
    if (justRead != nullptr)
        *justRead = false;
    auto* s = holder != nullptr ? holder->getUserSettings (deadline, justRead, read) : settings;
    lastFailure = {};
    if (s != nullptr)
        lastFailure.file = s->getFile();
    else if (holder != nullptr && holder->getFile() != juce::File())
    {
        lastFailure.file = holder->getFile();
        // A file, link loop or folder that cannot be searched at the
        // folder's place (or above it) is named itself, not the file.
        FileStatus::FolderFailure folderFailure;
        if (FileStatus::checkFolder (holder->getFile().getParentDirectory(), &folderFailure) != 0)
        {
            lastFailure.detail = folderFailure.describe();
            fail (Problem::folderUnusable);
            return s;
        }
        if (holder->getLastError() != 0)
            lastFailure.cause = std::strerror (holder->getLastError());
        lastFailure.detail = holder->getLastDetail();
        fail (Problem::noSettings, holder->getLastVerdict());
    }
    else
        fail (Problem::noSettings, SettingsFileScreen::Verdict::missing);
    return s;
}

bool MicrotuningPresets::hasNoSettingsByDesign() const noexcept
{
    return lastFailure.problem == Problem::noSettings && lastFailure.file == juce::File();
}

bool MicrotuningPresets::loadStoredElement (juce::PropertiesFile& s, std::unique_ptr<juce::XmlElement>& element,
                                            FileStatus::Identity* identity, double deadline,
                                            const FileStatus::Identity* justRead)
{
    const double end = deadline > 0 ? deadline : now() + SettingsFileLock::getChangeWaitMs();
    // The version whose value could not be read, when it was read once.
    std::optional<FileStatus::Identity> damaged;
    // A change that finds gone the file it knew looks again after a quiet
    // time before it goes on without one (and so makes a new file): another
    // program that moves the file away and makes it again a moment later,
    // never over anything (a hard link, mv -n, a careful sync tool), would
    // find the name taken and give up, and the presets in its file would be
    // gone from the settings name. Set once looked at again: whether the
    // whole quiet time fitted in the wait.
    const bool change = identity != nullptr;
    std::optional<bool> goneLookedAgain;
    // (Values held: read from a file, which there was then.)
    bool knew = knewFile || s.getAllProperties().size() > 0;
    for (;;)
    {
        element.reset();
        auto verdict = SettingsFileScreen::Verdict::accepted;
        int error = 0;
        juce::String detail;
        FileStatus::Identity read;
        // A file read empty, or refused for its content, waits a quiet time
        // at each reading: read twice in one wait it could never be taken.
        if (justRead == nullptr)
        {
            if (! SettingsFileScreen::reload (s, &verdict, &error, &read, &detail, end))
            {
                if (error != 0)
                    lastFailure.cause = std::strerror (error);
                lastFailure.detail = detail;
                return fail (Problem::fileRefused, verdict);
            }
            if (identity != nullptr)
                *identity = read;
            if (change && ! read.exists && knew)
            {
                if (! goneLookedAgain.has_value())
                {
                    const double left = end - now();
                    const int quietMs = SettingsFileScreen::getQuietTimeMs();
                    goneLookedAgain = left >= quietMs;
                    sleepFor (juce::jmin ((double) quietMs, left));
                    continue;
                }
                // Gone still, but looked at again sooner than a quiet time
                // after: it may yet come back, and a new file would keep it
                // out.
                if (! *goneLookedAgain)
                    return fail (Problem::changedMeanwhile);
            }
            knewFile = knew = read.exists;
        }
        else
        {
            // The holder's reading: its version is the one the values came from.
            read = *std::exchange (justRead, nullptr);
            if (identity != nullptr)
                *identity = read;
            knewFile = knew = holder != nullptr && holder->getLastVerdict() == SettingsFileScreen::Verdict::accepted;
        }

        // Users edit this file: the value is read as outside input.
        const auto text = s.getValue (settingsKey);
        bool readable = false;
        switch (checkStoredValue (text))
        {
            case StoredValue::absent: return true;
            case StoredValue::tooLong: return fail (Problem::valueTooLong);
            case StoredValue::tooManyPresets: return fail (Problem::tooManyPresets);
            case StoredValue::unreadable: break;
            case StoredValue::readable:
            {
                const auto utf8 = text.toStdString();
                element = SafeXmlReader::parse (utf8.data(), utf8.size(), maximumNesting, maximumElements, attributeLimits);
                if (element != nullptr && holdsText (*element))
                    element.reset();
                readable = element != nullptr;
                break;
            }
        }
        if (readable)
            return true;
        // A moment of another program's rewrite in place may look so: the
        // value is refused only when the file read after a quiet time (or
        // what is left of the wait) is the same version, byte for byte.
        if (damaged.has_value())
        {
            if (isSameVersion (*damaged, read))
                return fail (Problem::valueUnreadable);
            if (now() >= end)
                return fail (Problem::fileRefused, SettingsFileScreen::Verdict::keptChanging);
        }
        damaged = read;
        sleepFor (juce::jmin ((double) SettingsFileScreen::getQuietTimeMs(), end - now()));
    }
}

std::vector<MicrotuningPreset> MicrotuningPresets::getPresets()
{
    auto list = getBuiltIns();
    // The list's one wait: the editor's presets box waits for it.
    const double deadline = now() + listWaitMs;
    bool justRead = false;
    FileStatus::Identity read;
    auto* s = openSettings (deadline, &justRead, &read);
    if (hasNoSettingsByDesign())
        lastFailure = {}; // the built-ins alone are the whole list
    if (s != nullptr)
    {
        try
        {
            // A file that fails the screen is not read at all: the built-ins
            // only, whatever was read before.
            std::unique_ptr<juce::XmlElement> element;
            if (loadStoredElement (*s, element, nullptr, deadline, justRead ? &read : nullptr) && element != nullptr)
                appendUserPresets (*element, list);
        }
        catch (...)
        {
            // What was gathered so far is the list.
            fail (Problem::valueUnreadable);
        }
    }
    lastPresets = list;
    hasRead = true;
    return list;
}

bool MicrotuningPresets::store (juce::PropertiesFile& s, const juce::XmlElement& element, const juce::XmlElement* least,
                                SettingsFileLock& lock, const FileStatus::Identity& read)
{
    // The value must read back, and the file must still pass the screen, or
    // the presets would be lost from view after a save reported as done.
    const auto text = toText (element);
    switch (checkStoredValue (text))
    {
        case StoredValue::readable: break;
        case StoredValue::tooManyPresets: return fail (Problem::presetLimitReached);
        case StoredValue::tooLong: return fail (Problem::wouldNotFit);
        case StoredValue::absent:
        case StoredValue::unreadable:
            // Only a save adds text that was not read back before.
            return fail (least != nullptr ? Problem::nameNotStorable : Problem::valueUnreadable);
    }

    const juce::ScopedLock sl (s.getLock());
    auto projected = s.getAllProperties();
    projected.set (settingsKey, text);
    const auto verdict = SettingsFileScreen::screenValues (projected);
    if (verdict != SettingsFileScreen::Verdict::accepted)
    {
        // Deleting presets helps only when the change fits with the fewest
        // presets it needs; otherwise the other settings fill the file.
        auto fewest = s.getAllProperties();
        if (least != nullptr)
            fewest.set (settingsKey, toText (*least));
        else
            fewest.remove (juce::StringRef (settingsKey));
        const bool presetsAreTheCause = SettingsFileScreen::screenValues (fewest) == SettingsFileScreen::Verdict::accepted;
        return fail (presetsAreTheCause ? Problem::wouldNotFit : Problem::fileFull, verdict);
    }

    // Written checked; when not written, the settings go back to what the
    // file holds, so that a later write of another setting cannot store this
    // change after all, nor overwrite what other instances stored meanwhile.
    const auto written = SettingsFileWriter::storeValue (s, SettingsFileWriter::optionsOf (s), settingsKey, text, lock,
                                                         read);
    using Outcome = SettingsFileWriter::Outcome;
    lastFailure.cause = written.describeError();
    lastFailure.error = written.error;
    switch (written.outcome)
    {
        case Outcome::written:
            lastFailure.cause = {};
            lastFailure.error = 0;
            return true;
        case Outcome::notSaved:
        case Outcome::readOnly:
            return fail (Problem::fileReadOnly);
        case Outcome::anotherUsers:
            return fail (Problem::fileOfAnotherUser);
        case Outcome::folderNotWritable:
            lastFailure.detail = "a new copy of the settings file";
            return fail (Problem::folderNotWritable);
        case Outcome::notAFile:
            lastFailure.detail = written.kind != nullptr ? juce::String (written.kind) : juce::String();
            return fail (Problem::fileRefused, SettingsFileScreen::Verdict::notAFile);
        case Outcome::inUse:
            return fail (Problem::fileBusy);
        case Outcome::statusUnknown:
            // (The folder's attributes, where they cannot be read: nothing
            // was made in it.)
            if (written.inFolder)
                lastFailure.cause = "the settings folder's attributes (append-only, immutable) cannot be read: "
                                    + written.describeError();
            return fail (Problem::fileUnchecked);
        case Outcome::wouldNotRead:
            return fail (Problem::fileWouldNotRead, written.verdict);
        case Outcome::beyondSizeLimit:
            lastFailure.detail = juce::String (written.sizeLimit);
            return fail (Problem::beyondSizeLimit);
        case Outcome::temporaryInTheWay:
            lastFailure.detail = "every name tried for it (" + SettingsFileWriter::getTemporaryFile (s.getFile()).getFileName()
                                 + "-...) was taken";
            return fail (Problem::temporaryInTheWay);
        case Outcome::ownerNotKept:
            return fail (Problem::ownerNotKept);
        case Outcome::cannotReplace:
            lastFailure.detail = written.kind != nullptr ? juce::String (written.kind) : juce::String();
            return fail (written.inFolder ? Problem::folderNotReplaceable : Problem::fileNotReplaceable);
        case Outcome::lockLost:
            return fail (Problem::lockLost);
        case Outcome::folderReplaced:
            return fail (Problem::folderReplaced);
        case Outcome::changedMeanwhile:
            return fail (Problem::changedMeanwhile);
        case Outcome::isLink:
            lastFailure.detail = FileStatus::describeLinkTarget (s.getFile());
            return fail (Problem::fileIsLink);
        case Outcome::notKnownSaved:
            lastFailure.detail = describeAfterReplacing (written);
            return fail (Problem::notKnownSaved);
        case Outcome::incomplete:
            break;
    }
    return fail (Problem::notWritten);
}

void MicrotuningPresets::describeWhyNotStored (juce::PropertiesFile& s, const FileStatus::Identity& read)
{
    // Not always another instance: the file may be gone. A settings file
    // that is a symbolic link (always, or put there) is refused as one: a
    // change is never written through it, whatever its file holds.
    struct stat there {};
    if (FileStatus::read (s.getFile(), there, false) == 0 && S_ISLNK (there.st_mode))
    {
        lastFailure.problem = Problem::fileIsLink;
        lastFailure.detail = FileStatus::describeLinkTarget (s.getFile());
    }
    else if (! read.exists)
        lastFailure.detail = "removed";
}

void MicrotuningPresets::remember (const juce::XmlElement* element)
{
    auto list = getBuiltIns();
    if (element != nullptr)
        appendUserPresets (*element, list);
    lastPresets = std::move (list);
    hasRead = true;
}

bool MicrotuningPresets::savePreset (const juce::String& name,
                                     const std::array<float, MicrotuningPreset::numDegrees>& cents)
{
    lastFailure = {};
    if (name.isEmpty())
        return false;
    const auto addPreset = [&] (juce::XmlElement& element)
    {
        auto* preset = element.createNewChildElement (presetTag);
        preset->setAttribute (nameAttribute, name);
        for (int d = 0; d < MicrotuningPreset::numDegrees; ++d)
            preset->setAttribute (tuningAttribute (d), juce::String (LocaleFreeText::formatReal ((double) cents[(size_t) d])));
        return true;
    };
    juce::XmlElement alone (settingsKey);
    addPreset (alone);
    if (! nameReadsBack (alone, name))
        return fail (Problem::nameNotStorable);
    // The preset as it reads back from the file.
    const auto saved = readPreset (*alone.getFirstChildElement());
    return changeStoredPresets (addPreset, &alone, { saved, +1 });
}

bool MicrotuningPresets::deletePreset (int index)
{
    if (! hasRead)
        getPresets();
    const auto list = lastPresets;
    return deletePreset (list, index);
}

bool MicrotuningPresets::deletePreset (const std::vector<MicrotuningPreset>& list, int index)
{
    lastFailure = {};
    if (index < 0 || index >= (int) list.size())
        return false;
    const auto& wanted = list[(size_t) index];
    if (! wanted.user)
        return false;

    int occurrence = 0;
    for (int i = 0; i < index; ++i)
        if (list[(size_t) i].isSameAs (wanted))
            ++occurrence;

    return changeStoredPresets ([&] (juce::XmlElement& element)
    {
        juce::Array<juce::XmlElement*> matches;
        for (auto* child : presetElements (element))
            if (readPreset (*child).isSameAs (wanted))
                matches.add (child);
        if (matches.isEmpty())
            return fail (Problem::notStored); // another instance deleted it

        element.removeChildElement (matches[juce::jmin (occurrence, matches.size() - 1)], true);
        return true;
    }, nullptr, { wanted, -1 });
}

bool MicrotuningPresets::changeStoredPresets (const std::function<bool (juce::XmlElement&)>& change,
                                              const juce::XmlElement* least, const Counted& counted)
{
    // Every wait of the change (its first reading of a file refused
    // before, this lock, the version it reads, the tries after another
    // program changed the file) ends at this one deadline.
    const double deadline = now() + SettingsFileLock::getChangeWaitMs();
    auto* s = openSettings (deadline);
    if (s == nullptr)
        return false;
    // A file left at its old place is read there, never written there: a
    // change would leave it behind for good.
    if (holder != nullptr && holder->getMove().isLeftAtOldPlace())
    {
        lastFailure.detail = holder->getMove().to.getFullPathName();
        lastFailure.cause = holder->getMove().describe();
        return fail (Problem::notMoved);
    }
    try
    {
        // Reload, change and write as one step for every process and
        // instance that shares the file: a change made between this reload
        // and this write would be lost. No lock, no change.
        SettingsFileLock lock (s->getFile());
        if (! lock.lock ((int) std::ceil (juce::jmax (0.0, deadline - now()))))
        {
            switch (lock.getFailure())
            {
                case SettingsFileLock::Failure::busy:
                    return fail (Problem::fileBusy);
                case SettingsFileLock::Failure::folderUnusable:
                    lastFailure.detail = lock.getFolderFailure().describe();
                    return fail (Problem::folderUnusable);
                case SettingsFileLock::Failure::folderProtected:
                    // Refused as the writer refuses it, before anything is made.
                    lastFailure.detail = lock.getFailureKind() != nullptr ? juce::String (lock.getFailureKind()) : juce::String();
                    lastFailure.cause = lock.describeCause();
                    lastFailure.error = EPERM;
                    return fail (Problem::folderNotReplaceable);
                case SettingsFileLock::Failure::folderNotWritable:
                    lastFailure.detail = "the lock file " + lock.getLockFile().getFileName();
                    lastFailure.cause = lock.describeCause();
                    return fail (Problem::folderNotWritable);
                default:
                    lastFailure.detail = lock.describeFailure();
                    return fail (Problem::lockUnavailable);
            }
        }
        // Changing the settings as last read would write back a stale list
        // and drop what other instances stored since; a file or value that
        // cannot be read now must not be overwritten at all. A file that
        // another program replaced while saving is read again.
        int before = 0; // presets the same as the one concerned, at the first try
        for (int attempt = 1;; ++attempt)
        {
            // Each try starts afresh (about the same file): one that
            // succeeds reports no failure of the tries before it.
            const auto file = lastFailure.file;
            lastFailure = {};
            lastFailure.file = file;
            std::unique_ptr<juce::XmlElement> element;
            FileStatus::Identity read;
            if (! loadStoredElement (*s, element, &read, lock.getDeadline()))
                return false;
            if (element == nullptr)
                element = std::make_unique<juce::XmlElement> (settingsKey);
            // A try after the first reads a file that may hold this change
            // already (another program copied this write's file into
            // place, or a second saver started from it): then it is done,
            // and not made twice.
            const int now = countOf (*element, counted.preset);
            if (attempt == 1)
                before = now;
            else if (counted.change > 0 ? now > before : now < before)
            {
                remember (element.get());
                return true;
            }
            if (! change (*element))
            {
                if (lastFailure.problem == Problem::notStored)
                    describeWhyNotStored (*s, read);
                return false;
            }
            if (store (*s, *element, least, lock, read))
            {
                remember (element.get());
                return true;
            }
            if (lastFailure.problem != Problem::changedMeanwhile || attempt >= SettingsFileWriter::attemptsWhenChanged)
                return false;
        }
    }
    catch (...)
    {
        return fail (Problem::notWritten);
    }
}
} // namespace vantrel::melvane
