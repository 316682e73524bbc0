// Box look for one combo box and its popup: square corners where the open
// popup meets the box, an arrow that points towards the popup's open side,
// and (for the editable combo box) its popup's buttons and scroll bar.
//
// The look-and-feel is owned by its box and deleted by a posted message
// after it; it holds the box weakly, so nothing that runs in that gap (a
// closing popup window repainting, say) reaches a deleted box. Message
// thread only.
#pragma once

#include "uikit/components/EditableComboBox.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"

#include <memory>

namespace vantrel
{
class ComboBoxLookAndFeel : public DrawHelperLookAndFeel
{
public:
    // Where the open popup of the box lies.
    enum PopupPlacement { placementUnknown = -1, popupBelow = 0, popupAbove = 1 };

    ComboBoxLookAndFeel (const DrawHelpers& helpers, juce::ComboBox& comboBox, int extraConnectedEdges,
                         juce::BorderSize<int> textBorder);
    ~ComboBoxLookAndFeel() override;

    void setFont (const juce::Font& font);
    int getPopupPlacement() const;

    juce::ComboBox* getComboBox() const { return comboBox.getComponent(); }
    int getExtraConnectedEdges() const noexcept { return extraConnectedEdges; }
    const juce::BorderSize<int>& getTextBorder() const noexcept { return textBorder; }

    // juce::PopupMenu
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Other menus drawn with this look: those of the box's children, such
    // as the name field's own right-click menu in an editable box's list.
    // They come with no standard item height: their rows get the height of
    // the list's rows and are as wide as their texts; they are drawn as a
    // closed box in the box's colours, in the font of the list's rows, with
    // separators as lines and disabled items dimmed. The box's own menu
    // (the one whose target is the box) is drawn as above.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item,
                                       const juce::PopupMenu::Options& options) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;
    // The height of a row in the box's list: the box's height less 2 (the
    // framework's usual menu row height when the box is gone or too low).
    int getListRowHeight();

    // juce::ComboBox
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;

protected:
    // A colour looked up on the box (its own, else its look-and-feel's);
    // this look-and-feel's own once the box is gone.
    juce::Colour findBoxColour (int colourId) const;

private:
    bool isBoxMenu (const juce::PopupMenu::Options& options) const;
    void drawMenuBackground (juce::Graphics& g, int width, int height, int placement);
    juce::Font getOtherMenuFont();

    juce::Component::SafePointer<juce::ComboBox> comboBox;
    int extraConnectedEdges;
    juce::BorderSize<int> textBorder;
    std::unique_ptr<juce::Font> font;
};

class EditableComboBoxLookAndFeel : public ComboBoxLookAndFeel,
                                    public EditableComboBox::LookAndFeelMethods
{
public:
    enum EditButtonKind { addButtonKind = 0, deleteButtonKind = 1, rowDeleteButtonKind = 2 };

    using ComboBoxLookAndFeel::ComboBoxLookAndFeel;

    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawAddButton (juce::Graphics& g, juce::Button& button) override { drawEditButton (g, button, addButtonKind); }
    void drawDeleteButton (juce::Graphics& g, juce::Button& button) override
    {
        drawEditButton (g, button, deleteButtonKind);
    }
    void drawItemDeleteButton (juce::Graphics& g, juce::Button& button) override
    {
        drawEditButton (g, button, rowDeleteButtonKind);
    }

    void drawEditButton (juce::Graphics& g, juce::Button& button, int kind);
};
} // namespace vantrel
