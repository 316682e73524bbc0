// The popup window of EditableComboBox: the box's items in a scrolling
// column with Add and Delete buttons below. Modes: normal (a click on a row
// selects it), adding (a name field opens under the last row) and deleting
// (deletable rows show a small delete button). The popup ends (select) with
// the index of the item to select, or -1 for none; the box hears it from the
// message loop and deletes the popup.
//
// It is an ordinary window, never in the framework's modal state: it sees
// every mouse-down of this module's windows as a listener of the desktop,
// and one outside it closes it (one on the box after the box has had the
// click, so that the box does not open it again). Windows that a click in
// the popup opened (the name field's own right-click menu) count as inside:
// their clicks and focus leave the popup open.
//
// Message thread only; closing after a click on the box or a focus change
// is deferred through a posted command message.
#pragma once

#include "uikit/components/EditableComboBox.h"
#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantrel
{
// A drawable that paints a button through one of the box look-and-feel's
// button painters (or the flat defaults when the look-and-feel has none).
class ButtonDrawableAdapter : public juce::Drawable
{
public:
    using Method = void (EditableComboBox::LookAndFeelMethods::*) (juce::Graphics&, juce::Button&);

    ButtonDrawableAdapter (juce::Button& button, Method method);

    // Gives the button this painter for all its states and a transparent
    // background.
    static void apply (juce::DrawableButton& button, Method method);

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override { return {}; }
    juce::Rectangle<float> getDrawableBounds() const override;

private:
    juce::Button& button;
    EditableComboBox::LookAndFeelMethods defaultMethods;
    Method method;
};

class EditablePopupMenu : public juce::Component,
                          public juce::Button::Listener,
                          public juce::TextEditor::Listener,
                          public juce::FocusChangeListener
{
public:
    enum Mode { normalMode = 0, addingMode = 1, deletingMode = 2 };
    static constexpr int defaultButtonHeight = 21;
    static constexpr int closeCommandId = 0xf7a8c6b;

    // One row: the item's label and its delete button.
    class ItemComponent : public juce::Component,
                          public juce::Button::Listener
    {
    public:
        class ItemLabel : public juce::Component
        {
        public:
            ItemLabel (EditablePopupMenu& menu, int index, bool deletable);
            void paint (juce::Graphics& g) override;
            void mouseUp (const juce::MouseEvent& e) override;

        private:
            EditablePopupMenu& menu;
            int index;
            bool deletable;
        };

        ItemComponent (EditablePopupMenu& menu, int index, bool deletable);
        ~ItemComponent() override;

        void resized() override;
        void buttonClicked (juce::Button*) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

        void updateDeleteButton();

        int getIndex() const noexcept { return index; }
        bool isDeletable() const noexcept { return deletable; }
        ItemLabel& getLabel() noexcept { return label; }
        juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }

    private:
        EditablePopupMenu& menu;
        int index;
        bool deletable;
        ItemLabel label;
        juce::DrawableButton deleteButton;
        Layout::Section section;
        juce::Component host;
    };

    EditablePopupMenu (EditableComboBox& box, EditableComboBox::ListenerList& listeners);
    ~EditablePopupMenu() override;

    int getItemHeight();
    int getMode() const noexcept { return mode; }
    EditableComboBox& getBox() noexcept { return box; }

    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getItemsHost() noexcept { return itemsHost; }
    // The row of the item at this position (null when there is none).
    ItemComponent* getRow (int index);

    // The operations behind the user's actions.
    void startAdding();
    void finishAdding (bool accept);
    void startDeleting();
    void endDeleting();
    void deleteItem (int index);
    // Ends the popup with the index to select (-1: none). The box hears it
    // from the message loop; later calls change nothing.
    void select (int index);
    bool isClosing() const noexcept { return closing; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleCommandMessage (int commandId) override;
    // Every mouse-down of this module's windows (the popup listens to the
    // desktop's): one outside the popup closes it.
    void mouseDown (const juce::MouseEvent& e) override;
    // Every mouse-up: a window that a click in the popup opened on release
    // belongs to the popup.
    void mouseUp (const juce::MouseEvent& e) override;
    // Whether a component is the popup, lies in it or in a window that a
    // click in the popup opened.
    bool isInside (const juce::Component* c) const;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void globalFocusChanged (juce::Component* focused) override;

private:
    void buildRows();
    // Sorts the desktop's windows that have appeared since the last look:
    // those a click in the popup opened (the click being handled is one)
    // belong to it, all others not.
    void noteNewWindows (bool openedFromInside);
    void scrollSelectedRowIntoView();
    void updateDeleteButtons();
    int rowStep() const;

    EditableComboBox& box;
    EditableComboBox::ListenerList& listeners;
    Layout::Section rootSection { "root" };
    juce::Component rootHost;
    Layout::Section itemsSection { "itemsRoot" };
    juce::Viewport viewport;
    juce::Component itemsHost;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageRaw };
    juce::DrawableButton deleteButton { "delete", juce::DrawableButton::ImageRaw };
    juce::TextEditor nameEditor;
    int mode = normalMode;
    int buttonHeight = defaultButtonHeight;
    int itemHeight = 0;
    // Set while the popup itself takes the focus away from the name field,
    // so that the resulting "no focus" is not read as the user leaving.
    bool droppingOwnFocus = false;
    bool closing = false;
    // The rows in item order (owned by their sections).
    std::vector<ItemComponent*> rows;
    // The desktop's windows as of the last mouse-down or mouse-up: those a
    // click in the popup (or in one of these) opened, and all others.
    std::vector<juce::Component::SafePointer<juce::Component>> ownWindows, otherWindows;
    // The last of those that held the keyboard focus while no component had
    // it (or was pressed), whether the focus was there at the last focus
    // change, and whether it went there with a press on that window.
    juce::Component::SafePointer<juce::Component> focusedOwnWindow;
    bool focusInOwnWindow = false;
    bool focusFollowsClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditablePopupMenu)
};
} // namespace vantrel
