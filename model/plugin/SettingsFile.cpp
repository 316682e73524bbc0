#include "model/plugin/SettingsFile.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/SettingsFileScreen.h"
#include "model/plugin/SettingsFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel
{
namespace
{
// Moves from to to unless something is at to by then: a settings file that
// another process (a second host, a save from a plug-in already moved) made
// there since it was looked for is never replaced. A file system that cannot
// rename without replacing gets a hard link and the old name's removal,
// which fail the same way; one the move would cross leaves the old file
// where it is.
void moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName().toRawUTF8();
    const auto target = to.getFullPathName().toRawUTF8();
    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        return;
    if (::link (source, target) == 0)
        ::unlink (source);
}
} // namespace

void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions)
{
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();
    if (oldFile.getFullPathName().isEmpty() || newFile.getFullPathName().isEmpty())
        return;

    // Only "no such file" is missing: an old file whose status cannot be
    // read is not known to be there, and anything at the new place (a link
    // to nothing included), or a place whose status cannot be read, is
    // never overwritten.
    struct stat info {};
    if (melvane::FileStatus::read (oldFile, info) != 0)
        return;
    if (melvane::FileStatus::read (newFile, info, false) != ENOENT)
        return;

    // A folder made by a host run as root goes to the user, as every file
    // made for the user does. A folder that cannot be made (a link to a
    // drive not mounted) leaves the old file where it is.
    if (melvane::FileStatus::makeFolder (newFile.getParentDirectory()) != 0)
        return;
    moveWithoutReplacing (oldFile, newFile);
}

namespace melvane
{
juce::PropertiesFile::Options getSettingsOptions (bool newLocation)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Melvane";
    options.filenameSuffix = "settings";
    options.folderName = newLocation ? "vantrel/Melvane" : "vantrel";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

void SettingsFile::setStorageParameters (const juce::PropertiesFile::Options& newOptions)
{
    userSettings.reset();
    options = newOptions;
    hasOptions = newOptions.applicationName.isNotEmpty();
}

juce::PropertiesFile* SettingsFile::getUserSettings()
{
    if (userSettings == nullptr && hasOptions)
    {
        // The framework reads the file as soon as it opens it.
        const auto contents = SettingsFileScreen::read (getFile());
        lastVerdict = contents.verdict;
        lastError = contents.error;
        if (contents.isReadable())
            userSettings = std::make_unique<OpenedSettings> (options);
    }
    return userSettings.get();
}
} // namespace melvane
} // namespace vantrel
