// A text button showing one text of a list that moves on to the next text
// on every click, and a row that places one at the right of another
// component. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class CyclingTextButton : public juce::TextButton
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void currentTextChanged (CyclingTextButton&) = 0;
    };

    explicit CyclingTextButton (const juce::StringArray& texts = {}, int fixedWidth = 0);

    void setTexts (const juce::StringArray& newTexts);
    const juce::StringArray& getTexts() const noexcept { return texts; }
    void selectNext();
    void setCurrentIndex (int index);
    int getCurrentIndex() const noexcept { return currentIndex; }
    // Selects the first text equal to it (case-sensitive); unknown texts
    // change nothing.
    void setCurrentText (const juce::String& text);
    juce::String getCurrentText() const;

    // The widest text in the look-and-feel's button font for the button's
    // height, rounded up, plus 16.
    int getBestWidth();
    void setFixedWidth (int width) { fixedWidth = width; }
    int getFixedWidth() const noexcept { return fixedWidth; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

protected:
    void clicked() override;

private:
    juce::StringArray texts;
    int currentIndex = -1;
    juce::ListenerList<Listener> listeners;
    int fixedWidth;
};

// A component on the left and a cycling text button at the right.
class CyclingTextRow : public juce::Component
{
public:
    CyclingTextRow (juce::Component& left, CyclingTextButton& button);
    void resized() override;

private:
    juce::Component& left;
    CyclingTextButton& button;
};
} // namespace vantrel
