// A combo box whose list the user can edit: instead of the framework's menu
// it opens an EditablePopupMenu with Add and Delete buttons. The box keeps
// no list of its own; its listeners store the items, are told of additions
// and deletions, and refill the box just before each opening.
//
// The popup never enters the framework's modal state (a plug-in host that
// finds a modal component when it closes the editor puts the deletion off
// and may then delete the window while it is being painted) and runs no
// loop of its own: it is an ordinary window over the box, and the box owns
// it. It goes at once with the box (the editor closing, or the processor
// going first). While it is open, the box's own clicks and keys belong to
// it: a click on the box closes the popup without opening it again, and
// Escape closes it.
//
// Message thread only. The popup is built from a posted message, never
// inside the framework's mouse handling; its end is handled from a posted
// message too, never inside the popup's own event handlers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vantrel
{
class EditablePopupMenu;

class EditableComboBox : public juce::ComboBox
{
public:
    enum ColourIds
    {
        deleteHoverTextColourId = 0x0fedcba0, // text of a deletable row under the mouse while deleting
        addButtonColourId = 0x0fedcba1,       // fill of the active Add button
        deleteButtonColourId = 0x0fedcba2     // fill of the active Delete and row-delete buttons
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Just before the popup is built: refill the box here (or call
        // cancelOpening to keep it closed this time).
        virtual void refreshItems (EditableComboBox&) {}
        // The user typed a new item. Return false to refuse it: the box then
        // shows nothing added.
        virtual bool saveItem (EditableComboBox& box, juce::String name) = 0;
        // The user deleted the item at this position. Return false to refuse:
        // the box then keeps its items.
        virtual bool deleteItem (EditableComboBox& box, int index) = 0;
    };

    // Painters of the popup's buttons; a look-and-feel that implements this
    // interface paints them, otherwise these flat defaults do.
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawAddButton (juce::Graphics& g, juce::Button& button);
        virtual void drawDeleteButton (juce::Graphics& g, juce::Button& button);
        virtual void drawItemDeleteButton (juce::Graphics& g, juce::Button& button);
    };

    // Listeners are called in the order they were added; one that removes
    // itself (or another) during a call is not called afterwards.
    class ListenerList
    {
    public:
        void add (Listener* l);
        void remove (Listener* l);
        bool contains (Listener* l) const { return items.contains (l); }
        int size() const { return items.size(); }
        void clear() { items.clear(); }
        // Calls f on every listener; true when every call returned true.
        bool callAll (const std::function<bool (Listener&)>& f);

    private:
        juce::Array<Listener*> items;
    };

    EditableComboBox();
    ~EditableComboBox() override;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Positions (from 0) for which the popup offers no deletion.
    void setReadOnlyItems (const juce::Array<int>& items) { readOnlyItems = items; }
    const juce::Array<int>& getReadOnlyItems() const noexcept { return readOnlyItems; }

    // Distance from the box's top edge to the bottom of the open popup; a
    // negative value lets the popup show all its items.
    void setPopupExtent (int extent) { popupExtent = extent; }
    int getPopupExtent() const noexcept { return popupExtent; }

    // The open popup (null while closed).
    EditablePopupMenu* getPopup() const noexcept { return popup.get(); }
    bool isPopupOpenOrPending() const noexcept { return popup != nullptr || popupPending; }

    // The popup height for the current items and extent.
    int getPopupHeight (int itemHeight) const;

    void showPopup() override;
    // From a listener's refreshItems: the popup about to open stays closed
    // this time (the listener has something to say first).
    void cancelOpening() noexcept { openingCancelled = true; }

    // While the popup is open, a click on the box belongs to the popup
    // (which closes), and keys go to the popup.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    friend class EditablePopupMenu;
    class ShowPopupMessage;
    void openPopup();
    // The popup's end, from the message loop: r >= 0 selects the item at r.
    void popupClosed (EditablePopupMenu& closed, int result);
    void popupFinished (int result);

    int popupExtent = 100;
    juce::Array<int> readOnlyItems;
    ListenerList listeners;
    std::unique_ptr<EditablePopupMenu> popup;
    bool popupPending = false;
    bool openingCancelled = false;
    // A mouse button went down on the box while its popup was open: the
    // rest of that click is not the box's.
    bool clickForPopup = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableComboBox)
};
} // namespace vantrel
