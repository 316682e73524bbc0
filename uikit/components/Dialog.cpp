#include "uikit/components/Dialog.h"

#include "compat/JuceCompat.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

namespace vantrel
{
namespace
{
const juce::Colour titleColour (0xfff1f1f1u);
const juce::Colour textColour (0xffcdcdcdu);
constexpr float unlimitedHeight = 10000000.0f;
} // namespace

juce::Font Dialog::getTitleFont() { return compat::makeFont ("Roboto", "Light", 18.0f); }
juce::Font Dialog::getTextFont() { return compat::makeFont ("Roboto", "Light", 15.0f); }

Dialog::Dialog (const juce::String& titleText, const juce::String& messageText, int dialogType,
                juce::Component* ownerComponent)
    : Panel ({ 0, 0, 200, 100 }, nullptr, false, true, ownerComponent), type (dialogType)
{
    setName ("Dialog");
    title.setJustification (juce::Justification::centredTop);
    title.append (titleText, getTitleFont(), titleColour);

    if (messageText.isNotEmpty())
    {
        text.setJustification (juce::Justification::centred);
        text.append (messageText, getTextFont(), textColour);
    }

    juce::AttributedString measure;
    measure.append (titleText + "\n" + messageText, getTitleFont());
    juce::TextLayout layout;
    layout.createLayout (measure, 1000.0f, unlimitedHeight);
    const int width = juce::jmax ((int) layout.getWidth(), 200) + 40;
    setBounds (-20, -10, width, getHeight() + 20);
}

Dialog::~Dialog()
{
    for (auto* b : buttons)
        b->removeListener (this);
    buttons.clear();
}

juce::TextButton* Dialog::addButton (const juce::String& buttonText, int buttonResult)
{
    auto* button = buttons.add (new juce::TextButton (buttonText));
    button->setComponentID (juce::String (buttonResult));
    button->addListener (this);
    button->setColour (juce::TextButton::textColourOffId, titleColour);
    button->setVisible (true);
    addChildComponent (button, -1);
    return button;
}

Dialog* Dialog::showMessage (const juce::String& titleText, const juce::String& messageText, int dialogType,
                             juce::Component* ownerComponent)
{
    // Every type gets "OK", so that every message can be dismissed with a
    // click and not only with Escape.
    auto* dialog = new Dialog (titleText, messageText, dialogType, ownerComponent);
    dialog->addButton ("OK", 1);
    if (ownerComponent == nullptr)
    {
        dialog->showOnMessageThread();
        return dialog;
    }
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* d) -> void*
        {
            static_cast<Dialog*> (d)->showModal ({}, nullptr);
            return nullptr;
        },
        dialog);
    return dialog;
}

void Dialog::paint (juce::Graphics& g)
{
    auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel());
    if (lf != nullptr)
    {
        lf->drawPanelBackground (g, getWidth(), getHeight());
        lf->drawPanelOutline (g, getWidth(), getHeight());
    }

    float titleBottom = 10.0f;
    if (lf != nullptr)
        titleBottom = lf->drawDialogTitle (g, *this, type, title).getBottom();

    // The message sits between the title and the button row (or the bottom
    // margin when there are no buttons).
    const float bottom = buttons.isEmpty() ? (float) juce::jmax (getHeight() - 10, 0)
                                           : (float) buttons.getFirst()->getY();
    textLayout.draw (g, { 0.0f, titleBottom, (float) getWidth(), juce::jmax (0.0f, bottom - titleBottom) });
}

void Dialog::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerWidth = juce::jmax (W - 40, 0);
    const int innerHeight = juce::jmax (H - 20, 0);
    const int bh = juce::jmin (21, innerHeight);
    const int rowY = 10 + innerHeight - bh;

    if (! buttons.isEmpty())
    {
        int m = 60;
        for (auto* b : buttons)
            m = juce::jmax (m, getLookAndFeel().getTextButtonWidthToFitText (*b, bh));

        const int slotWidth = juce::roundToInt ((double) innerWidth / (double) buttons.size());
        int x = 20, remaining = innerWidth;
        for (auto* b : buttons)
        {
            const int slot = juce::jmin (slotWidth, remaining);
            b->setBounds (x + (slot - m) / 2 + 5, rowY, juce::jmax (m - 10, 0), bh);
            x += slot;
            remaining -= slot;
        }
    }

    textLayout.createLayout (text, (float) innerWidth, unlimitedHeight);
    repaint();

    juce::Image icon;
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
        icon = lf->getDialogIcon (type);
    int titleWidth = innerWidth - 3;
    if (icon.isValid())
        titleWidth -= (int) ((float) icon.getWidth() * 0.5f);
    juce::TextLayout titleLayout;
    titleLayout.createLayout (title, (float) juce::jmax (titleWidth, 0), unlimitedHeight);

    const int wanted = (int) (titleLayout.getHeight() + textLayout.getHeight() + 30.0f) + 40;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenPosition()))
    {
        const auto& user = display->userArea;
        const juce::Rectangle<int> wantedBounds (getX(), getY(), juce::jmin (W, user.getWidth()),
                                                 juce::jmin (wanted, user.getHeight()));
        if (wantedBounds != getBounds())
            setBounds (wantedBounds);
    }
}

void Dialog::parentHierarchyChanged()
{
    juce::TextButton* first = nullptr;
    for (auto* b : buttons)
        if (first == nullptr || b->getComponentID().getIntValue() < first->getComponentID().getIntValue())
            first = b;

    if (first != nullptr)
    {
        first->toFront (false);
        first->grabKeyboardFocus();
    }
}

void Dialog::buttonClicked (juce::Button* button)
{
    close (button->getComponentID().getIntValue());
}
} // namespace vantrel
