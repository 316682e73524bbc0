// What the user is told when the user presets cannot be read or changed,
// through the plug-in's own editor in the microtuning view: the message
// dialog over the editor names the reason and the settings file, the file
// is left as it was, and nothing is shown when nothing failed; and each
// refusal of the store with the words the user is given.
#include "editor/MicrotuningPresetMessages.h"

#include "editor/ChildRole.h"
#include "editor/EditorTestSupport.h"
#include "editor/MelvanePluginEditor.h"
#include "editor/Peer.h"
#include "model/settings/FileStatus.h"
#include "model/settings/FolderCalls.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/settings/SettingsFileLock.h"
#include "model/settings/SettingsFileMaker.h"
#include "model/settings/SettingsFileWriter.h"
#include "support/MessageLoop.h"
#include "support/SocketFile.h"
#include "support/TemporaryHome.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/EditablePopupMenu.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;
namespace files = testsupport::settingsfiles;

namespace
{
juce::String presetsOf (int count, const juce::String& each)
{
    return "<MicrotuningPresets>" + juce::String::repeatedString (each, count) + "</MicrotuningPresets>";
}

// Writes the settings file with one presets value, as the plug-in writes it.
void writePresetsValue (const juce::String& value)
{
    auto options = getSettingsOptions (true);
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (options);
    settings.setValue (MicrotuningPresets::settingsKey, value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

class PresetMessages : public ::testing::Test
{
protected:
    void TearDown() override { close(); }

    void open()
    {
        processor->pluginState.selectedView.setValue (Peer::microtuningView);
        editor.reset (dynamic_cast<MelvanePluginEditor*> (processor->createEditorIfNeeded()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        box().addListener (&openings);
        testsupport::settleMessageThread();
    }

    void close()
    {
        if (editor != nullptr)
            box().removeListener (&openings);
        editor.reset();
        testsupport::settleMessageThread();
    }

    EditableComboBox& box() { return editor->getPeer()->getMicrotuningEditor().getPresetsBox(); }
    EditablePopupMenu* popup() { return box().getPopup(); }

    // The message dialog up over the editor, if any; neither it nor the
    // list is ever in the framework's global modal state.
    Dialog* dialog()
    {
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        for (auto* child : editor->getChildren())
            if (auto* d = dynamic_cast<Dialog*> (child); d != nullptr && d->isUp())
                return d;
        return nullptr;
    }

    // Clicks the box: either the list or a message comes. (The box asks
    // its listeners for the items before either.)
    void clickBox()
    {
        const int before = openings.count;
        editortest::Window::clickOn (box());
        ASSERT_TRUE (pumpUntil ([&] { return openings.count > before || dialog() != nullptr; }));
        ASSERT_TRUE (pumpUntil ([this] { return ! box().isPopupOpenOrPending() || popup() != nullptr; }));
        testsupport::settleMessageThread();
    }

    // Clicks the box to open the list. (The test runs on a display of its
    // own: no other program takes the keyboard focus, which would close the
    // list, as a user switching programs does.)
    void openList() { clickBox(); }

    void closeList()
    {
        popup()->select (-1);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    // Saves the current offsets under a name through the open list.
    void save (const juce::String& name)
    {
        ASSERT_NE (popup(), nullptr);
        popup()->startAdding();
        popup()->getNameEditor().setText (name, false);
        popup()->finishAdding (true);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    void remove (int row)
    {
        ASSERT_NE (popup(), nullptr);
        popup()->startDeleting();
        popup()->deleteItem (row);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    // The dialog's title and text, then it is acknowledged with its button
    // (or dismissed with Escape).
    juce::String acknowledge (bool withEscape = false)
    {
        auto* d = dialog();
        if (d == nullptr)
            return "(no message)";
        // The file's path is broken into lines where it is too wide.
        const auto said = d->getTitle().getText() + "|" + d->getText().getText().removeCharacters ("\n");
        EXPECT_EQ (d->getParentComponent(), editor.get()) << "over the whole editor";
        EXPECT_EQ (d->getNumButtons(), 1);
        juce::Component::SafePointer<Dialog> gone (d);
        if (withEscape)
            d->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            d->getButton (0)->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return gone == nullptr; }));
        testsupport::settleMessageThread();
        return said;
    }

    int userRows() { return box().getNumItems() - MicrotuningPresets::numBuiltIns; }

    // Counts the box's openings (the list, or the message instead).
    struct OpeningCounter : EditableComboBox::Listener
    {
        void refreshItems (EditableComboBox&) override { ++count; }
        bool saveItem (EditableComboBox&, juce::String) override { return true; }
        bool deleteItem (EditableComboBox&, int) override { return true; }
        int count = 0;
    };
    OpeningCounter openings;

    testsupport::TemporaryHome home;
    const juce::File file = getSettingsOptions (true).getDefaultFile();
    std::unique_ptr<MelvanePlugin> processor = std::make_unique<MelvanePlugin>();
    std::unique_ptr<MelvanePluginEditor> editor;
};
} // namespace

// A settings file or presets value that cannot be read: the first click on
// the presets box says so, with the reason and the file, instead of opening
// the list; from then on the list opens, with the built-ins, without a word.
TEST_F (PresetMessages, OpeningTheListTellsOncePerEditorWhyTheUserPresetsCannotBeRead)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "a file of 50,000 keys", [this] { files::write (file, files::manyKeys (50000)); }, "more than 1000 settings" },
        { "a file larger than the screen reads", [this] { files::write (file, files::compressedHugeValue ("x", 5)); },
          "expands to more than 4 MiB" },
        { "262,000 empty presets in about a kilobyte", [] { writePresetsValue (presetsOf (262000, "<a/>")); },
          "more than 6,000 user presets" },
        { "a value one character too long",
          []
          {
              const auto empty = presetsOf (1, "<a Name=\"\"/>");
              writePresetsValue (presetsOf (1, "<a Name=\"" + juce::String::repeatedString ("n", MicrotuningPresets::maximumStoredLength + 1 - empty.length()) + "\"/>"));
          },
          "more than 1,048,576 characters" },
        { "a value that is not XML", [] { writePresetsValue ("<MicrotuningPresets><a"); }, "damaged" },
        { "a value with a preset whose '<' was changed",
          [] { writePresetsValue (presetsOf (1, "<Preset Name=\"a\"/>iPreset Name=\"b\"/><Preset Name=\"c\"/>")); },
          "damaged" },
        { "a file of zero bytes", [this] { files::write (file, juce::MemoryBlock (4096, true)); },
          "cannot be read: it is damaged or not a settings file" },
        { "the presets key stored twice, the second time empty",
          [this]
          {
              files::write (file, files::binary (files::content ({ { MicrotuningPresets::settingsKey, presetsOf (5, "<Preset Name=\"a\"/>") },
                                                                   { "microtuningpresets", "" } }),
                                                 true));
          },
          "cannot be read: it holds the setting \"microtuningpresets\" twice" },
        { "a presets value of two elements",
          [this]
          {
              files::write (file, std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"MicrotuningPresets\">"
                                               "<MicrotuningPresets><Preset Name=\"a\"/></MicrotuningPresets><MicrotuningPresets/>"
                                               "</VALUE></PROPERTIES>"));
          },
          "holds the setting \"MicrotuningPresets\" whose value is more than one element" },
        { "a zero byte in a key of the binary form",
          [this]
          {
              auto content = files::content ({ { MicrotuningPresets::settingsKey, presetsOf (2, "<Preset Name=\"a\"/>") } });
              content[4 + 5] = 0;
              files::write (file, files::binary (content, false));
          },
          "cannot be read: it is damaged or not a settings file" },
    };

    for (const auto& c : cases)
        for (const bool withEscape : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (withEscape ? ", message dismissed" : ", message acknowledged"));
            file.deleteFile();
            c.write();
            const auto before = bytesOf (file);
            ASSERT_GT (before.getSize(), 0u);

            open();
            clickBox();
            EXPECT_EQ (popup(), nullptr) << "the message comes first";
            const auto said = acknowledge (withEscape);
            EXPECT_TRUE (said.startsWith ("User presets unavailable|")) << said;
            EXPECT_TRUE (said.contains (c.reason)) << said;
            EXPECT_TRUE (said.contains (file.getFullPathName())) << said;
            // From then on a click opens the list, without a word.
            for (int opening = 0; opening < 2; ++opening)
            {
                openList();
                ASSERT_NE (popup(), nullptr);
                EXPECT_EQ (dialog(), nullptr) << "told once per editor";
                EXPECT_EQ (userRows(), 0);
                closeList();
            }
            close();
            EXPECT_TRUE (bytesOf (file) == before) << "never rewritten";
        }
}

// A refused save or deletion says why, names the file and leaves it as it
// was; a change that works says nothing; one that replaced the file but is
// not known to last is not called unsaved, in its title either.
TEST_F (PresetMessages, ARefusedChangeTellsWhyAndLeavesTheFileAlone)
{
    // The largest value that still takes one more preset as the store
    // writes it: the next one would not fit.
    const auto presetText = [] (const juce::String& name)
    {
        juce::XmlElement e ("Preset");
        e.setAttribute ("Name", name);
        for (int d = 0; d < 12; ++d)
            e.setAttribute ("Tuning" + juce::String (d), 0.0);
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };

    struct Case
    {
        const char* what;
        std::function<void()> before;      // after the list has opened
        std::function<void()> act;
        const char* said;                  // empty: nothing is said, the change is stored
        bool replaced = false;             // the file was replaced, though the change is not known to last
    };
    std::unique_ptr<SettingsFileLock> lockedElsewhere;
    const std::vector<Case> cases {
        { "a save that works", [] {}, [this] { save ("fine"); }, "" },
        { "the file's lock held elsewhere",
          [&] { lockedElsewhere = std::make_unique<SettingsFileLock> (file); ASSERT_TRUE (lockedElsewhere->lock()); },
          [this] { save ("waits"); }, "Preset not saved|The settings file is in use by another program" },
        { "a name too long to store", [] {},
          [this] { save (juce::String::repeatedString ("n", MicrotuningPresets::maximumStoredLength)); },
          "Preset not saved|The presets would no longer fit" },
        // Written as character references: several times longer stored.
        { "a non-ASCII name that grows too long to store", [] {},
          [this] { save (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\x97\xa5"), 150000)); },
          "Preset not saved|The presets would no longer fit" },
        { "a file damaged after the list opened", [this] { files::write (file, files::manyKeys (50000)); },
          [this] { save ("late"); }, "Preset not saved|The settings file cannot be read safely: it holds more than 1000 settings" },
        { "a preset another instance deleted",
          [] { writePresetsValue (presetsOf (1, "<Preset Name=\"other\"/>")); }, // "kept" is gone
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not deleted|The preset is no longer in the settings file" },
        { "a save whose folder cannot be synced", [] { SettingsFileWriter::setFaultsForTesting ({ 0, 0, 0, EIO }); },
          [this] { save ("unsynced"); }, "Preset not known to be saved|The change is not known to be saved", true },
        { "a deletion whose folder cannot be synced", [] { SettingsFileWriter::setFaultsForTesting ({ 0, 0, 0, EIO }); },
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not known to be deleted|The deletion is not known to be saved", true },
        // Removed, not replaced: said so.
        { "a save whose file another program removed right after it was written",
          [this] { SettingsFileWriter::setAfterReplacingForTesting ([this] { file.deleteFile(); }); },
          [this]
          {
              save ("gone");
              SettingsFileWriter::setAfterReplacingForTesting ({});
          },
          "Preset not known to be saved|The change is not known to be saved: another program removed the settings "
          "file right after it was written.",
          true },
        // Not another instance: the file itself was taken away.
        { "a preset whose file another program removed", [this] { file.deleteFile(); },
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not deleted|The preset is no longer there: the settings file was removed by another program." },
        { "a preset whose file another program replaced by a link",
          [this]
          {
              const auto elsewhere = file.getSiblingFile ("elsewhere.settings");
              ASSERT_TRUE (file.moveFileTo (elsewhere));
              writePresetsValue (presetsOf (1, "<Preset Name=\"other\"/>"));
              ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("other.settings")));
              ASSERT_TRUE (file.getSiblingFile ("other.settings").createSymbolicLink (file, false));
          },
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not deleted|The settings file is a symbolic link (to " },
        // A dotfile manager's link, there from the start: its file rewritten
        // by that program, the preset is gone, and the link is what it is.
        { "a preset whose file always was a link, rewritten by the program it belongs to",
          [this]
          {
              // The editor opened again with the link there, its list read
              // through it.
              close();
              const auto managed = file.getSiblingFile ("managed.settings");
              ASSERT_TRUE (file.moveFileTo (managed));
              ASSERT_TRUE (managed.createSymbolicLink (file, false));
              open();
              openList();
              ASSERT_NE (popup(), nullptr);
              // The dotfile manager rewrites its own file: "kept" is gone.
              ASSERT_TRUE (managed.moveFileTo (file));
              writePresetsValue (presetsOf (1, "<Preset Name=\"other\"/>"));
              ASSERT_TRUE (file.moveFileTo (managed));
              ASSERT_TRUE (managed.createSymbolicLink (file, false));
          },
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not deleted|The settings file is a symbolic link (to " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        writePresetsValue (presetsOf (1, presetText ("kept")));
        open();
        openList();
        ASSERT_NE (popup(), nullptr);
        c.before();
        const auto before = bytesOf (file);
        c.act();
        SettingsFileWriter::setFaultsForTesting ({});
        if (juce::String (c.said).isEmpty())
        {
            EXPECT_EQ (dialog(), nullptr);
            juce::PropertiesFile settings (getSettingsOptions (true));
            const auto stored = MicrotuningPresets (&settings).getPresets();
            EXPECT_EQ (stored.back().name, "fine");
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([this] { return dialog() != nullptr; }));
            const auto said = acknowledge();
            EXPECT_TRUE (said.startsWith (c.said)) << said;
            EXPECT_TRUE (said.contains (file.getFullPathName())) << said;
            EXPECT_EQ (bytesOf (file) == before, ! c.replaced) << "left as it was unless replaced";
            if (file.isSymbolicLink())
                file.deleteFile();
        }
        lockedElsewhere.reset();
        close();
    }
}

//==============================================================================
namespace
{
constexpr const char* refusalVariable = "MELVANE_TEST_REFUSAL";
constexpr uid_t nobody = 65534;

enum class Who
{
    anyone,       // in this process
    unprivileged, // a user whom file permissions bind: this one, or a child as nobody when this one is root
    otherOwner    // nobody, against files of this (root) user; cannot be arranged otherwise
};

// Saves "new" into (or deletes the first user preset from) the settings
// file and tells what the user is told: "done", or the problem's number,
// the message and the file it names.
juce::String act (const juce::File& file, const juce::String& name, bool remove)
{
    juce::PropertiesFile settings (file, getSettingsOptions (true));
    MicrotuningPresets store (&settings);
    const bool done = remove ? store.deletePreset (store.getPresets(), MicrotuningPresets::numBuiltIns)
                             : store.savePreset (name, {});
    if (done)
        return "done";
    const auto m = MicrotuningPresetMessages::describe (remove ? MicrotuningPresetMessages::Action::remove
                                                               : MicrotuningPresetMessages::Action::save,
                                                        store.getLastFailure());
    return juce::String ((int) store.getLastFailure().problem) + "|" + m.text + "|" + m.file;
}

// "a" and the first half of a UTF-16 pair, without its second half: two
// characters, as a text field may hand them over.
juce::String loneSurrogateName()
{
    const juce::CharPointer_UTF16::CharType units[] = { 'a', (juce::CharPointer_UTF16::CharType) 0xd800, 0 };
    return juce::String (juce::CharPointer_UTF16 (units));
}

// Sets or clears an attribute of the file system's own (append-only,
// immutable) on a file; false where the file system or the user cannot.
bool setFileAttribute (const juce::File& file, int attribute, bool on)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = on ? (flags | attribute) : (flags & ~attribute);
        done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close (fd);
    return done;
}

// The names in folder with the number and size of what each is (not
// followed), sorted: what a folder holds.
std::vector<std::string> listingOf (const juce::File& folder)
{
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
    {
        struct stat st {};
        if (::lstat (entry.path().c_str(), &st) == 0)
            listed.push_back (entry.path().filename().string() + " " + std::to_string (st.st_ino) + " "
                              + std::to_string (st.st_size));
    }
    std::sort (listed.begin(), listed.end());
    return listed;
}

// As nobody, when this process may become nobody.
bool becomeNobody()
{
    return geteuid() != 0 || (setgroups (0, nullptr) == 0 && setgid (nobody) == 0 && setuid (nobody) == 0);
}

} // namespace

// Every refusal says what is really wrong, and where: a lock file that
// cannot be used or made, a read-only file, a full file, a name that cannot
// be stored, the most presets. None sends the user to try again or to a
// shorter name when that would not help, and the file is left as it was.
TEST (PresetRefusals, EachSaysItsRealReason)
{
    using Problem = MicrotuningPresets::Problem;
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& folder, const juce::File& file)> arrange; // after "kept" is stored
        Who who;
        juce::String name; // saved; empty: the first user preset is deleted
        Problem problem;
        const char* said;
        bool nothingMade = false; // the folder holds exactly what it held (as it does wherever it is append-only)
    };
    int socketFd = -1;
    bool arranged = true;
    std::vector<std::pair<juce::File, int>> attributed; // cleared after each case
    const auto withAttribute = [&] (const juce::File& f, int attribute)
    {
        arranged = setFileAttribute (f, attribute, true);
        attributed.emplace_back (f, attribute);
    };
    const auto lockOf = [] (const juce::File& file) { return SettingsFileLock::getLockFile (file); };
    // (Made where a row has the writer, not the lock, meet the folder.)
    const auto withLockFile = [&] (const juce::File& file) { arranged = arranged && lockOf (file).create().wasOk(); };
    // A settings folder its user may write and search but not read (0300):
    // nobody's, for a child run as nobody, with what is in it.
    const auto unreadableFolder = [&] (const juce::File& folder, const juce::File& file)
    {
        if (geteuid() == 0)
            for (const auto& f : { folder, file, lockOf (file) })
                if (f.exists())
                    arranged = arranged && ::chown (f.getFullPathName().toRawUTF8(), nobody, nobody) == 0;
        arranged = arranged && ::chmod (folder.getFullPathName().toRawUTF8(), 0300) == 0;
    };
    const std::vector<Case> cases {
        { "the lock file is a directory", [&] (auto&, auto& file) { lockOf (file).createDirectory(); }, Who::anyone, "new",
          Problem::lockUnavailable,
          "The settings file cannot be locked for the change: the lock file Melvane.settings.lock is a directory" },
        { "the lock file is a socket", [&] (auto&, auto& file) { socketFd = testsupport::bindSocketAt (lockOf (file)); }, Who::anyone,
          "new", Problem::lockUnavailable, "the lock file Melvane.settings.lock is a socket" },
        { "the lock file is a hard link to a file outside the folder",
          [&] (auto& folder, auto& file)
          {
              const auto outside = folder.getSiblingFile ("outside");
              outside.replaceWithText ("outside");
              ::link (outside.getFullPathName().toRawUTF8(), lockOf (file).getFullPathName().toRawUTF8());
          },
          Who::anyone, "new", Problem::lockUnavailable,
          "The settings file cannot be locked for the change: the lock file Melvane.settings.lock has another name as "
          "well (a hard link, maybe to a file outside the settings folder), so it is not used. The file is left as it was." },
        { "a folder the user cannot write",
          [] (auto& folder, auto& file)
          {
              ::chmod (file.getFullPathName().toRawUTF8(), 0644);
              ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
          },
          Who::unprivileged, "new", Problem::folderNotWritable,
          "The settings folder cannot be written to (Permission denied): the lock file Melvane.settings.lock cannot be "
          "created in it" },
        { "a settings folder whose status cannot be read (no search permission above it)",
          [] (auto& folder, auto&) { ::chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0600); },
          Who::unprivileged, "new", Problem::folderUnusable,
          "The settings folder cannot be used: " },
        { "a settings file of another owner",
          [] (auto& folder, auto& file)
          {
              ::chmod (file.getFullPathName().toRawUTF8(), 0644);
              ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
          },
          Who::otherOwner, "new", Problem::fileOfAnotherUser,
          "The settings file belongs to another user, who alone may change it, so it is left as it was." },
        { "another owner's file that this user may write",
          [] (auto& folder, auto& file)
          {
              ::chmod (file.getFullPathName().toRawUTF8(), 0666);
              ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
          },
          Who::otherOwner, "new", Problem::ownerNotKept,
          "The settings file belongs to another user, and its new copy cannot be given to them (Operation not permitted)" },
        { "a read-only settings file, saving", [] (auto&, auto& file) { ::chmod (file.getFullPathName().toRawUTF8(), 0444); },
          Who::anyone, "new", Problem::fileReadOnly, "The settings file is read-only" },
        { "a read-only settings file, deleting", [] (auto&, auto& file) { ::chmod (file.getFullPathName().toRawUTF8(), 0444); },
          Who::anyone, {}, Problem::fileReadOnly, "The settings file is read-only" },
        { "a file at its limit of settings, without presets", [] (auto&, auto& file) { files::write (file, files::manyKeys (1000)); },
          Who::anyone, "new", Problem::fileFull, "The settings file is full: it holds 1,000 settings" },
        { "a name holding half of a character pair", [] (auto&, auto&) {}, Who::anyone,
          loneSurrogateName(), Problem::nameNotStorable, "The name cannot be stored" },
        { "the most presets",
          [] (auto&, auto&) { writePresetsValue (presetsOf (MicrotuningPresets::maximumPresets, "<Preset/>")); },
          Who::anyone, "new", Problem::presetLimitReached,
          "The settings file holds 6,000 user presets, the most it keeps. Delete some presets first." },
        { "a settings file nobody may read or write (0000)",
          [] (auto& folder, auto& file)
          {
              ::chmod (file.getFullPathName().toRawUTF8(), 0000);
              ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
          },
          Who::unprivileged, "new", Problem::fileRefused, "The settings file cannot be read (Permission denied)." },
        { "a settings file that may be written but not read (0200)",
          [] (auto& folder, auto& file)
          {
              ::chmod (file.getFullPathName().toRawUTF8(), 0200);
              ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
          },
          Who::unprivileged, "new", Problem::fileRefused, "The settings file cannot be read (Permission denied)." },
        { "an append-only settings file", [&] (auto&, auto& file) { withAttribute (file, FS_APPEND_FL); },
          Who::anyone, "new", Problem::fileNotReplaceable,
          "The settings file cannot be replaced: it is marked append-only (a file attribute that forbids it, whoever "
          "asks). The file is left as it was." },
        // Writable by its mode (0644), but no one may replace it: not "read-only".
        { "an immutable settings file, saving", [&] (auto&, auto& file) { withAttribute (file, FS_IMMUTABLE_FL); },
          Who::anyone, "new", Problem::fileNotReplaceable,
          "The settings file cannot be replaced: it is marked immutable (a file attribute that forbids it, whoever "
          "asks). The file is left as it was." },
        { "an immutable settings file, deleting", [&] (auto&, auto& file) { withAttribute (file, FS_IMMUTABLE_FL); },
          Who::anyone, {}, Problem::fileNotReplaceable, "it is marked immutable" },
        // A folder that takes new names but lets none go: nothing is made in
        // it (a write's private folder could never be removed again), and
        // the folder is named, not the file.
        { "an append-only settings folder, saving", [&] (auto& folder, auto&) { withAttribute (folder, FS_APPEND_FL); },
          Who::anyone, "new", Problem::folderNotReplaceable,
          " is marked append-only (a folder attribute that forbids replacing or removing anything in it, whoever "
          "asks), so the settings file cannot be replaced. Nothing was changed." },
        // Without its lock file yet: the attribute is looked at before the
        // lock file is made (it could never be removed again).
        { "an append-only settings folder without its lock file, saving",
          [&] (auto& folder, auto& file)
          {
              lockOf (file).deleteFile();
              withAttribute (folder, FS_APPEND_FL);
          },
          Who::anyone, "new", Problem::folderNotReplaceable,
          " is marked append-only (a folder attribute that forbids replacing or removing anything in it, whoever "
          "asks), so the settings file cannot be replaced. Nothing was changed." },
        { "an append-only settings folder without its lock file, deleting",
          [&] (auto& folder, auto& file)
          {
              lockOf (file).deleteFile();
              withAttribute (folder, FS_APPEND_FL);
          },
          Who::anyone, {}, Problem::folderNotReplaceable, " is marked append-only (a folder attribute" },
        { "an immutable settings folder without its lock file, saving",
          [&] (auto& folder, auto& file)
          {
              lockOf (file).deleteFile();
              withAttribute (folder, FS_IMMUTABLE_FL);
          },
          Who::anyone, "new", Problem::folderNotReplaceable, " is marked immutable (a folder attribute" },
        { "an immutable settings folder, deleting", [&] (auto& folder, auto&) { withAttribute (folder, FS_IMMUTABLE_FL); },
          Who::anyone, {}, Problem::folderNotReplaceable, " is marked immutable (a folder attribute" },
        // The attribute read where the folder may not be read (0300): held
        // for its path only, which the attributes' ioctl refuses.
        { "an append-only settings folder that may not be read, with its lock file, saving",
          [&] (auto& folder, auto& file)
          {
              withLockFile (file);
              unreadableFolder (folder, file);
              withAttribute (folder, FS_APPEND_FL);
          },
          Who::unprivileged, "new", Problem::folderNotReplaceable,
          " is marked append-only (a folder attribute that forbids replacing or removing anything in it, whoever "
          "asks), so the settings file cannot be replaced. Nothing was changed." },
        { "an append-only settings folder that may not be read, without its lock file, saving",
          [&] (auto& folder, auto& file)
          {
              unreadableFolder (folder, file);
              withAttribute (folder, FS_APPEND_FL);
          },
          Who::unprivileged, "new", Problem::folderNotReplaceable, " is marked append-only (a folder attribute" },
        { "an append-only settings folder that may not be read, with its lock file, deleting",
          [&] (auto& folder, auto& file)
          {
              withLockFile (file);
              unreadableFolder (folder, file);
              withAttribute (folder, FS_APPEND_FL);
          },
          Who::unprivileged, {}, Problem::folderNotReplaceable, " is marked append-only (a folder attribute" },
        // ... where a sandbox's filter refuses that ioctl.
        { "an append-only settings folder whose attributes' ioctl is refused, with its lock file, saving",
          [&] (auto& folder, auto& file)
          {
              withLockFile (file);
              withAttribute (folder, FS_APPEND_FL);
              FolderCalls::failForTesting (FolderCalls::Call::flags, EPERM);
          },
          Who::anyone, "new", Problem::folderNotReplaceable, " is marked append-only (a folder attribute" },
        { "an append-only settings folder whose attributes' ioctl is refused, without its lock file, deleting",
          [&] (auto& folder, auto&)
          {
              withAttribute (folder, FS_APPEND_FL);
              FolderCalls::failForTesting (FolderCalls::Call::flags, EPERM);
          },
          Who::anyone, {}, Problem::folderNotReplaceable, " is marked append-only (a folder attribute" },
        // Where neither way of asking answers (statx refused too), whether
        // the folder lets anything go is not known: nothing is made in it.
        { "a settings folder whose attributes cannot be read at all, with its lock file, saving",
          [&] (auto&, auto& file)
          {
              withLockFile (file);
              FolderCalls::failForTesting (FolderCalls::Call::flags, EPERM);
              FolderCalls::failForTesting (FolderCalls::Call::attributes, EPERM);
          },
          Who::anyone, "new", Problem::fileUnchecked,
          "The settings file cannot be checked before it is replaced (the settings folder's attributes (append-only, "
          "immutable) cannot be read: Operation not permitted). The file is left as it was.",
          true },
        { "a settings folder whose attributes cannot be read at all, without its lock file, deleting",
          [&] (auto&, auto&)
          {
              FolderCalls::failForTesting (FolderCalls::Call::flags, EPERM);
              FolderCalls::failForTesting (FolderCalls::Call::attributes, EPERM);
          },
          Who::anyone, {}, Problem::lockUnavailable,
          "The settings file cannot be locked for the change: the settings folder's attributes (append-only, immutable) "
          "cannot be read (Operation not permitted), so the lock file Melvane.settings.lock is not made in it (were the "
          "folder append-only, nothing made there could be removed again). The file is left as it was.",
          true },
        { "the settings file's status cannot be read",
          [&] (auto&, auto& file) { FileStatus::injectFailureForTesting (file, EOVERFLOW); },
          Who::anyone, "new", Problem::fileRefused,
          "The settings file cannot be read (Value too large for defined data type)." },
    };

    if (const char* role = testsupport::childrole::get (refusalVariable))
    {
        testsupport::childrole::keepReportChannelToSelf();
        const auto parts = juce::StringArray::fromTokens (role, "|", "");
        const auto& c = cases[(size_t) parts[0].getIntValue()];
        if (! becomeNobody())
            testsupport::childrole::reportAndExit ("cannot become nobody");
        testsupport::childrole::reportAndExit (act (juce::File (parts[1]), c.name, c.name.isEmpty()));
    }

    testsupport::TemporaryHome home;
    const auto file = getSettingsOptions (true).getDefaultFile();
    const auto folder = file.getParentDirectory();

    juce::StringArray notArranged;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        const bool root = geteuid() == 0;
        if (c.who == Who::otherOwner && ! root)
        {
            notArranged.add (c.what);
            continue;
        }
        std::filesystem::remove_all (folder.getFullPathName().toStdString()); // a socket included
        writePresetsValue (presetsOf (1, "<Preset Name=\"kept\"/>"));
        // Another user may find the way to the file.
        for (auto f = folder.getParentDirectory(); f.isAChildOf (home.folder.getParentDirectory()); f = f.getParentDirectory())
            ::chmod (f.getFullPathName().toRawUTF8(), 0755);
        const auto unarranged = bytesOf (file);
        arranged = true;
        c.arrange (folder, file);
        const auto clearArrangement = [&]
        {
            FileStatus::injectFailureForTesting (file, 0);
            FolderCalls::failForTesting (FolderCalls::Call::flags, 0);
            FolderCalls::failForTesting (FolderCalls::Call::attributes, 0);
            for (const auto& [f, attribute] : attributed)
                setFileAttribute (f, attribute, false);
            attributed.clear();
        };
        if (! arranged)
        {
            clearArrangement();
            notArranged.add (c.what);
            continue;
        }
        auto before = bytesOf (file);
        if (before.isEmpty())
            before = unarranged; // made unreadable to this user
        const auto listedBefore = listingOf (folder);


        juce::String said;
        if (c.who == Who::anyone || (c.who == Who::unprivileged && ! root))
            said = act (file, c.name, c.name.isEmpty());
        else
        {
            const auto ended = testsupport::childrole::run (refusalVariable,
                                                            std::to_string (i) + "|" + file.getFullPathName().toStdString(),
                                                            "PresetRefusals.EachSaysItsRealReason");
            EXPECT_EQ (ended.status, 0);
            said = ended.report;
        }
        clearArrangement(); // (its attributes first: an append-only folder's mode cannot be changed)
        ::chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        if (said == "cannot become nobody")
        {
            notArranged.add (c.what);
            continue;
        }

        EXPECT_TRUE (said.startsWith (juce::String ((int) c.problem) + "|")) << said;
        EXPECT_TRUE (said.contains (c.said)) << said;
        if (c.problem == Problem::folderUnusable)
            EXPECT_TRUE (said.contains (folder.getParentDirectory().getFullPathName()
                                        + " cannot be searched (Permission denied), so the folders in it cannot be "
                                          "reached. Nothing was changed."))
                << said << " (names the folder that cannot be searched)";
        if (c.problem != Problem::nameNotStorable) // the name is at fault, not the file
            EXPECT_TRUE (said.endsWith ("|" + file.getFullPathName())) << "names the file: " << said;
        EXPECT_FALSE (said.contains ("try again")) << said;
        EXPECT_FALSE (said.contains ("shorter name")) << said;
        EXPECT_TRUE (bytesOf (file) == before) << "left as it was";
        EXPECT_TRUE (SettingsFileWriter::findTemporaryFiles (file).isEmpty());
        if (c.problem == Problem::folderNotReplaceable)
            EXPECT_TRUE (said.contains ("The settings folder (the folder of the file named below) is marked ")) << said;
        if (c.problem == Problem::folderNotReplaceable || c.nothingMade)
            EXPECT_EQ (listingOf (folder), listedBefore) << "the folder holds exactly what it held";
        if (socketFd >= 0)
            ::close (socketFd);
        socketFd = -1;
    }
    if (! notArranged.isEmpty())
        GTEST_SKIP() << "not arranged here (needs root to make a file of another owner, to become nobody, and to set "
                        "the file system's append-only and immutable attributes): "
                     << notArranged.joinIntoString ("; ");
}

// A settings folder, or the folder above it, that is a symbolic link to
// nothing (a drive not mounted), a link loop or a file: a save or deletion
// is refused with what is wrong and where, the link or file is left as it
// is, and the process goes on; a plug-in loaded with a file at the old
// location beside it leaves that file where it is.
TEST (PresetRefusals, AFolderThatCannotBeMadeIsRefusedWithItsReason)
{
    enum class Put { linkToNothing, linkLoop, file };
    struct Case
    {
        const char* what;
        bool above; // the folder above the settings folder, else the settings folder itself
        Put put;
        const char* said;
    };
    const std::vector<Case> cases {
        { "the settings folder a link to nothing", false, Put::linkToNothing, "is a symbolic link to a place that does not exist" },
        { "the settings folder a link loop", false, Put::linkLoop, "is a symbolic link that leads round in a loop" },
        { "a file at the settings folder's place", false, Put::file, "is a file, not a folder" },
        { "the folder above a link to nothing", true, Put::linkToNothing, "is a symbolic link to a place that does not exist" },
        { "the folder above a link loop", true, Put::linkLoop, "is a symbolic link that leads round in a loop" },
        { "a file at the folder above's place", true, Put::file, "is a file, not a folder" },
    };
    for (const auto& c : cases)
        for (const bool remove : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (remove ? ", deleting" : ", saving"));
            testsupport::TemporaryHome home;
            const auto file = getSettingsOptions (true).getDefaultFile();
            const auto where = c.above ? file.getParentDirectory().getParentDirectory() : file.getParentDirectory();
            writePresetsValue (presetsOf (1, "<Preset Name=\"kept\"/>"));
            juce::PropertiesFile settings (file, getSettingsOptions (true));
            MicrotuningPresets store (&settings);
            const auto list = store.getPresets();
            ASSERT_EQ (list.size(), (size_t) MicrotuningPresets::numBuiltIns + 1);

            std::filesystem::remove_all (where.getFullPathName().toStdString());
            const auto nowhere = home.folder.getChildFile ("unmounted/drive");
            switch (c.put)
            {
                case Put::linkToNothing: ASSERT_TRUE (nowhere.createSymbolicLink (where, false)); break;
                case Put::linkLoop: ASSERT_TRUE (where.createSymbolicLink (where, false)); break;
                case Put::file: ASSERT_TRUE (where.replaceWithText ("not a folder")); break;
            }
            const auto untouched = [&]
            {
                if (c.put == Put::file)
                    return where.loadFileAsString() == "not a folder";
                return where.isSymbolicLink()
                       && where.getLinkedTarget() == (c.put == Put::linkLoop ? where : nowhere);
            };

            const bool done = remove ? store.deletePreset (list, MicrotuningPresets::numBuiltIns) : store.savePreset ("new", {});
            EXPECT_FALSE (done);
            EXPECT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::folderUnusable);
            const auto said = MicrotuningPresetMessages::describe (remove ? MicrotuningPresetMessages::Action::remove
                                                                          : MicrotuningPresetMessages::Action::save,
                                                                   store.getLastFailure());
            EXPECT_TRUE (said.text.startsWith ("The settings folder cannot be used: " + where.getFullPathName() + " "
                                               + c.said))
                << said.text;
            EXPECT_EQ (said.file, file.getFullPathName());
            EXPECT_TRUE (untouched());
            EXPECT_FALSE (nowhere.exists()) << "nothing made through the link";

            // Loaded with a settings file at the old location beside it.
            const auto oldFile = getSettingsOptions (false).getDefaultFile();
            const bool oldFileFits = ! c.above;
            if (oldFileFits)
                ASSERT_TRUE (oldFile.replaceWithText ("old settings"));
            std::make_unique<MelvanePlugin>().reset();
            if (oldFileFits)
                EXPECT_EQ (oldFile.loadFileAsString(), "old settings") << "left where it is";
            EXPECT_TRUE (untouched());
        }
}

// A preset to delete that is no longer in the file: another instance may
// have deleted it, or another program (a sync tool, a hand edit) may have
// written the file without it. The message blames neither alone.
TEST (PresetRefusals, APresetGoneFromTheFileIsNotBlamedOnAnotherInstance)
{
    testsupport::TemporaryHome home;
    const auto file = getSettingsOptions (true).getDefaultFile();
    writePresetsValue (presetsOf (1, "<Preset Name=\"kept\"/>"));
    juce::PropertiesFile settings (file, getSettingsOptions (true));
    MicrotuningPresets store (&settings);
    const auto list = store.getPresets();
    ASSERT_EQ (list.size(), (size_t) MicrotuningPresets::numBuiltIns + 1);

    // Another program writes the file anew, the preset renamed.
    writePresetsValue (presetsOf (1, "<Preset Name=\"renamed\"/>"));
    EXPECT_FALSE (store.deletePreset (list, MicrotuningPresets::numBuiltIns));
    ASSERT_EQ (store.getLastFailure().problem, MicrotuningPresets::Problem::notStored);
    EXPECT_EQ (MicrotuningPresetMessages::describe (MicrotuningPresetMessages::Action::remove, store.getLastFailure()).text,
               "The preset is no longer in the settings file: it was deleted or changed since the list was read, by "
               "another instance of the plug-in or another program.");
}
