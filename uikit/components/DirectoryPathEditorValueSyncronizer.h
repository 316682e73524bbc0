// Keeps a text editor that shows a folder path in step with a file value.
// Return stores the typed path when the folder is writable, otherwise an
// error dialog asks for a valid one; Escape and leaving the field show the
// value's path again. Deletes itself when the editor or the value is
// deleted. Message thread only.
#pragma once

#include "uikit/components/SaveAndCancelableValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class DirectoryPathEditorValueSyncronizer : public juce::TextEditor::Listener,
                                            public SaveAndCancelableValue<juce::File>::Listener,
                                            public juce::ComponentListener
{
public:
    // Create with new: the synchroniser deletes itself with its editor or value.
    DirectoryPathEditorValueSyncronizer (juce::TextEditor& editor, SaveAndCancelableValue<juce::File>& value);
    ~DirectoryPathEditorValueSyncronizer() override;

    // Whether a probe file can be created in the folder (or, for a path that
    // is not a folder, in its parent). Leaves nothing behind and never
    // deletes a file it did not create.
    static bool isWritableFolderPath (const juce::String& path);

    // Runs the invalid-path dialog: true for "OK"; "Cancel" or Escape reset
    // the value and return false.
    bool showInvalidPathDialog();

    // Runs a dialog modally and returns its result; tests replace it.
    static std::function<int (juce::Component& dialog)>& dialogRunner();

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueChanged (SaveAndCancelableValue<juce::File>&) override;
    void valueBeingDeleted (SaveAndCancelableValue<juce::File>&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    int runDialog();
    void resetValue();

    juce::TextEditor* editor;
    SaveAndCancelableValue<juce::File>* value;
    bool dialogShown = false;
};
} // namespace vantrel
