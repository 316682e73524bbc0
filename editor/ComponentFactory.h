// The editor's styled controls: the factory builds plain framework widgets,
// gives each the product's look (an owned look-and-feel made from the
// editor's drawing configuration, colours, fonts and options) and owns them
// under names, so that a view can place a control, bind it and find it
// again by name. The style functions also serve controls that views own
// themselves.
//
// Components live until they are replaced under the same name or the
// factory goes; owners destroy their layout before their factory.
// Message thread only.
#pragma once

#include "uikit/components/EditableComboBox.h"
#include "uikit/lookandfeel/DrawHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace vantrel::melvane
{
class ComponentFactory
{
public:
    struct RotarySliderSettings
    {
        juce::String unit;
        double minimum = 0.0;
        double maximum = 1.0;
        double interval = 1.0;
        double resetValue = 0.0;
        bool resetEnabled = true;
    };

    ComponentFactory() = default;
    ~ComponentFactory();

    // Registry ---------------------------------------------------------------

    // Stores the component under the name and returns it; the factory owns
    // it from now on. A different component stored under that name is
    // deleted first. The same component under the same name stays as it is;
    // a component stored under another name moves to this one.
    juce::Component* add (const juce::String& name, juce::Component* component);

    // The component stored under the name as a T (null when absent or of
    // another type). Never adds the name.
    template <typename T>
    T* get (const juce::String& name) const
    {
        const auto it = components.find (name);
        return it == components.end() ? nullptr : dynamic_cast<T*> (it->second);
    }

    bool contains (const juce::String& name) const { return components.count (name) != 0; }
    int size() const noexcept { return (int) components.size(); }

    // Deletes every stored component, in name order, and empties the
    // registry. A component that looks the registry up while it is being
    // deleted finds nothing.
    void destroyComponents();

    // Creators: each builds, styles and stores the control and returns it;
    // the caller must not delete it. -------------------------------------------

    juce::Button* createToggleButton (const juce::String& name, const juce::String& onText, const juce::String& offText);
    juce::Slider* createRotarySlider (const juce::String& name, const juce::String& unit, double minimum,
                                      double maximum, double resetValue);
    juce::ComboBox* createComboBox (const juce::String& name, int extraConnectedEdges, juce::BorderSize<int> textBorder,
                                    float fontHeight, juce::Colour textColour);
    juce::TextButton* createTextButton (const juce::String& name, const juce::String& text);
    // An editable label opens its editor on a double-click and takes its
    // reset value (when not void) on a double-click with Shift held; a label
    // that is not editable lets clicks through to what lies below.
    juce::Label* createLabel (const juce::String& name, const juce::String& text, int justification,
                              float fontHeight, juce::Colour textColour, bool editable, const juce::var& resetValue);
    // A box outline (or a filled box) in the editor's box look.
    juce::Component* createRoundedBorder (const juce::String& name, bool filled, int connectedEdges);
    // A plain coloured box; its corners are rounded only where neither of
    // their edges is connected. Without edges all four are connected.
    juce::Component* createRoundedBackground (const juce::String& name, juce::Colour colour, int connectedEdges);
    juce::Component* createRoundedBackground (const juce::String& name, juce::Colour colour);

    // Style functions ------------------------------------------------------------

    // A painter holding a copy of the editor's drawing configuration.
    static DrawHelpers createEditorDrawHelpers();

    static void styleToggleButton (juce::Component& component);
    static void setupRotarySlider (juce::Slider& slider, const RotarySliderSettings& settings);
    static void setSliderTrackActive (juce::Slider& slider, bool active);
    static void styleMicrotuningSlider (juce::Slider& slider, bool active);
    static void styleLabel (juce::Label& label, int justification, float fontHeight, juce::Colour textColour,
                            bool editable);
    static void styleComboBox (juce::ComboBox& box, int extraConnectedEdges, juce::BorderSize<int> textBorder,
                               float fontHeight, juce::Colour textColour);
    static void styleEditableComboBox (EditableComboBox& box, juce::BorderSize<int> textBorder, float fontHeight);
    static void styleTextButton (juce::TextButton& button);

private:
    template <typename T>
    T* store (const juce::String& name, std::unique_ptr<T> component)
    {
        auto* raw = component.get();
        add (name, component.release());
        return raw;
    }

    std::map<juce::String, juce::Component*> components;

    JUCE_DECLARE_NON_COPYABLE (ComponentFactory)
};

// Double-click handling of the factory's editable labels: with Shift held
// and a reset value the label takes that value as its text (telling its
// listeners); otherwise an editable label opens its editor.
class LabelMouseListener : public juce::MouseListener
{
public:
    LabelMouseListener (bool editableIn, juce::var resetValueIn)
        : editable (editableIn), resetValue (std::move (resetValueIn))
    {
    }

    void mouseDoubleClick (const juce::MouseEvent& event) override;

    bool editable;
    juce::var resetValue;
};
} // namespace vantrel::melvane
