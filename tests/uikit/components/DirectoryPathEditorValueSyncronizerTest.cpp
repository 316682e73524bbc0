/*
 * Tests DirectoryPathEditorValueSyncronizer, which ties a TextEditor to a SaveAndCancelableValue
 * holding a folder. It shows the value's path, takes a typed path on Return, puts the stored path
 * back on Escape or focus loss, and asks through a dialog when the typed path cannot be used. The
 * tests create it with new and never delete it, since it is expected to go with its editor.
 * dialogRunner is a replaceable static hook that answers the dialog without a real modal loop, and
 * isWritableFolderPath is probed directly against a temporary folder.
 */
#include "uikit/components/DirectoryPathEditorValueSyncronizer.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include "support/UniqueTempFolder.h"

using vantrel::DirectoryPathEditorValueSyncronizer;
using FileValue = vantrel::SaveAndCancelableValue<juce::File>;

namespace
{
struct TempFolder
{
    TempFolder() : dir (testsupport::createUniqueTempFolder ("pathsync")) { dir.createDirectory(); }
    // The folder is removed with everything in it, so files created by the cases need no cleanup
    // of their own.
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File dir;
};

// An editor with a sibling that takes the focus, in a window.
struct Form
{
    // next wants keyboard focus, so a focus move away from the editor has somewhere to go.
    Form()
    {
        window.setBounds (0, 0, 400, 100);
        window.addAndMakeVisible (*editor);
        window.addAndMakeVisible (next);
        editor->setBounds (0, 0, 300, 24);
        next.setBounds (0, 30, 300, 24);
        next.setWantsKeyboardFocus (true);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    ~Form()
    {
        // Resetting the hook keeps a lambda that captured this test's locals from outliving them.
        DirectoryPathEditorValueSyncronizer::dialogRunner() = nullptr;
        window.removeFromDesktop();
    }
    juce::Component window;
    // Held through unique_ptr so a test can delete the editor while the rest of the form lives on.
    std::unique_ptr<juce::TextEditor> editor = std::make_unique<juce::TextEditor>();
    juce::TextEditor next;
};
} // namespace

TEST (DirectoryPathEditor, WritabilityProbe)
{
    TempFolder temp;
    EXPECT_FALSE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (temp.dir.getFullPathName() + "/a?b"))
        << "illegal character";
    EXPECT_FALSE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (""));

    EXPECT_TRUE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (temp.dir.getFullPathName()));
    // The probe creates something to test writing and removes it again, leaving the folder empty.
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no probe left";

    // A path to a file counts through its parent folder.
    temp.dir.getChildFile ("song.txt").replaceWithText ("x");
    EXPECT_TRUE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (temp.dir.getChildFile ("song.txt").getFullPathName()));

    // Missing folders are created for the probe and removed again.
    const auto deep = temp.dir.getChildFile ("new/deeper");
    // Both new and new/deeper are created for the probe and removed afterwards, so not even new is
    // left.
    EXPECT_TRUE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (deep.getFullPathName() + "/"));
    EXPECT_FALSE (temp.dir.getChildFile ("new").exists());

    // A file of the probe's name that was there before survives.
    temp.dir.getChildFile ("dummy.txt").replaceWithText ("keep me");
    EXPECT_TRUE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath (temp.dir.getFullPathName()));
    EXPECT_EQ (temp.dir.getChildFile ("dummy.txt").loadFileAsString(), "keep me");

    // A folder where nothing can be created (even for the superuser).
    EXPECT_FALSE (DirectoryPathEditorValueSyncronizer::isWritableFolderPath ("/proc"));
    EXPECT_FALSE (juce::File ("/proc/dummy.txt").exists());
}

TEST (DirectoryPathEditor, ReturnEscapeAndFocusLoss)
{
    TempFolder temp;
    Form form;
    FileValue value (temp.dir, vantrel::filePathsEqualIgnoringCase);
    // Nobody in the test owns it; it ends with the editor when Form is destroyed.
    new DirectoryPathEditorValueSyncronizer (*form.editor, value);
    EXPECT_EQ (form.editor->getText(), temp.dir.getFullPathName());

    const auto sub = temp.dir.getChildFile ("sub");
    sub.createDirectory();
    form.editor->setText (sub.getFullPathName());
    form.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Lets the asynchronous work started by the key finish before the value is checked.
    testsupport::settleMessageThread();
    EXPECT_EQ (value.getValue(), sub);
    // Taking the new folder leaves no probe file inside it.
    EXPECT_EQ (sub.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    form.editor->setText ("/somewhere/else");
    form.editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testsupport::settleMessageThread();
    EXPECT_EQ (value.getValue(), temp.dir) << "back to the stored file";
    EXPECT_EQ (form.editor->getText(), temp.dir.getFullPathName());

    form.editor->setText ("/typed");
    // A focus loss without Return throws away the typed text and shows the stored path again.
    form.editor->focusLost (juce::Component::focusChangedDirectly);
    testsupport::settleMessageThread();
    EXPECT_EQ (form.editor->getText(), temp.dir.getFullPathName());
}

TEST (DirectoryPathEditor, CaseVariantOfTheValueKeepsValueAndTextInStep)
{
    TempFolder temp;
    Form form;
    const auto folder = temp.dir.getChildFile ("Songs");
    folder.createDirectory();
    FileValue value (folder, vantrel::filePathsEqualIgnoringCase);
    int changes = 0;
    struct Counter : FileValue::Listener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void valueChanged (FileValue&) override { ++n; }
    } counter (changes);
    value.addListener (&counter);
    new DirectoryPathEditorValueSyncronizer (*form.editor, value);

    // With the case-insensitive comparison SONGS equals Songs, so taking it changes neither the
    // value nor its spelling, sends no change, and resets the editor text to the value's exact
    // spelling.
    const auto variant = temp.dir.getFullPathName() + "/SONGS";
    form.editor->setText (variant);
    form.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::settleMessageThread();
    EXPECT_EQ (value.getValue().getFullPathName(), folder.getFullPathName()) << "an equal value changes nothing";
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (form.editor->getText(), value.getValue().getFullPathName()) << "the text shows the value";

    // Setting the variant on the value directly behaves the same: the stored spelling stays and
    // listeners hear nothing.
    value.setValue (juce::File (variant));
    EXPECT_EQ (value.getValue().getFullPathName(), folder.getFullPathName());
    EXPECT_EQ (changes, 0);
    value.removeListener (&counter);
}

TEST (DirectoryPathEditor, InvalidPathDialogFlows)
{
    TempFolder temp;
    Form form;
    FileValue value (temp.dir, vantrel::filePathsEqualIgnoringCase);
    auto* sync = new DirectoryPathEditorValueSyncronizer (*form.editor, value);
    const juce::String bad = temp.dir.getFullPathName() + "/bad?name";

    // "OK": the typed text stays, all selected; a focus loss while the dialog runs keeps it.
    juce::String title;
    // The runner stands in for the modal dialog: it gets the dialog component and returns a button
    // number, here 1 for OK; it also simulates a focus loss while the dialog is open, which must
    // not reset the text.
    DirectoryPathEditorValueSyncronizer::dialogRunner() = [&] (juce::Component& dialog)
    {
        title = dialog.getName();
        sync->textEditorFocusLost (*form.editor);
        return 1;
    };
    form.editor->setText (bad);
    form.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::settleMessageThread();
    EXPECT_EQ (title, "Dialog");
    EXPECT_EQ (value.getValue(), temp.dir);
    EXPECT_EQ (form.editor->getText(), bad);
    // The whole typed text is left selected so it can be retyped at once.
    EXPECT_EQ (form.editor->getHighlightedRegion(), juce::Range<int> (0, bad.length()));

    // "Cancel": the stored path comes back and the focus moves on.
    DirectoryPathEditorValueSyncronizer::dialogRunner() = [] (juce::Component&) { return 0; };
    // Return with the same bad text again, but this runner answers 0, the Cancel case.
    form.editor->grabKeyboardFocus();
    form.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::settleMessageThread();
    EXPECT_EQ (form.editor->getText(), temp.dir.getFullPathName());
    // The focus check only applies when one of the two editors has the focus at all; when one
    // does, it must be next.
    if (form.editor->hasKeyboardFocus (false) || form.next.hasKeyboardFocus (false))
        EXPECT_TRUE (form.next.hasKeyboardFocus (false));
}

TEST (DirectoryPathEditor, RealDialogEndsWithItsButtons)
{
    TempFolder temp;
    Form form;
    FileValue value (temp.dir, vantrel::filePathsEqualIgnoringCase);
    auto* sync = new DirectoryPathEditorValueSyncronizer (*form.editor, value);
    // A queued callback finds the modal component once showInvalidPathDialog runs its loop and
    // clicks the button whose ID is the number; the result is true only for 1.
    for (int button : { 1, 0 })
    {
        juce::MessageManager::callAsync ([button]
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            ASSERT_NE (modal, nullptr);
            for (auto* child : modal->getChildren())
                if (child->getComponentID() == juce::String (button))
                    dynamic_cast<juce::Button*> (child)->triggerClick();
        });
        EXPECT_EQ (sync->showInvalidPathDialog(), button == 1);
    }
}

TEST (DirectoryPathEditor, DeletedWithItsEditorOrValue)
{
    TempFolder temp;
    {
        Form form;
        FileValue value (temp.dir);
        new DirectoryPathEditorValueSyncronizer (*form.editor, value);
        form.editor.reset(); // the synchroniser goes with it (checked by the sanitiser and leak detector)
        // The value outlives the editor, and its change must reach no synchroniser.
        value.setValue (temp.dir.getChildFile ("x"));
    }
    {
        Form form;
        auto value = std::make_unique<FileValue> (temp.dir);
        new DirectoryPathEditorValueSyncronizer (*form.editor, *value);
        // With the value deleted first, the synchroniser no longer restores the text on focus
        // loss.
        value.reset();
        form.editor->setText ("/typed");
        form.editor->focusLost (juce::Component::focusChangedDirectly);
        testsupport::settleMessageThread();
        EXPECT_EQ (form.editor->getText(), "/typed") << "nobody listens any more";
    }
    {
        // The editor goes away while the dialog runs.
        Form form;
        FileValue value (temp.dir);
        new DirectoryPathEditorValueSyncronizer (*form.editor, value);
        // The runner deletes the editor while the dialog is up; after it returns, the synchroniser
        // must not touch the editor, and the value stays unchanged.
        DirectoryPathEditorValueSyncronizer::dialogRunner() = [&] (juce::Component&)
        {
            form.editor.reset();
            return 0;
        };
        form.editor->setText ("/bad?");
        form.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        testsupport::settleMessageThread();
        EXPECT_EQ (value.getValue(), temp.dir);
    }
}
