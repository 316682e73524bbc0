// An on/off button drawn entirely by a paint function handed in at
// construction; its two state texts travel with it as component properties
// ("vtl::OnTextId", "vtl::OffTextId") so one painter serves every toggle.
// Clicking does not flip the state by itself. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::Components
{
class ToggleButton : public juce::Button
{
public:
    // Graphics, the button, the button again, whether it is drawn pressed.
    using PaintFunction = void (*) (juce::Graphics&, juce::Button&, juce::Button&, bool);

    static const juce::Identifier onTextId;
    static const juce::Identifier offTextId;

    ToggleButton (PaintFunction paintFunction, const juce::String& onText, const juce::String& offText);

    void setTexts (const juce::String& onText, const juce::String& offText);
    juce::String getOnText() const;
    juce::String getOffText() const;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    PaintFunction paintFunction;
};
} // namespace vantrel::Components
