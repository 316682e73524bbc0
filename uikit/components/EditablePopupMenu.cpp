#include "uikit/components/EditablePopupMenu.h"

#include <algorithm>
#include <utility>

namespace vantrel
{
namespace
{
const char* const popupMarkup = "Items margin=[3 1 2 1], Actions height=buttonHeight arrange=horizontal { Add, Delete }";
const char* const rowMarkup
    = "Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }";

void keepFocusAway (juce::Button& button)
{
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

struct Item
{
    int id;
    juce::String text;
};

// The box's items in one walk. Asking the box for an item by position walks
// its list up to that position, and for the count the whole list: per item,
// that would make a long list quadratic.
std::vector<Item> itemsOf (juce::ComboBox& box)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator i (*box.getRootMenu(), true); i.next();)
        if (const auto& item = i.getItem(); item.itemID != 0)
            items.push_back ({ item.itemID, item.text });
    return items;
}
} // namespace

//==============================================================================
ButtonDrawableAdapter::ButtonDrawableAdapter (juce::Button& b, Method m) : button (b), method (m) {}

void ButtonDrawableAdapter::apply (juce::DrawableButton& button, Method method)
{
    ButtonDrawableAdapter adapter (button, method);
    button.setImages (&adapter, nullptr, nullptr, &adapter, nullptr, nullptr, nullptr, &adapter);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0x00000000u));
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000u));
}

void ButtonDrawableAdapter::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<EditableComboBox::LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        methods = &defaultMethods;
    (methods->*method) (g, button);
}

std::unique_ptr<juce::Drawable> ButtonDrawableAdapter::createCopy() const
{
    return std::make_unique<ButtonDrawableAdapter> (button, method);
}

juce::Rectangle<float> ButtonDrawableAdapter::getDrawableBounds() const
{
    if (button.getWidth() > 0 && button.getHeight() > 0)
        return { 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight() };
    return { 0.0f, 0.0f, 1.0f, 1.0f };
}

//==============================================================================
EditablePopupMenu::ItemComponent::ItemLabel::ItemLabel (EditablePopupMenu& m, int i, bool d)
    : menu (m), index (i), deletable (d)
{
    setRepaintsOnMouseActivity (true);
}

void EditablePopupMenu::ItemComponent::ItemLabel::paint (juce::Graphics& g)
{
    auto& box = menu.getBox();
    const int W = getWidth(), H = getHeight();
    const auto text = box.getItemText (index);

    auto font = box.getLookAndFeel().getComboBoxFont (box);
    font.setHeight (14.0f);
    if (index == box.getSelectedItemIndex())
        font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);
    g.setFont (font);

    auto* parent = getParentComponent();
    const bool hovered = parent != nullptr && parent->isMouseOver (true);

    if (deletable && menu.getMode() == deletingMode)
    {
        g.setColour (box.findColour (hovered ? (int) EditableComboBox::deleteHoverTextColourId
                                             : (int) juce::PopupMenu::textColourId));
        if (hovered)
        {
            const float tw = std::ceil (font.getStringWidthFloat (text));
            const float d = font.getHeight() - font.getAscent();
            const float y = (float) (H / 2) + d / 2.0f;
            g.drawLine ((float) (W / 2) - tw / 2.0f, y, (float) (W / 2) + tw / 2.0f, y, 1.0f);
        }
    }
    else
    {
        const bool highlight = menu.getMode() == normalMode && hovered;
        g.fillAll (highlight ? box.findColour (juce::PopupMenu::highlightedBackgroundColourId)
                             : juce::Colour (0x00000000u));
        g.setColour (box.findColour (index == box.getSelectedItemIndex() ? juce::PopupMenu::highlightedTextColourId
                                                                          : juce::PopupMenu::textColourId));
    }

    g.drawText (text, juce::Rectangle<int> (0, 0, W, H), juce::Justification::centred, true);
}

void EditablePopupMenu::ItemComponent::ItemLabel::mouseUp (const juce::MouseEvent&)
{
    if (menu.getMode() == normalMode)
        menu.select (index);
}

//==============================================================================
EditablePopupMenu::ItemComponent::ItemComponent (EditablePopupMenu& m, int i, bool d)
    : menu (m), index (i), deletable (d), label (m, i, d),
      deleteButton ("delete", juce::DrawableButton::ImageRaw), section ("root")
{
    section.setComponent (&host, false);
    addMouseListener (this, true);
    setRepaintsOnMouseActivity (true);
    keepFocusAway (deleteButton);
    deleteButton.addListener (this);
    ButtonDrawableAdapter::apply (deleteButton, &EditableComboBox::LookAndFeelMethods::drawItemDeleteButton);
    section.applyMarkup (rowMarkup);
    if (auto* s = section.getSection ("*/Label"))
        s->setComponent (&label);
    if (auto* s = section.getSection ("*/DeleteButton"))
        s->setComponent (&deleteButton);
    host.setVisible (true);
    addAndMakeVisible (host);
}

EditablePopupMenu::ItemComponent::~ItemComponent()
{
    deleteButton.removeListener (this);
    removeMouseListener (this);
    section.removeAllSections();
}

void EditablePopupMenu::ItemComponent::resized()
{
    host.setBounds (0, 0, getWidth(), getHeight());
}

void EditablePopupMenu::ItemComponent::buttonClicked (juce::Button*)
{
    if (menu.getMode() == deletingMode)
        menu.deleteItem (index);
}

void EditablePopupMenu::ItemComponent::updateDeleteButton()
{
    const auto wanted = (deletable && menu.getMode() == deletingMode) ? Layout::Visibility::visible
                                                                      : Layout::Visibility::collapsed;
    if (auto* s = section.findSection ("*/DeleteButton"))
        if (s->getVisibility() != wanted)
            s->setVisibility (wanted);
    section.update();
}

//==============================================================================
EditablePopupMenu::EditablePopupMenu (EditableComboBox& b, EditableComboBox::ListenerList& l)
    : juce::Component ("menu"), box (b), listeners (l)
{
    itemHeight = box.getHeight() - 2;
    addButton.setClickingTogglesState (true);
    deleteButton.setClickingTogglesState (true);
    keepFocusAway (addButton);
    keepFocusAway (deleteButton);

    rootSection.setComponent (&rootHost, false);
    rootSection.applyMarkup (popupMarkup, { { "buttonHeight", juce::String (buttonHeight).toStdString() } });

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    if (auto* s = rootSection.getSection ("*/Items"))
        s->setComponent (&viewport);
    viewport.setViewedComponent (&itemsHost, false);
    viewport.setWantsKeyboardFocus (false);
    itemsSection.setComponent (&itemsHost, false);

    if (auto* s = rootSection.getSection ("*/Add"))
        s->setComponent (&addButton);
    if (auto* s = rootSection.getSection ("*/Delete"))
        s->setComponent (&deleteButton);

    nameEditor.addListener (this);
    nameEditor.setEscapeAndReturnKeysConsumed (false);

    addButton.addListener (this);
    deleteButton.addListener (this);
    rootHost.setVisible (true);
    addAndMakeVisible (rootHost);

    buildRows();

    ButtonDrawableAdapter::apply (addButton, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    ButtonDrawableAdapter::apply (deleteButton, &EditableComboBox::LookAndFeelMethods::drawDeleteButton);

    noteNewWindows (false);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EditablePopupMenu::~EditablePopupMenu()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    addButton.removeListener (this);
    deleteButton.removeListener (this);
    nameEditor.removeListener (this);

    viewport.setViewedComponent (nullptr, false);
    rows.clear();
    itemsSection.removeAllSections();
    itemsSection.setComponent (nullptr);
    rootSection.removeAllSections();
    rootSection.setComponent (nullptr);
}

int EditablePopupMenu::getItemHeight()
{
    int idealWidth = 0;
    itemHeight = box.getHeight() - 2;
    box.getLookAndFeel().getIdealPopupMenuItemSize (juce::String(), false, box.getHeight() - 2, idealWidth,
                                                    itemHeight);
    return itemHeight;
}

int EditablePopupMenu::rowStep() const
{
    return box.getHeight() - 2;
}

EditablePopupMenu::ItemComponent* EditablePopupMenu::getRow (int index)
{
    return juce::isPositiveAndBelow (index, (int) rows.size()) ? rows[(size_t) index] : nullptr;
}

void EditablePopupMenu::buildRows()
{
    const int count = box.getNumItems();
    itemsHost.setBounds (0, 0, viewport.getMaximumVisibleWidth(), juce::jmax (0, rowStep() * count));
    rows.clear();
    itemsSection.removeAllSections();

    std::vector<bool> deletable ((size_t) count, true);
    for (const int i : box.getReadOnlyItems())
        if (juce::isPositiveAndBelow (i, count))
            deletable[(size_t) i] = false;

    const int h = juce::jlimit (0, 999999, getItemHeight());
    rows.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto* s = itemsSection.addSection ("Item" + juce::String (i));
        s->setHeight (h);
        auto* row = new ItemComponent (*this, i, deletable[(size_t) i]);
        s->setComponent (row, true);
        rows.push_back (row);
    }
}

void EditablePopupMenu::paint (juce::Graphics& g)
{
    getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
}

void EditablePopupMenu::resized()
{
    rootHost.setBounds (getLocalBounds());
    rootSection.setBounds (getLocalBounds());

    int contentHeight = box.getNumItems() * getItemHeight();
    if (mode == addingMode)
        contentHeight += rowStep();
    contentHeight = juce::jmax (0, contentHeight);
    const bool needsBar = contentHeight > viewport.getHeight();
    const int width = juce::jmax (0, viewport.getWidth() - (needsBar ? viewport.getScrollBarThickness() : 0));
    itemsHost.setBounds (0, 0, width, contentHeight);

    scrollSelectedRowIntoView();
}

void EditablePopupMenu::scrollSelectedRowIntoView()
{
    const int s = box.getSelectedItemIndex();
    auto* section = s >= 0 ? itemsSection.findSection ("Item" + juce::String (s)) : nullptr;
    if (section == nullptr)
        return;

    // The whole row is brought into view: scrolled down just far enough when
    // it lies below the visible part, up to its top when it lies above.
    const auto row = section->getBounds();
    const auto view = viewport.getViewPosition();
    const int visibleHeight = viewport.getViewHeight();
    int y = view.y;
    if (row.getBottom() > y + visibleHeight)
        y = row.getBottom() - visibleHeight;
    if (row.getY() < y)
        y = row.getY();
    if (y != view.y)
        viewport.setViewPosition (view.x, y);
}

void EditablePopupMenu::updateDeleteButtons()
{
    for (auto* row : rows)
        row->updateDeleteButton();
}

//==============================================================================
void EditablePopupMenu::select (int index)
{
    if (closing)
        return;
    closing = true;
    // The box deletes the popup when it hears this: it hears it from the
    // message loop, never inside the handler (of this popup or one of its
    // rows) that ended it. A popup already deleted tells nothing.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<EditablePopupMenu> (this), index]
    {
        if (auto* popup = self.getComponent())
            popup->box.popupClosed (*popup, index);
    });
}

void EditablePopupMenu::startAdding()
{
    if (mode == deletingMode)
        endDeleting();
    if (mode == addingMode)
        return;

    addButton.setToggleState (true, juce::dontSendNotification);
    auto* s = itemsSection.addSection ("NewItem");
    s->setHeight (juce::jmax (0, rowStep()));
    s->setComponent (&nameEditor, false);
    itemsHost.setSize (itemsHost.getWidth(), itemsHost.getHeight() + rowStep());
    mode = addingMode;
    if (nameEditor.isShowing())
        nameEditor.grabKeyboardFocus();
    viewport.setViewPosition (nameEditor.getPosition());
}

void EditablePopupMenu::finishAdding (bool accept)
{
    if (mode != addingMode)
        return;

    addButton.setToggleState (false, juce::dontSendNotification);
    const auto text = nameEditor.getText();

    if (accept)
    {
        if (text.isEmpty())
            return;

        mode = normalMode;
        // The listeners store the item; one that refuses it leaves the box
        // as it was.
        const bool saved = listeners.callAll ([this, &text] (EditableComboBox::Listener& l)
                                              { return l.saveItem (box, text); });
        if (! saved)
        {
            select (-1);
            return;
        }

        // The id after the item count, unless an item already uses it (ids
        // need not be contiguous): selecting by id must find this item.
        const auto items = itemsOf (box);
        int id = (int) items.size() + 1;
        for (const auto& item : items)
            if (item.id >= id)
                id = item.id + 1;
        box.addItem (text, id);
        select ((int) items.size());
        return;
    }

    nameEditor.clear();
    if (auto* s = itemsSection.findSection ("NewItem"))
    {
        if (nameEditor.hasKeyboardFocus (true))
            droppingOwnFocus = true;
        itemsSection.removeSection (s);
    }
    itemsHost.setSize (itemsHost.getWidth(), juce::jmax (0, itemsHost.getHeight() - rowStep()));
    mode = normalMode;
}

void EditablePopupMenu::startDeleting()
{
    if (mode == deletingMode)
        return;
    deleteButton.setToggleState (true, juce::dontSendNotification);
    mode = deletingMode;
    updateDeleteButtons();
}

void EditablePopupMenu::endDeleting()
{
    deleteButton.setToggleState (false, juce::dontSendNotification);
    mode = normalMode;
    updateDeleteButtons();
}

void EditablePopupMenu::deleteItem (int k)
{
    if (mode != deletingMode || closing)
        return;

    deleteButton.setToggleState (false, juce::dontSendNotification);
    const int s = box.getSelectedItemIndex();

    // The listeners own the items; a refused deletion leaves the box as it
    // was and keeps the selection.
    const bool deleted = listeners.callAll ([this, k] (EditableComboBox::Listener& l) { return l.deleteItem (box, k); });
    mode = normalMode;
    if (! deleted)
    {
        select (-1);
        return;
    }

    juce::StringArray texts;
    for (const auto& item : itemsOf (box))
        texts.add (item.text);
    box.clear();
    if (k >= 0 && k < texts.size())
        texts.remove (k);
    box.addItemList (texts, 1);

    select (s == k ? -1 : (s > k ? s - 1 : s));
}

//==============================================================================
bool EditablePopupMenu::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        select (-1);
        return true;
    }
    return key == juce::KeyPress::returnKey || key == juce::KeyPress::upKey || key == juce::KeyPress::downKey;
}

void EditablePopupMenu::handleCommandMessage (int commandId)
{
    if (commandId == closeCommandId)
        select (-1);
}

void EditablePopupMenu::noteNewWindows (bool openedFromInside)
{
    const auto known = [] (const auto& list, const juce::Component* c)
    { return std::find (list.begin(), list.end(), c) != list.end(); };
    const auto dropDeleted = [] (auto& list)
    { list.erase (std::remove (list.begin(), list.end(), nullptr), list.end()); };
    dropDeleted (ownWindows);
    dropDeleted (otherWindows);

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i);
            window != this && ! known (ownWindows, window) && ! known (otherWindows, window))
            (openedFromInside ? ownWindows : otherWindows).emplace_back (window);
}

bool EditablePopupMenu::isInside (const juce::Component* c) const
{
    if (c == nullptr)
        return false;
    if (c == this || isParentOf (c))
        return true;
    const auto* window = c->getTopLevelComponent();
    return std::find (ownWindows.begin(), ownWindows.end(), window) != ownWindows.end();
}

void EditablePopupMenu::mouseUp (const juce::MouseEvent& e)
{
    noteNewWindows (isInside (e.eventComponent));
}

void EditablePopupMenu::mouseDown (const juce::MouseEvent& e)
{
    // Called for the popup's own clicks too (as a component and as a
    // listener of the desktop), after the component clicked has had the
    // click: a window it opened (the name field's menu, opened as the
    // button goes down) is on the desktop already. Those clicks, and clicks
    // on such windows, are the popup's own business.
    auto* clicked = e.eventComponent;
    const bool inside = clicked == nullptr || isInside (clicked);
    noteNewWindows (inside);
    if (inside)
    {
        // A press on a window that the popup opened: the keyboard focus
        // goes to that window with it. The window may have done its work
        // and gone before the news of that reaches the popup (a quick
        // click, whose press and release are handled together), so that no
        // window of the popup is then found holding the focus.
        if (clicked != nullptr && clicked != this && ! isParentOf (clicked))
        {
            focusedOwnWindow = clicked->getTopLevelComponent();
            focusInOwnWindow = true;
            focusFollowsClick = true;
        }
        return;
    }

    // The desktop's listeners hear a click after the component clicked. On
    // the box, the popup closes once the box has had all of the click (the
    // box leaves it to the popup and does not open the popup again);
    // anywhere else it closes at once.
    if (clicked == &box || box.isParentOf (clicked))
        postCommandMessage (closeCommandId);
    else
        select (-1);
}

void EditablePopupMenu::buttonClicked (juce::Button* button)
{
    if (button == &addButton)
    {
        if (mode == addingMode)
            finishAdding (nameEditor.getText().isNotEmpty());
        else
            startAdding();
    }
    else if (button == &deleteButton)
    {
        if (mode == addingMode)
            finishAdding (false);
        if (mode == deletingMode)
            endDeleting();
        else
            startDeleting();
    }
}

void EditablePopupMenu::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finishAdding (true);
}

void EditablePopupMenu::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    select (-1);
}

void EditablePopupMenu::globalFocusChanged (juce::Component* focused)
{
    // Whether the focus was last seen in a window that the popup opened (or
    // went there with a press on it).
    const bool wasInOwnWindow = std::exchange (focusInOwnWindow, false);
    const bool followedClick = std::exchange (focusFollowsClick, false);

    if (focused != nullptr && isInside (focused))
        return;
    if (focused == nullptr && droppingOwnFocus)
    {
        droppingOwnFocus = false;
        return;
    }
    if (focused == nullptr)
    {
        const auto holdsFocus = [] (juce::Component* window)
        {
            auto* peer = window != nullptr ? window->getPeer() : nullptr;
            return peer != nullptr && peer->isFocused();
        };
        // No focused component, but the popup's own window holds the focus
        // (it took it when it opened): the focus has not left.
        if (holdsFocus (this))
            return;
        // Nor when a window that the popup opened holds it (the framework
        // hands the focus to its modal menu when a window that the menu
        // blocks gets it).
        for (const auto& window : ownWindows)
            if (holdsFocus (window.getComponent()))
            {
                focusedOwnWindow = window;
                focusInOwnWindow = true;
                return;
            }
        const bool windowGone = focusedOwnWindow == nullptr || ! focusedOwnWindow->isShowing();
        // The window just pressed is still up: the focus is on its way
        // there.
        if (wasInOwnWindow && followedClick && ! windowGone)
        {
            focusInOwnWindow = true;
            focusFollowsClick = true;
            return;
        }
        // That window has gone with the focus (the field's menu has done its
        // work) and no other program has taken it (the focus went there with
        // the user's press on it, or this program still has it): the focus
        // comes back to the name field (to the popup's window when the field
        // is closed).
        if (wasInOwnWindow && windowGone && (followedClick || juce::Process::isForegroundProcess())
            && getPeer() != nullptr)
        {
            if (nameEditor.isShowing())
                nameEditor.grabKeyboardFocus();
            else
                getPeer()->grabFocus();
            return;
        }
    }
    if (isOnDesktop())
        postCommandMessage (closeCommandId);
}
} // namespace vantrel
