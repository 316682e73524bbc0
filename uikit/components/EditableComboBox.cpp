#include "uikit/components/EditableComboBox.h"

#include "uikit/components/EditablePopupMenu.h"

#include <utility>

namespace vantrel
{
//==============================================================================
void EditableComboBox::LookAndFeelMethods::drawAddButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (button.getToggleState() ? 0xff0000ffu : 0xff808080u));
    g.fillRect (button.getLocalBounds());
}

void EditableComboBox::LookAndFeelMethods::drawDeleteButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (button.getToggleState() ? 0xffff0000u : 0xff808080u));
    g.fillRect (button.getLocalBounds());
}

void EditableComboBox::LookAndFeelMethods::drawItemDeleteButton (juce::Graphics& g, juce::Button& button)
{
    g.setColour (juce::Colour (0xffff0000u));
    g.fillRect (button.getLocalBounds());
}

//==============================================================================
void EditableComboBox::ListenerList::add (Listener* l)
{
    if (l != nullptr)
        items.addIfNotAlreadyThere (l);
}

void EditableComboBox::ListenerList::remove (Listener* l)
{
    items.removeFirstMatchingValue (l);
}

bool EditableComboBox::ListenerList::callAll (const std::function<bool (Listener&)>& f)
{
    bool all = true;
    const auto snapshot = items;
    for (auto* l : snapshot)
        if (items.contains (l))
            all = f (*l) && all;
    return all;
}

//==============================================================================
// Delivered on the message thread; holds the box weakly, so a box deleted
// before delivery is left alone.
class EditableComboBox::ShowPopupMessage : public juce::MessageManager::MessageBase
{
public:
    explicit ShowPopupMessage (EditableComboBox& b) : box (&b) {}

    void messageCallback() override
    {
        if (auto* b = box.getComponent())
            b->openPopup();
    }

private:
    juce::Component::SafePointer<EditableComboBox> box;
};

EditableComboBox::EditableComboBox() : juce::ComboBox (juce::String()) {}

EditableComboBox::~EditableComboBox()
{
    popup.reset();
    listeners.clear();
    readOnlyItems.clear();
}

int EditableComboBox::getPopupHeight (int itemHeight) const
{
    const int h = popupExtent < 0 ? getNumItems() * itemHeight + EditablePopupMenu::defaultButtonHeight + 5
                                  : popupExtent - getHeight();
    return juce::jmax (0, h);
}

void EditableComboBox::showPopup()
{
    if (popup != nullptr || popupPending)
        return;

    popupPending = true;
    if (! (new ShowPopupMessage (*this))->post())
        popupPending = false;
}

void EditableComboBox::openPopup()
{
    popupPending = false;

    openingCancelled = false;
    listeners.callAll ([this] (Listener& l) { l.refreshItems (*this); return true; });
    if (std::exchange (openingCancelled, false))
    {
        // The box counts its menu as open from the click on: a popup that
        // never opens must not leave it so, or no click would open it again.
        hidePopup();
        return;
    }

    popup.reset();
    popup = std::make_unique<EditablePopupMenu> (*this, listeners);

    popup->setWantsKeyboardFocus (false);
    popup->setMouseClickGrabsKeyboardFocus (false);
    popup->setAlwaysOnTop (true);

    auto& lf = getLookAndFeel();
    if (&popup->getLookAndFeel() != &lf)
        popup->setLookAndFeel (&lf);
    popup->setOpaque (lf.findColour (juce::PopupMenu::backgroundColourId).getAlpha() == 255);

    const auto screen = getScreenPosition();
    popup->setBounds (screen.x, screen.y + getHeight(), getWidth(), getPopupHeight (popup->getItemHeight()));

    popup->addToDesktop (lf.getMenuWindowFlags() | juce::ComponentPeer::windowIsTemporary);
    popup->setVisible (true);
    popup->toFront (false);
    popup->toFront (true);
}

void EditableComboBox::popupClosed (EditablePopupMenu& closed, int result)
{
    // Only the popup this box holds: one it no longer holds has nothing to
    // say about the selection.
    if (popup.get() == &closed)
        popupFinished (result);
}

void EditableComboBox::popupFinished (int result)
{
    popup.reset();
    hidePopup();
    repaint();

    if (result >= 0)
        setSelectedId (getItemId (result), juce::sendNotificationAsync);
}

void EditableComboBox::mouseDown (const juce::MouseEvent& e)
{
    // The popup sees this click as well (it listens to every mouse-down)
    // and closes; the box must not take the click as one that opens it,
    // not even when the button comes up after the popup has gone.
    if (popup != nullptr)
    {
        clickForPopup = true;
        return;
    }
    clickForPopup = false;
    juce::ComboBox::mouseDown (e);
}

void EditableComboBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! clickForPopup)
        juce::ComboBox::mouseDrag (e);
}

void EditableComboBox::mouseUp (const juce::MouseEvent& e)
{
    if (! std::exchange (clickForPopup, false))
        juce::ComboBox::mouseUp (e);
}

bool EditableComboBox::keyPressed (const juce::KeyPress& key)
{
    // The box keeps the keyboard focus when the popup's window gets none:
    // its keys still reach the popup (Escape closes it, the arrows and
    // Return change nothing behind it).
    if (popup != nullptr)
        return popup->keyPressed (key);
    return juce::ComboBox::keyPressed (key);
}
} // namespace vantrel
