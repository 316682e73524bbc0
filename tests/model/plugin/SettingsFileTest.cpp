/*
 * Tests the settings-file options for the old and new folder locations, and the move between them.
 * Every option but the folder name is the same for both locations. migrateSettingsFile moves the
 * file only when the old file exists and the new one does not, so an existing new file is never
 * overwritten and no new folder is created when there is nothing to move. Each case runs under its
 * own temporary home, and the test asserts that the old file resolves inside it.
 */
#include "model/plugin/SettingsFile.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace vantrel;


TEST (SettingsFile, OptionsOfBothLocations)
{
    for (bool newLocation : { true, false })
    {
        const auto o = melvane::getSettingsOptions (newLocation);
        EXPECT_EQ (o.applicationName, "Melvane");
        EXPECT_EQ (o.filenameSuffix, "settings");
        // The new location adds a "Melvane" subfolder under "vantrel".
        EXPECT_EQ (o.folderName, newLocation ? "vantrel/Melvane" : "vantrel");
        EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
        EXPECT_FALSE (o.commonToAllUsers);
        EXPECT_TRUE (o.ignoreCaseOfKeyNames);
        EXPECT_FALSE (o.doNotSave);
        EXPECT_EQ (o.millisecondsBeforeSaving, 0);
        EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
        EXPECT_EQ (o.processLock, nullptr);
    }
}

TEST (SettingsFile, MovesOnlyWhenOnlyTheOldFileExists)
{
    struct Case { bool oldExists, newExists; };
    // All four combinations of the old and new files existing or not.
    for (auto c : { Case { true, false }, Case { true, true }, Case { false, false }, Case { false, true } })
    {
        // A fresh temporary home for each case, so files from one case cannot affect the next.
        testsupport::TemporaryHome home;
        const auto oldOptions = melvane::getSettingsOptions (false);
        const auto newOptions = melvane::getSettingsOptions (true);
        const auto oldFile = oldOptions.getDefaultFile();
        const auto newFile = newOptions.getDefaultFile();
        ASSERT_TRUE (oldFile.isAChildOf (home.folder)) << oldFile.getFullPathName();
        EXPECT_EQ (newFile.getParentDirectory().getFileName(), "Melvane");
        EXPECT_EQ (newFile.getFileName(), "Melvane.settings");

        if (c.oldExists)
            ASSERT_TRUE (oldFile.create().wasOk() && oldFile.replaceWithText ("old"));
        if (c.newExists)
            ASSERT_TRUE (newFile.create().wasOk() && newFile.replaceWithText ("new"));

        migrateSettingsFile (oldOptions, newOptions);

        // The only case that moves: the old file is gone, and its content, "old", is now at the
        // new path.
        if (c.oldExists && ! c.newExists)
        {
            EXPECT_FALSE (oldFile.exists());
            EXPECT_EQ (newFile.loadFileAsString(), "old");
        }
        else
        {
            EXPECT_EQ (oldFile.exists(), c.oldExists);
            EXPECT_EQ (newFile.exists(), c.newExists);
            if (c.newExists)
                EXPECT_EQ (newFile.loadFileAsString(), "new");
            // With no new file expected, even the new file's folder must not have been created.
            if (! c.newExists)
                EXPECT_FALSE (newFile.getParentDirectory().exists()) << "no folder is made for nothing";
        }
    }
}
