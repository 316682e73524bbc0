#include "uikit/components/Dialog.h"

#include "compat/JuceCompat.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <utility>
#include <vector>

namespace vantrel
{
namespace
{
const juce::Colour titleColour (0xfff1f1f1u);
const juce::Colour textColour (0xffcdcdcdu);
constexpr float unlimitedHeight = 10000000.0f;
// Inside a parent: the room kept free around the dialog, and the precision
// with which the narrowest width that fits its texts is sought.
constexpr int parentMargin = 10;
constexpr int widthStep = 10;
// Room kept between a message cut short and the title and buttons.
constexpr float cutMessageGap = 10.0f;
const juce::String ellipsis ("...");

bool isSeparator (juce::juce_wchar c) { return c == '/' || c == '\\'; }

// A word too wide for a line, in lines that fit: broken after a separator
// where the next part would not fit, and between characters within a part
// that does not fit a line by itself.
juce::String breakWord (const juce::String& word, const juce::Font& font, float width)
{
    std::vector<juce::juce_wchar> chars;
    for (auto p = word.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());
    const int n = (int) chars.size();

    // The width of a stretch of the word, from the positions of its glyphs
    // (one a character), measured once.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (word, glyphs, offsets);
    const bool positioned = offsets.size() == n + 1;
    const auto textOf = [&] (int from, int to)
    {
        const auto* start = chars.data() + from;
        return juce::String (juce::CharPointer_UTF32 (start), juce::CharPointer_UTF32 (start + (to - from)));
    };
    const auto widthOf = [&] (int from, int to)
    { return positioned ? offsets[to] - offsets[from] : font.getStringWidthFloat (textOf (from, to)); };

    juce::StringArray lines;
    int lineStart = 0;
    for (int partStart = 0; partStart < n;)
    {
        // The next part: up to and including a separator.
        int partEnd = partStart + 1;
        while (partEnd < n && ! isSeparator (chars[(size_t) partEnd - 1]))
            ++partEnd;

        if (partStart > lineStart && widthOf (lineStart, partEnd) > width)
        {
            lines.add (textOf (lineStart, partStart));
            lineStart = partStart;
        }
        for (int c = partStart + 1; c < partEnd; ++c)
            if (c > lineStart && widthOf (lineStart, c + 1) > width)
            {
                lines.add (textOf (lineStart, c));
                lineStart = c;
            }
        partStart = partEnd;
    }
    lines.add (textOf (lineStart, n));
    return lines.joinIntoString ("\n");
}

// The text with every word that is wider than a line broken into lines.
juce::String breakWideWords (const juce::String& text, const juce::Font& font, float width)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto start = p;
        const bool blank = juce::CharacterFunctions::isWhitespace (*p);
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p) == blank)
            ++p;
        if (blank)
        {
            result.appendCharPointer (start, p);
            continue;
        }
        const juce::String word (start, p);
        result << (font.getStringWidthFloat (word) > width ? breakWord (word, font, width) : word);
    }
    return result;
}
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

    textLayout.draw (g, getMessageAreaBelow (titleBottom));
}

juce::Rectangle<float> Dialog::getMessageAreaBelow (float titleBottom) const
{
    // The message sits between the title and the button row (or the bottom
    // margin when there are no buttons).
    const float bottom = buttons.isEmpty() ? (float) juce::jmax (getHeight() - 10, 0)
                                           : (float) buttons.getFirst()->getY();
    return { 0.0f, titleBottom, (float) getWidth(), juce::jmax (0.0f, bottom - titleBottom) };
}

juce::Rectangle<float> Dialog::getMessageArea()
{
    // The title's bottom as drawDialogTitle places it.
    float titleBottom = 10.0f;
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
    {
        const auto icon = lf->getDialogIcon (type);
        juce::TextLayout titleLayout;
        titleLayout.createLayout (title, vtlLookAndFeel::getDialogTitleMaxWidth (getWidth(), icon), unlimitedHeight);
        titleBottom = vtlLookAndFeel::getDialogTitleGeometry (getWidth(), getHeight(), icon, titleLayout.getHeight())
                          .titleArea.getBottom();
    }
    return getMessageAreaBelow (titleBottom);
}

juce::AttributedString Dialog::wrapText (float width) const
{
    juce::AttributedString wrapped;
    if (text.getText().isNotEmpty())
    {
        wrapped.setJustification (text.getJustification());
        // A little narrower than the line, for the layout's rounding.
        wrapped.append (breakWideWords (text.getText(), getTextFont(), juce::jmax (width - 2.0f, 1.0f)), getTextFont(),
                        textColour);
    }
    return wrapped;
}

int Dialog::getWantedHeight (int width)
{
    juce::Image icon;
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
        icon = lf->getDialogIcon (type);

    // The texts never change: a height once measured holds for the width
    // and icon.
    const auto key = std::make_pair (width, icon.isValid() ? icon.getWidth() : -1);
    if (const auto known = wantedHeights.find (key); known != wantedHeights.end())
        return known->second;

    const int innerWidth = juce::jmax (width - 40, 0);
    juce::TextLayout message;
    message.createLayout (wrapText ((float) innerWidth), (float) innerWidth, unlimitedHeight);

    int titleWidth = innerWidth - 3;
    if (icon.isValid())
        titleWidth -= (int) ((float) icon.getWidth() * 0.5f);
    juce::TextLayout titleLayout;
    titleLayout.createLayout (title, (float) juce::jmax (titleWidth, 0), unlimitedHeight);

    const int wanted = (int) (titleLayout.getHeight() + message.getHeight() + 30.0f) + 40;
    wantedHeights[key] = wanted;
    return wanted;
}

juce::Rectangle<int> Dialog::getBoundsWithin (juce::Rectangle<int> area)
{
    const auto room = area.reduced (juce::jmin (parentMargin, area.getWidth() / 4),
                                    juce::jmin (parentMargin, area.getHeight() / 4));
    const int widest = juce::jmax (room.getWidth(), 0);

    // As narrow as the dialog was made, and wide enough for its buttons
    // side by side; wider while its texts are higher than the room.
    int width = initialBounds.getWidth();
    if (! buttons.isEmpty())
        width = juce::jmax (width, getButtonSlotWidth (21) * buttons.size() + 40);
    width = juce::jmin (width, widest);
    int height = getWantedHeight (width);
    if (height > room.getHeight() && width < widest)
    {
        // The narrowest width, in steps, at which the texts fit (they
        // take fewer lines as the dialog grows wider); the widest when
        // none does.
        int low = width, high = widest;
        height = getWantedHeight (high);
        while (high - low > widthStep)
        {
            const int middle = low + (high - low) / 2;
            const int h = getWantedHeight (middle);
            if (h <= room.getHeight())
                high = middle, height = h;
            else
                low = middle;
        }
        width = high;
    }

    return getBounds()
        .withSizeKeepingCentre (width, juce::jmin (height, juce::jmax (room.getHeight(), 0)))
        .constrainedWithin (area);
}

void Dialog::cutTextToFit()
{
    const float room = getMessageArea().getHeight() - cutMessageGap;
    if (textLayout.getNumLines() == 0 || textLayout.getHeight() <= room)
        return;

    // The lines that fit, the last of them shortened until an ellipsis fits
    // behind it.
    int lastLine = -1;
    for (int i = 0; i < textLayout.getNumLines() && textLayout.getLine (i).getLineBoundsY().getEnd() <= room; ++i)
        lastLine = i;

    const auto wrapped = shownText.getText();
    shownText = juce::AttributedString();
    if (lastLine < 0)
    {
        // Not even one line fits.
        textLayout = juce::TextLayout();
        return;
    }

    const auto range = textLayout.getLine (lastLine).stringRange;
    const float width = (float) juce::jmax (getWidth() - 40, 0) - 2.0f;
    const auto font = getTextFont();
    auto line = wrapped.substring (range.getStart(), range.getEnd()).trimEnd();
    while (line.isNotEmpty() && font.getStringWidthFloat (line + ellipsis) > width)
        line = line.dropLastCharacters (1).trimEnd();

    shownText.setJustification (text.getJustification());
    shownText.append (wrapped.substring (0, range.getStart()) + line + ellipsis, font, textColour);
    textLayout.createLayout (shownText, (float) juce::jmax (getWidth() - 40, 0), unlimitedHeight);
}

int Dialog::getButtonSlotWidth (int buttonHeight)
{
    int m = 60;
    for (auto* b : buttons)
        m = juce::jmax (m, getLookAndFeel().getTextButtonWidthToFitText (*b, buttonHeight));
    return m;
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
        const int m = getButtonSlotWidth (bh);
        const int slotWidth = juce::roundToInt ((double) innerWidth / (double) buttons.size());
        int x = 20, remaining = innerWidth;
        for (auto* b : buttons)
        {
            // Never wider than its slot, so that no button reaches past the
            // dialog or over its neighbour.
            const int slot = juce::jmin (slotWidth, remaining);
            const int used = juce::jmin (m, slot);
            b->setBounds (x + (slot - used) / 2 + 5, rowY, juce::jmax (used - 10, 0), bh);
            x += slot;
            remaining -= slot;
        }
    }

    shownText = wrapText ((float) innerWidth);
    textLayout.createLayout (shownText, (float) innerWidth, unlimitedHeight);
    repaint();

    if (auto* parent = getParentComponent())
    {
        // Wholly inside the parent, the buttons included.
        const auto fitted = getBoundsWithin (parent->getLocalBounds());
        if (fitted.getWidth() != W || fitted.getHeight() != H)
        {
            setBounds (fitted); // lays out again at the new size
            return;
        }
        if (fitted != getBounds())
            setBounds (fitted);
        cutTextToFit();
        return;
    }
    // One with an owner is fitted once it is placed inside it.
    if (owner != nullptr)
        return;

    const int wanted = getWantedHeight (W);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenPosition()))
    {
        const auto& user = display->userArea;
        const juce::Rectangle<int> wantedBounds (getX(), getY(), juce::jmin (W, user.getWidth()),
                                                 juce::jmin (wanted, user.getHeight()));
        if (wantedBounds != getBounds())
            setBounds (wantedBounds);
    }
}

void Dialog::parentSizeChanged()
{
    resized();
}

void Dialog::parentHierarchyChanged()
{
    // Placed in a new parent: fitted inside it.
    if (getParentComponent() != nullptr)
        resized();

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
