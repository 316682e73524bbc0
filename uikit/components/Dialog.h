// The toolkit's message box: a modal floating panel with the icon of its
// type, a title, an optional message and a row of text buttons. A button ends
// the modal state with the number it carries (its component ID). The dialog
// sizes itself to its texts. Needs a vtlLookAndFeel (its own or inherited)
// for the icon and title; under another look-and-feel only the buttons and
// message are shown. Message thread only (showMessage may be called from any
// thread and waits until the dialog is shown).
#pragma once

#include "uikit/components/Panel.h"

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

    virtual juce::TextLayout* getTextLayout() { return &textLayout; }

    int getType() const noexcept { return type; }
    const juce::AttributedString& getTitle() const noexcept { return title; }
    const juce::AttributedString& getText() const noexcept { return text; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    static juce::Font getTitleFont();
    static juce::Font getTextFont();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void buttonClicked (juce::Button* button) override;

private:
    juce::AttributedString title;
    juce::AttributedString text;
    juce::TextLayout textLayout;
    juce::OwnedArray<juce::TextButton> buttons;
    int type = 0;
};
} // namespace vantrel
