/*
 * Draws a combo box and its popup lists so that an open list looks joined to the box on the side
 * where it opened. getPopupPlacement finds the open list, which is either an editable box's own
 * popup or the topmost modal component, and compares its screen centre with the box's to choose
 * above, below or unknown. drawComboBox adds that side to the box's connected edges and chooses
 * the arrow's direction from it. drawMenuBackground leaves that side of the list's outline open.
 * Menus aimed at the box and other menus are sized and drawn separately, and
 * EditableComboBoxLookAndFeel paints the scrollbar, the editor and the add and delete buttons of
 * the editable list.
 */
#include "uikit/lookandfeel/ComboBoxLookAndFeel.h"

#include "uikit/components/EditablePopupMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vantrel
{
namespace
{
// The text of a combo box; clicks on it reach the box.
class MouseTransparentLabel : public juce::Label
{
public:
    MouseTransparentLabel() : juce::Label (juce::String(), juce::String()) {}
    // Returning false for every point sends mouse clicks to the box behind the label, so clicking
    // the text opens the list.
    bool hitTest (int, int) override { return false; }
};
} // namespace

ComboBoxLookAndFeel::ComboBoxLookAndFeel (const DrawHelpers& helpers, juce::ComboBox& box, int extraEdges,
                                          juce::BorderSize<int> border)
    : DrawHelperLookAndFeel (helpers), comboBox (&box), extraConnectedEdges (extraEdges), textBorder (border)
{
    // A box that sets its own menu background colour overrides this transparent default, because
    // findBoxColour asks the box first.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000u));
}

ComboBoxLookAndFeel::~ComboBoxLookAndFeel() = default;

void ComboBoxLookAndFeel::setFont (const juce::Font& f)
{
    // Once set, this font is returned by getComboBoxFont whatever the box's height.
    font = std::make_unique<juce::Font> (f);
}

juce::Colour ComboBoxLookAndFeel::findBoxColour (int colourId) const
{
    // The box's colour comes first, so per-box colours win; this look-and-feel's colour is used
    // only when the box no longer exists.
    if (auto* box = comboBox.getComponent())
        return box->findColour (colourId);
    return findColour (colourId);
}

int ComboBoxLookAndFeel::getPopupPlacement() const
{
    auto* box = comboBox.getComponent();
    if (box == nullptr)
        return placementUnknown;

    // An editable box's own list is an ordinary window that the box holds;
    // the framework's menu of any other box is the topmost modal component.
    juce::Component* popup = nullptr;
    if (auto* editable = dynamic_cast<EditableComboBox*> (box))
        popup = editable->getPopup();
    else
        popup = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    // Only a window named "menu" counts; any other modal component, or none, gives an unknown
    // placement.
    if (popup == nullptr || popup->getName() != "menu")
        return placementUnknown;

    const auto popupBounds = popup->getScreenBounds();
    const auto boxBounds = box->getScreenBounds();
    // A list that overlaps the box has no side that touches it, so no edge is joined.
    if (popupBounds.intersects (boxBounds))
        return placementUnknown;

    // Example: a box at y 100 with height 20 has its centre at 110, and a list at y 120 with
    // height 200 has its centre at 220, which gives popupBelow.
    const int popupCentre = popupBounds.getY() + popupBounds.getHeight() / 2;
    const int boxCentre = boxBounds.getY() + boxBounds.getHeight() / 2;
    return popupCentre > boxCentre ? popupBelow : popupAbove;
}

//==============================================================================
void ComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // This overload gets no menu options, so it always draws with the placement of this box's
    // list.
    drawMenuBackground (g, width, height, getPopupPlacement());
}

void ComboBoxLookAndFeel::drawMenuBackground (juce::Graphics& g, int width, int height, int placement)
{
    const float w = (float) width, h = (float) height;
    juce::Path path;
    switch (placement)
    {
        case popupBelow:
            // The path stays open along the top and starts one pixel above the window, so the side
            // facing the box has no visible edge once it is filled and outlined.
            path.startNewSubPath (0.0f, -1.0f);
            path.lineTo (0.0f, h);
            path.lineTo (w, h);
            path.lineTo (w, -1.0f);
            break;
        case popupAbove:
            // This is the mirror of the case above: the bottom is open and the path runs one pixel
            // below the window.
            path.startNewSubPath (0.0f, h + 1.0f);
            path.lineTo (0.0f, 0.0f);
            path.lineTo (w, 0.0f);
            path.lineTo (w, h + 1.0f);
            break;
        default:
            // With no known placement, the list gets a full closed rectangle.
            path.addRectangle (0.0f, 0.0f, w, h);
            break;
    }

    path = path.createPathWithRoundedCorners (drawHelpers.getConfiguration().enabled.cornerRadius);
    g.setColour (findBoxColour (juce::PopupMenu::backgroundColourId));
    g.fillPath (path);
    drawHelpers.drawOutline (g, path, false, true, true);
}

void ComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                             bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                             const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isHighlighted)
    {
        // The highlight is inset by the outline thickness on the left and right, so it does not
        // paint over the outline; a 100-pixel row with thickness 2 is filled from x+2 with a width
        // of 96.
        const int t = (int) drawHelpers.getConfiguration().enabled.outlineThickness;
        g.setColour (findBoxColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area.getX() + t, area.getY(), juce::jmax (0, area.getWidth() - 2 * t),
                    juce::jmax (0, area.getHeight()));
    }

    g.setColour (findBoxColour (isHighlighted ? juce::PopupMenu::highlightedTextColourId
                                              : juce::PopupMenu::textColourId));
    // A ticked item is shown in bold instead of with a tick mark.
    if (isTicked)
    {
        auto f = g.getCurrentFont();
        f.setStyleFlags (f.getStyleFlags() | juce::Font::bold);
        g.setFont (f);
    }
    g.drawText (text, area.toFloat(), juce::Justification::centred, true);
}

void ComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    idealHeight = standardMenuItemHeight;
    // The width is twice the row height whatever the text is.
    idealWidth = 2 * standardMenuItemHeight;
}

bool ComboBoxLookAndFeel::isBoxMenu (const juce::PopupMenu::Options& options) const
{
    auto* box = comboBox.getComponent();
    // A menu counts as this box's list only when its target component is this very box.
    return box != nullptr && options.getTargetComponent() == box;
}

int ComboBoxLookAndFeel::getListRowHeight()
{
    auto* box = comboBox.getComponent();
    // A 24-pixel box gives rows of 22; a missing box, or a box 2 pixels high or less, falls back
    // to 1.3 times the menu font's height.
    const int row = box != nullptr ? box->getHeight() - 2 : 0;
    return row > 0 ? row : juce::roundToInt (getPopupMenuFont().getHeight() * 1.3f);
}

juce::Font ComboBoxLookAndFeel::getOtherMenuFont()
{
    // The font of the list's rows.
    auto* box = comboBox.getComponent();
    auto f = box != nullptr ? getComboBoxFont (*box) : juce::Font (14.0f);
    // The typeface is taken from the box font, but its height is always 14.
    f.setHeight (14.0f);
    return f;
}

void ComboBoxLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                                int standardMenuItemHeight, int& idealWidth,
                                                                int& idealHeight,
                                                                const juce::PopupMenu::Options& options)
{
    if (isBoxMenu (options))
    {
        getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
        return;
    }

    // getListRowHeight is used only when the caller passes no positive standard height.
    const int row = standardMenuItemHeight > 0 ? standardMenuItemHeight : getListRowHeight();
    if (isSeparator)
    {
        // A separator is half a row high and never below 1 pixel; rows of 22 give 11.
        idealHeight = juce::jmax (1, row / 2);
        idealWidth = 2 * row;
        return;
    }
    idealHeight = row;
    // Text measuring 40.3 pixels with rows of 22 gives ceil(40.3) + 44 = 85.
    idealWidth = (int) std::ceil (getOtherMenuFont().getStringWidthFloat (text)) + 2 * row;
}

void ComboBoxLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                              const juce::PopupMenu::Options& options)
{
    // Menus not aimed at the box always get the closed rectangle background.
    drawMenuBackground (g, width, height, isBoxMenu (options) ? getPopupPlacement() : (int) placementUnknown);
}

void ComboBoxLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                        bool isHighlighted, const juce::PopupMenu::Item& item,
                                                        const juce::PopupMenu::Options& options)
{
    if (isBoxMenu (options))
    {
        DrawHelperLookAndFeel::drawPopupMenuItemWithOptions (g, area, isHighlighted, item, options);
        return;
    }

    const auto text = findBoxColour (juce::PopupMenu::textColourId);
    if (item.isSeparator)
    {
        // The line is inset on each side by the row height, is 1 pixel high at the vertical centre
        // and uses 40% alpha.
        const int inset = area.getHeight();
        g.setColour (text.withMultipliedAlpha (0.4f));
        g.fillRect (area.getX() + inset, area.getCentreY(), juce::jmax (0, area.getWidth() - 2 * inset), 1);
        return;
    }

    g.setFont (getOtherMenuFont());
    if (! item.isEnabled)
    {
        g.setColour (text.withMultipliedAlpha (0.4f));
        g.drawText (item.text, area.toFloat(), juce::Justification::centred, true);
        return;
    }
    // The font set above is still current here, so a ticked item is drawn in the bold form of that
    // 14-pixel font.
    drawPopupMenuItem (g, area, false, true, isHighlighted, item.isTicked, false, item.text, {}, nullptr, nullptr);
}

//==============================================================================
void ComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                        int buttonW, int buttonH, juce::ComboBox& box)
{
    // The half-pixel offset and the one-pixel shrink keep the arrow inside the button area.
    const juce::Rectangle<float> arrowArea ((float) buttonX + 0.5f, (float) buttonY + 0.5f,
                                            (float) juce::jmax (0, buttonW - 1), (float) juce::jmax (0, buttonH - 1));

    const bool active = box.isPopupActive();
    const int placement = active ? getPopupPlacement() : placementUnknown;
    int edges = extraConnectedEdges;
    // Only an open list with a known side adds a connected edge to the caller's extra edges.
    if (placement == popupAbove)
        edges |= DrawHelpers::connectedTop;
    else if (placement == popupBelow)
        edges |= DrawHelpers::connectedBottom;

    // The box stays highlighted while the pointer is over it or one of its children, or while its
    // list is open.
    const bool highlighted = box.isMouseOver (true) || active;
    drawHelpers.drawBox (g, { 0.0f, 0.0f, (float) width, (float) height }, false, highlighted, true, edges);

    const auto style = drawHelpers.getStateStyle (box.isEnabled());
    const auto colour = highlighted ? style.outlineHighlighted : style.outline;

    // The last argument is false only while the list is open below the box.
    DrawHelpers::drawTriangle (g, arrowArea, colour, 0.4f, 0.707f, placement != popupBelow);

    g.setColour (colour);
    // The divider is drawn at the button's left edge, from the top down to the button's height
    // minus one.
    const float x = (float) buttonX + 0.5f;
    g.drawLine (x, 0.0f, x, (float) juce::jmax (0, buttonH - 1), drawHelpers.getConfiguration().enabled.outlineThickness);
}

juce::Font ComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (font != nullptr)
        return *font;
    // Without a set font, the height is 80% of the box's height; a 25-pixel box gives 20.
    return juce::Font ((float) box.getHeight() * 0.8f);
}

juce::Label* ComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    return new MouseTransparentLabel();
}

void ComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int h = juce::jmax (0, box.getHeight() - 1);
    // A 120 by 26 box gives h 25 and an arrow width of 20, so the label sits at (0, 1) with size
    // 100 by 25.
    const int arrowWidth = juce::jmin ((int) ((float) h * 0.8f), box.getWidth());
    label.setBounds (0, 1, box.getWidth() - arrowWidth, h);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
    // The border is compared first, so an unchanged border is not set again each time the text is
    // positioned.
    if (label.getBorderSize() != textBorder)
        label.setBorderSize (textBorder);
}

juce::PopupMenu::Options ComboBoxLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    PopupParent parent;
    // The nearest enclosing AudioProcessorEditor is used as the parent, and it is null when the
    // box is not inside one.
    parent.component = box.findParentComponentOfClass<juce::AudioProcessorEditor>();
    parent.useHiddenLayer = true;
    return adjustPopupMenuOptions (juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label), box, parent);
}

//==============================================================================
void EditableComboBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int, int width, int,
                                                 bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                                                 bool isMouseDown)
{
    // Horizontal scrollbars draw nothing.
    if (! vertical)
        return;
    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver || isMouseDown)
        colour = lightenColour (colour);
    g.setColour (colour);
    // The thumb is inset 2 pixels from each side of the bar.
    g.fillRect (x + 2, thumbStart, juce::jmax (0, width - 4), juce::jmax (0, thumbSize));
}

void EditableComboBoxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour (drawHelpers.getConfiguration().enabled.fill);
    g.fillRect (0, 0, editor.getWidth(), editor.getHeight());
}

void EditableComboBoxLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void EditableComboBoxLookAndFeel::drawEditButton (juce::Graphics& g, juce::Button& button, int kind)
{
    // Changes made through the scoped configuration, such as the smaller corner radius below,
    // apply only to the drawing in this call.
    DrawHelpers::ScopedConfiguration scoped (drawHelpers);
    auto& enabled = scoped.getConfiguration().enabled;

    auto* row = button.getParentComponent();
    // A row's delete button is active while the pointer is anywhere over its row; the other kinds
    // follow their toggle state.
    const bool active = kind == rowDeleteButtonKind ? (row != nullptr && row->isMouseOver (true))
                                                    : button.getToggleState();
    const bool hovered = button.isMouseOver (false);
    const bool below = getPopupPlacement() == popupBelow;

    auto fill = enabled.fill;
    if (hovered && button.isEnabled())
        fill = lightenColour (fill);
    // The icon is white on active buttons other than the add button, and black otherwise.
    const auto iconColour = juce::Colour (active && kind != addButtonKind ? 0xffffffffu : 0xff000000u);

    if (active)
    {
        fill = findBoxColour (kind == addButtonKind ? (int) EditableComboBox::addButtonColourId
                                                    : (int) EditableComboBox::deleteButtonColourId);
        // Hovering an active row delete button raises its saturation by half, capped at 1.
        if (kind == rowDeleteButtonKind && hovered)
            fill = fill.withSaturation (juce::jmin (1.0f, fill.getSaturation() * 1.5f));
    }

    enabled.cornerRadius -= 2.0f;

    const int w = button.getWidth(), h = button.getHeight();
    // When the list is below the box, the add and delete buttons lose one more pixel at the
    // bottom, and only the outer bottom corner of each is rounded.
    const int b = below ? 1 : 0;
    juce::Rectangle<int> r;
    bool roundBottomLeft = false, roundBottomRight = false;
    switch (kind)
    {
        case addButtonKind:
            r = { 3, 0, juce::jmax (0, w - 4), juce::jmax (0, h - b - 2) };
            roundBottomLeft = below;
            break;
        case deleteButtonKind:
            r = { 1, 0, juce::jmax (0, w - 4), juce::jmax (0, h - b - 2) };
            roundBottomRight = below;
            break;
        default:
            // An odd size moves the square by one pixel and shrinks it by two more; width 15 gives
            // x 3 and width 9, and height 16 gives y 2 and height 12.
            r = { 2 + w % 2, 2 + h % 2, juce::jmax (0, w - 2 * (w % 2) - 4), juce::jmax (0, h - 2 * (h % 2) - 4) };
            break;
    }

    g.setColour (fill);
    g.fillPath (drawHelpers.createBoxPath (r.toFloat(), false, false, roundBottomLeft, roundBottomRight, true));

    const int cx = r.getX() + r.getWidth() / 2;
    const int cy = r.getY() + r.getHeight() / 2;
    // The arm length is 35% of the shorter side, rounded; a side of 9 gives 3.
    const int half = (int) std::nearbyint ((float) juce::jmin (r.getWidth(), r.getHeight()) * 0.35f);
    g.setColour (iconColour);
    // Only the add button gets a vertical stroke, making a plus sign; the other kinds show a minus
    // sign.
    if (kind == addButtonKind)
        g.drawLine ((float) cx, (float) (cy - half), (float) cx, (float) (cy + half), 2.0f);
    g.drawLine ((float) (cx - half), (float) cy, (float) (cx + half), (float) cy, 2.0f);
}
} // namespace vantrel
