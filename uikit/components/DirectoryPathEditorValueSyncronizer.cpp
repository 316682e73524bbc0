/*
 * Keeps a folder-path text editor and a file value in step through three listener interfaces.
 * Editor events commit, reject or restore the typed path; value changes rewrite the editor; and
 * the deletion of either object ends the synchroniser. runDialog sets dialogShown while the error
 * dialog runs. That flag holds back self-deletion and focus-loss restoring, and the callers of
 * runDialog check both pointers afterwards.
 */
#include "uikit/components/DirectoryPathEditorValueSyncronizer.h"

#include "uikit/components/Dialog.h"

namespace vantrel
{
DirectoryPathEditorValueSyncronizer::DirectoryPathEditorValueSyncronizer (juce::TextEditor& e,
                                                                          SaveAndCancelableValue<juce::File>& v)
    : editor (&e), value (&v)
{
    editor->addListener (this);
    editor->addComponentListener (this);
    value->addListener (this);
    editor->setText (value->getValue().getFullPathName(), false);
}

DirectoryPathEditorValueSyncronizer::~DirectoryPathEditorValueSyncronizer()
{
    // Each pointer is cleared by its deletion callback, so only objects still alive are
    // unregistered.
    if (editor != nullptr)
    {
        editor->removeListener (this);
        editor->removeComponentListener (this);
    }
    if (value != nullptr)
        value->removeListener (this);
}

std::function<int (juce::Component&)>& DirectoryPathEditorValueSyncronizer::dialogRunner()
{
    // Empty until a test sets it; runDialog then calls it in place of the dialog's own modal loop.
    static std::function<int (juce::Component&)> runner;
    return runner;
}

bool DirectoryPathEditorValueSyncronizer::isWritableFolderPath (const juce::String& path)
{
    juce::File folder (path);
    // Rejected when empty, or when making the name legal would change it, which means it holds
    // characters the file system forbids.
    if (path.isEmpty() || folder.getFullPathName() != juce::File::createLegalPathName (folder.getFullPathName()))
        return false;

    if (! folder.isDirectory())
        folder = folder.getParentDirectory();

    const auto probe = folder.getChildFile ("dummy.txt");
    // An existing probe is never written or removed; the answer then rests on it being a file in a
    // writable folder.
    if (probe.exists())
        return probe.existsAsFile() && folder.hasWriteAccess();

    // Remember the missing folders so that the probe leaves none behind.
    juce::Array<juce::File> created;
    // Walks up from the folder to its first existing ancestor, and stops at the file-system root,
    // where a folder is its own parent.
    for (auto f = folder; ! f.exists(); f = f.getParentDirectory())
    {
        created.add (f);
        if (f.getParentDirectory() == f)
            break;
    }

    const bool writable = probe.create().wasOk() && probe.existsAsFile();
    if (writable)
        probe.deleteFile();
    for (const auto& f : created) // deepest first
        if (f.isDirectory())
            f.deleteFile();
    return writable;
}

int DirectoryPathEditorValueSyncronizer::runDialog()
{
    Dialog dialog ("Set Path", "Invalid path. Please enter a valid path", Dialog::error, nullptr);
    dialog.addButton ("OK", 1);
    dialog.addButton ("Cancel", 0);
    // While set, losing focus leaves the editor's text alone and the deletion callbacks leave this
    // object alive; it is restored when runDialog returns.
    const juce::ScopedValueSetter<bool> shown (dialogShown, true);
    if (auto& runner = dialogRunner())
        return runner (dialog);
    return dialog.runModal ({});
}

void DirectoryPathEditorValueSyncronizer::resetValue()
{
    value->reset();
    value->sendChangeNotification();
}

bool DirectoryPathEditorValueSyncronizer::showInvalidPathDialog()
{
    const int result = runDialog();
    // A cleared pointer means its object was deleted while the dialog ran, and self-deletion was
    // held back then; it happens now, before any member is touched.
    if (editor == nullptr || value == nullptr)
    {
        delete this; // orphaned while the dialog ran
        return false;
    }
    if (result == 1)
        return true;
    resetValue();
    return false;
}

void DirectoryPathEditorValueSyncronizer::textEditorReturnKeyPressed (juce::TextEditor&)
{
    if (isWritableFolderPath (editor->getText()))
    {
        value->setValue (juce::File (editor->getText()));
        // A path equal to the value but for letter case leaves the value as it
        // was: show the value's own spelling again.
        const auto shown = value->getValue().getFullPathName();
        if (editor->getText() != shown)
            editor->setText (shown, false);
        editor->setHighlightedRegion ({ 0, 0 });
        return;
    }

    const int result = runDialog();
    if (editor == nullptr || value == nullptr)
    {
        delete this; // orphaned while the dialog ran
        return;
    }

    // OK (1) keeps the typed text, selected for correction; any other result restores the value
    // and moves focus on to the next sibling.
    if (result == 1)
    {
        editor->selectAll();
        return;
    }
    resetValue();
    editor->moveKeyboardFocusToSibling (true);
}

void DirectoryPathEditorValueSyncronizer::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    resetValue();
    editor->setHighlightedRegion ({ 0, 0 });
}

void DirectoryPathEditorValueSyncronizer::textEditorFocusLost (juce::TextEditor&)
{
    // Focus lost to the dialog must not overwrite the typed path that OK is about to select.
    if (dialogShown)
        return;
    editor->setText (value->getValue().getFullPathName(), true);
    editor->setHighlightedRegion ({ 0, 0 });
}

void DirectoryPathEditorValueSyncronizer::valueChanged (SaveAndCancelableValue<juce::File>&)
{
    if (editor != nullptr)
        editor->setText (value->getValue().getFullPathName(), false);
}

void DirectoryPathEditorValueSyncronizer::valueBeingDeleted (SaveAndCancelableValue<juce::File>&)
{
    value->removeListener (this);
    value = nullptr;
    // While the dialog runs, deletion is left to the code after runDialog, which sees the null
    // pointer.
    if (! dialogShown)
        delete this;
}

void DirectoryPathEditorValueSyncronizer::componentBeingDeleted (juce::Component&)
{
    // The editor's own members (its listener list among them) are gone by
    // now: only the component listener may be removed.
    editor->removeComponentListener (this);
    editor = nullptr;
    if (! dialogShown)
        delete this;
}
} // namespace vantrel
