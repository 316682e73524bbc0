// The toolkit's message box: a modal floating panel with the icon of its
// type, a title, an optional message and a row of text buttons. A button ends
// the modal state with the number it carries (its component ID). Needs a
// vtlLookAndFeel (its own or inherited) for the icon and title; under
// another look-and-feel only the buttons and message are shown. Message
// thread only (showMessage may be called from any thread and waits until the
// dialog is shown).
//
// The dialog sizes itself to its texts. A word too wide for a line of the
// message (a file's path, say) is broken after its separators ('/' or '\\')
// and, where a part is still too wide, between characters. Inside a parent
// (its owner, once shown) the dialog lies wholly within the parent, and
// again whenever the parent is resized: 200 wide (wider when its buttons
// need it to stand side by side), or as much wider as its texts need to fit
// the parent's height, up to the parent's width less a margin; as high as
// its texts, centred where it was placed and moved inside the parent. A
// message that cannot fit even then is cut short with an ellipsis; the
// title and the buttons always show. On the desktop (no owner) it keeps its
// width and is as high as its texts, at most the display's height.
#pragma once

#include "uikit/components/Panel.h"

#include <map>
#include <utility>

namespace vantrel
{
class Dialog : public Panel,
               public juce::Button::Listener
{
public:
    enum Type
    {
        information = 0,
        warning = 1,
        error = 2
    };

    Dialog (const juce::String& titleText, const juce::String& messageText, int type, juce::Component* owner);
    ~Dialog() override;

    juce::TextButton* addButton (const juce::String& text, int buttonResult);

    // Shows a heap dialog with an "OK" button (result 1) and returns once it
    // is shown; it is deleted when it closes. With an owner it is modal over
    // the owner alone (Panel::showModal), so nothing waits and the
    // framework's global modal state stays free; without one it takes the
    // modal state. Callable from any thread (it waits until the dialog is
    // shown).
    static Dialog* showMessage (const juce::String& titleText, const juce::String& messageText, int type,
                                juce::Component* owner);

    // The layout of the message as shown (see getShownText).
    virtual juce::TextLayout* getTextLayout() { return &textLayout; }

    int getType() const noexcept { return type; }
    const juce::AttributedString& getTitle() const noexcept { return title; }
    const juce::AttributedString& getText() const noexcept { return text; }
    // The message as laid out: over-wide words broken into lines, and cut
    // short with an ellipsis when the dialog cannot hold all of it.
    const juce::AttributedString& getShownText() const noexcept { return shownText; }
    // Where the message is drawn: the dialog's width, from the title's
    // bottom to the button row (to the bottom margin without buttons).
    juce::Rectangle<float> getMessageArea();
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    static juce::Font getTitleFont();
    static juce::Font getTextFont();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    void buttonClicked (juce::Button* button) override;

private:
    // The message laid out for a text width, words broken to fit it.
    juce::AttributedString wrapText (float width) const;
    // The height the texts want at a dialog width.
    int getWantedHeight (int width);
    // The bounds that fit the texts inside an area (a parent's bounds).
    juce::Rectangle<int> getBoundsWithin (juce::Rectangle<int> area);
    // The message area below a title that ends at titleBottom.
    juce::Rectangle<float> getMessageAreaBelow (float titleBottom) const;
    // Cuts the shown message short when it is higher than its area.
    void cutTextToFit();
    // The width of a button's slot: the widest button text, at least 60.
    int getButtonSlotWidth (int buttonHeight);

    juce::AttributedString title;
    juce::AttributedString text;
    juce::AttributedString shownText;
    std::map<std::pair<int, int>, int> wantedHeights; // by width and icon width
    juce::TextLayout textLayout;
    juce::OwnedArray<juce::TextButton> buttons;
    int type = 0;
};
} // namespace vantrel
