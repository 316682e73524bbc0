// A combo box whose list the user can edit: instead of the framework's menu
// it opens an EditablePopupMenu with Add and Delete buttons. The box keeps
// no list of its own; its listeners store the items, are told of additions
// and deletions, and refill the box just before each opening.
//
// Message thread only. The popup is built from a posted message, never
// inside the framework's mouse handling.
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

private:
    class ShowPopupMessage;
    void openPopup();
    void popupFinished (int result);

    int popupExtent = 100;
    juce::Array<int> readOnlyItems;
    ListenerList listeners;
    std::unique_ptr<EditablePopupMenu> popup;
    bool popupPending = false;
    bool openingCancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableComboBox)
};
} // namespace vantrel
