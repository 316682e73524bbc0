// A label whose in-place text editor has no popup menu. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class LabelWithoutTextEditorPopup : public juce::Label
{
public:
    explicit LabelWithoutTextEditorPopup (const juce::String& componentName = {}, const juce::String& text = {})
        : juce::Label (componentName, text)
    {
    }

protected:
    juce::TextEditor* createEditorComponent() override
    {
        auto* editor = juce::Label::createEditorComponent();
        if (editor != nullptr)
            editor->setPopupMenuEnabled (false);
        return editor;
    }
};
} // namespace vantrel
