/*
 * Builds and styles the editor's controls: toggles, rotary and microtuning sliders, combo boxes,
 * text buttons, labels, and rounded borders and backgrounds. It also owns the components it
 * creates in a name-keyed map. Each create method builds a component, gives it a look-and-feel
 * from createEditorDrawHelpers, and hands it to store under its name. add keeps the map at one
 * slot per component and deletes whatever a name held before. The destructor deletes every owned
 * component through destroyComponents.
 */
#include "editor/ComponentFactory.h"

#include "editor/ToggleSwitchPainters.h"
#include "editor/GuiConstants.h"
#include "model/databinding/StringConverter.h"
#include "model/plugin/LocaleFreeText.h"
#include "uikit/components/LabelWithoutTextEditorPopup.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/components/ToggleButton.h"
#include "uikit/lookandfeel/ComboBoxLookAndFeel.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"
#include "uikit/lookandfeel/RobotoTypefaces.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include <climits>

namespace vantrel::melvane
{
namespace
{
// The light blue accent is used for track, value text, caret and toggle text colours throughout
// the file.
const juce::Colour accent { 0xffa5d2ffu };
const juce::Colour transparent { 0x00000000u };
// Key of the slider property under which setupRotarySlider stores the knob's unit string.
const juce::Identifier unitProperty ("unit");

juce::Font regularFont (float height)
{
    return createFont ("Roboto", "Regular", height);
}

// Centred text, repaints on mouse activity and "-" while nothing is chosen.
void finishComboBox (juce::ComboBox& box)
{
    // Sets centred justification only when the box's flags differ from centred.
    if (box.getJustificationType().getFlags() != juce::Justification::centred)
        box.setJustificationType (juce::Justification::centred);
    box.setRepaintsOnMouseActivity (true);
    box.setTextWhenNothingSelected ("-");
}
} // namespace

//==============================================================================
ComponentFactory::~ComponentFactory()
{
    destroyComponents();
}

juce::Component* ComponentFactory::add (const juce::String& name, juce::Component* component)
{
    // The component is owned from the first line, so it is freed even when the map insert below
    // throws.
    std::unique_ptr<juce::Component> owned (component);
    auto& slot = components[name]; // may throw: the component is then freed

    // Storing the component again under its own name changes nothing.
    if (slot == component)
        return owned.release();

    // One owner slot per component: drop an older entry of the same
    // component so that it is never deleted twice.
    if (component != nullptr)
        for (auto it = components.begin(); it != components.end(); ++it)
            if (it->second == component && &it->second != &slot)
            {
                // The erase comes right after the match because the iterator is then invalid.
                // Erasing another entry leaves the slot reference usable. Example: add ("a", p)
                // then add ("b", p) drops "a" and leaves p only under "b".
                components.erase (it);
                break;
            }

    // The new pointer is stored before the old occupant of this name is deleted. Any code the old
    // component's destructor reaches then already sees the replacement. Storing null under a name
    // deletes its previous component.
    std::unique_ptr<juce::Component> previous (slot);
    slot = owned.release();
    previous.reset();
    // The returned pointer stays owned by the map; callers must not delete it.
    return component;
}

void ComponentFactory::destroyComponents()
{
    // The map is moved out first, so during the deletions below the member map holds no pointer to
    // a component being destroyed.
    auto doomed = std::move (components);
    // clear puts the moved-from map into a definite empty state.
    components.clear();
    for (auto& [name, component] : doomed)
    {
        delete component;
        component = nullptr;
    }
}

//==============================================================================
juce::Button* ComponentFactory::createToggleButton (const juce::String& name, const juce::String& onText,
                                                    const juce::String& offText)
{
    // The button draws itself with paintSwitch and shows onText or offText for its state.
    auto button = std::make_unique<Components::ToggleButton> (paintSwitch, onText, offText);
    styleToggleButton (*button);
    return store (name, std::move (button));
}

juce::Slider* ComponentFactory::createRotarySlider (const juce::String& name, const juce::String& unit,
                                                   double minimum, double maximum, double resetValue)
{
    auto slider = std::make_unique<juce::Slider> (name);
    // Knobs step in whole units (interval 1.0), and resetting to resetValue is always enabled for
    // them.
    setupRotarySlider (*slider, { unit, minimum, maximum, 1.0, resetValue, true });
    return store (name, std::move (slider));
}

juce::ComboBox* ComponentFactory::createComboBox (const juce::String& name, int extraConnectedEdges,
                                                 juce::BorderSize<int> textBorder, float fontHeight,
                                                 juce::Colour textColour)
{
    auto box = std::make_unique<juce::ComboBox> (name);
    styleComboBox (*box, extraConnectedEdges, textBorder, fontHeight, textColour);
    return store (name, std::move (box));
}

juce::TextButton* ComponentFactory::createTextButton (const juce::String& name, const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (text);
    styleTextButton (*button);
    return store (name, std::move (button));
}

juce::Label* ComponentFactory::createLabel (const juce::String& name, const juce::String& text, int justification,
                                           float fontHeight, juce::Colour textColour, bool editable,
                                           const juce::var& resetValue)
{
    // This label subclass is used for every label, editable or not.
    auto label = std::make_unique<LabelWithoutTextEditorPopup> (name, text);
    styleLabel (*label, justification, fontHeight, textColour, editable);

    if (editable)
    {
        // Only the listener's double-click opens the editor: the label is
        // not put into click-to-edit mode.
        auto listener = std::make_unique<LabelMouseListener> (true, resetValue);
        // The raw pointer is taken before the move, since listener is empty afterwards; the label
        // owns and later deletes it.
        auto* raw = listener.get();
        ComponentOwnedObjectDeleteHelper<LabelMouseListener>::attach (*label, std::move (listener));
        label->addMouseListener (raw, false);
    }
    else
    {
        // A plain label takes no clicks itself, so clicks on it reach the components beneath.
        label->setInterceptsMouseClicks (false, true);
    }
    return store (name, std::move (label));
}

juce::Component* ComponentFactory::createRoundedBorder (const juce::String& name, bool filled, int connectedEdges)
{
    class RoundedBorder : public juce::Component
    {
    public:
        RoundedBorder (DrawHelpers helpersIn, bool filledIn, int edgesIn)
            : helpers (std::move (helpersIn)), filled (filledIn), connectedEdges (edgesIn)
        {
        }

        void paint (juce::Graphics& g) override
        {
            const auto area = getLocalBounds().toFloat();
            // Filled borders draw the whole box; unfilled ones stroke only the outline of the same
            // box path, with the same connected edges.
            if (filled)
                helpers.drawBox (g, area, false, false, true, connectedEdges);
            else
                helpers.drawOutline (g, helpers.createBoxPath (area, connectedEdges, true), false, false, true);
        }

    private:
        DrawHelpers helpers;
        bool filled;
        int connectedEdges;
    };

    return store (name, std::make_unique<RoundedBorder> (createEditorDrawHelpers(), filled, connectedEdges));
}

juce::Component* ComponentFactory::createRoundedBackground (const juce::String& name, juce::Colour colour,
                                                            int connectedEdges)
{
    class BackgroundBox : public juce::Component
    {
    public:
        BackgroundBox (DrawHelpers helpersIn, juce::Colour colourIn, int edgesIn)
            : helpers (std::move (helpersIn)), colour (colourIn), connectedEdges (edgesIn)
        {
            // Clicks pass through the background itself to what lies beneath, while its children
            // can still receive them.
            setInterceptsMouseClicks (false, true);
        }

        void paint (juce::Graphics& g) override
        {
            auto& style = helpers.getConfiguration().enabled;
            const bool left = (connectedEdges & DrawHelpers::connectedLeft) != 0;
            const bool right = (connectedEdges & DrawHelpers::connectedRight) != 0;
            const bool top = (connectedEdges & DrawHelpers::connectedTop) != 0;
            const bool bottom = (connectedEdges & DrawHelpers::connectedBottom) != 0;
            juce::Path path;
            // A corner is rounded only when neither adjoining edge is connected. Example:
            // connectedLeft alone squares the top-left and bottom-left corners and keeps the right
            // ones round.
            path.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), style.cornerRadius,
                                      style.cornerRadius, ! (left || top), ! (right || top), ! (left || bottom),
                                      ! (right || bottom));
            // Keeps this component's own copy of the helpers' fill in step with the colour it
            // paints.
            style.fill = colour;
            g.setColour (colour);
            // Nothing is filled when the clip is empty or the path is empty.
            if (! g.getClipBounds().isEmpty() && ! path.isEmpty())
                g.fillPath (path);
        }

    private:
        DrawHelpers helpers;
        juce::Colour colour;
        int connectedEdges;
    };

    return store (name, std::make_unique<BackgroundBox> (createEditorDrawHelpers(), colour, connectedEdges));
}

juce::Component* ComponentFactory::createRoundedBackground (const juce::String& name, juce::Colour colour)
{
    // Without an edge argument, the mask 15 is passed as connected edges.
    return createRoundedBackground (name, colour, 15);
}

//==============================================================================
DrawHelpers ComponentFactory::createEditorDrawHelpers()
{
    // The configuration is built once, on the first call. Each call returns a new DrawHelpers over
    // it, so components never share one helpers object.
    static const DrawHelpers::Configuration configuration = []
    {
        DrawHelpers::Configuration c;
        const juce::Colour darkShade (0xff171817u);
        c.enabled.fill = juce::Colour (0xff363636u);
        c.enabled.topShade = darkShade.withAlpha (0.6f);
        c.enabled.sideShade = darkShade.withAlpha (0.2f);
        c.enabled.shadeSize = 6.0f;
        return c;
    }();
    return DrawHelpers (configuration);
}

void ComponentFactory::styleToggleButton (juce::Component& component)
{
    component.setColour (toggleTextColourId, accent);
    // Corner radius and shadow width travel as component properties, not as colours or
    // look-and-feel settings.
    component.getProperties().set (vtl::roundedOutlineCornerRadiusInPx, 4.0);
    component.getProperties().set (vtl::ShadowWidthInPxId, 5.0);
}

void ComponentFactory::setupRotarySlider (juce::Slider& slider, const RotarySliderSettings& s)
{
    auto lookAndFeel = std::make_unique<RotarySliderLookAndFeel> (createEditorDrawHelpers());
    lookAndFeel->setColour (juce::Label::textWhenEditingColourId, accent);
    lookAndFeel->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff2e2e2eu));
    lookAndFeel->setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    lookAndFeel->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff9c9c9cu));
    lookAndFeel->setColour (juce::CaretComponent::caretColourId, accent);
    // The look-and-feel's mouse listener is registered before ownership of the look-and-feel
    // passes to the slider.
    slider.addMouseListener (lookAndFeel->getCustomMouseListener(), false);
    setOwnedLookAndFeel (slider, std::move (lookAndFeel));

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.getProperties().set (unitProperty, s.unit);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff2e2e2eu));
    slider.setColour (juce::Slider::trackColourId, accent);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff1f1f1u));
    slider.setColour (juce::Slider::textBoxTextColourId, accent);
    // Start and end angles 1.24π and 2.76π give a sweep of 1.52π, about 274 degrees; true stops
    // the drag at either end instead of wrapping.
    slider.setRotaryParameters (1.24f * juce::MathConstants<float>::pi, 2.76f * juce::MathConstants<float>::pi, true);
    slider.setRange (s.minimum, s.maximum, s.interval);
    // What is typed into the value box is read by the one rule for typed
    // numbers, as in every other field and whatever the host's locale; text
    // that is no number by it leaves the value as it is, and the box shows
    // that value again. The knob's own unit may follow the number, no other.
    slider.valueFromTextFunction = [&slider, unit = juce::String (s.unit)] (const juce::String& text)
    {
        return LocaleFreeText::readTypedNumber (text, unit).value_or (slider.getValue());
    };
    // Attaches the listener that resets the slider to resetValue when reset is enabled.
    ResetSliderMouseListener::attach (slider, s.resetEnabled, s.resetValue);
}

void ComponentFactory::setSliderTrackActive (juce::Slider& slider, bool active)
{
    // An active track takes the accent colour; an inactive one is grey.
    slider.setColour (juce::Slider::trackColourId, juce::Colour (active ? 0xffa5d2ffu : 0xff4d4d4du));
}

void ComponentFactory::styleMicrotuningSlider (juce::Slider& slider, bool active)
{
    slider.setTextValueSuffix (" ct");
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff9c9c9cu));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffffu));
    setSliderTrackActive (slider, active);

    auto converter = std::make_unique<NumericStringConverter<double>> ("ct", 0, true, INT_MAX);
    const LinearSliderLookAndFeel::Style style ({}, true, 0.5f, {}, {});
    // The converter is passed as a raw pointer while the unique_ptr still owns it, so a throwing
    // constructor cannot leak it.
    auto lookAndFeel = std::make_unique<LinearSliderLookAndFeel> (createEditorDrawHelpers(), converter.get(), style);
    converter.release(); // the look-and-feel owns it now
    setOwnedLookAndFeel (slider, std::move (lookAndFeel));
}

void ComponentFactory::styleLabel (juce::Label& label, int justification, float fontHeight, juce::Colour colour,
                                   bool editable)
{
    // A zero border lets the text use the label's full bounds.
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setFont (regularFont (fontHeight));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification (justification));
    setOwnedLookAndFeel (label, std::make_unique<TextEditorLookAndFeel> (createEditorDrawHelpers(), juce::String()));

    if (editable)
    {
        // The inline editor gets no background or outline of its own, and its text and caret
        // follow the label's colour, so editing looks like the label in place.
        label.setColour (juce::TextEditor::backgroundColourId, transparent);
        label.setColour (juce::TextEditor::outlineColourId, transparent);
        label.setColour (juce::TextEditor::focusedOutlineColourId, transparent);
        label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff9c9c9cu));
        label.setColour (juce::TextEditor::textColourId, colour);
        label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff363636u));
        label.setColour (juce::CaretComponent::caretColourId, colour);
    }
}

void ComponentFactory::styleComboBox (juce::ComboBox& box, int extraConnectedEdges, juce::BorderSize<int> textBorder,
                                      float fontHeight, juce::Colour colour)
{
    // The look-and-feel keeps a reference to the box and adds extraConnectedEdges to the edges it
    // treats as joined.
    auto lookAndFeel = std::make_unique<ComboBoxLookAndFeel> (createEditorDrawHelpers(), box, extraConnectedEdges,
                                                              textBorder);
    lookAndFeel->setFont (regularFont (fontHeight));
    setOwnedLookAndFeel (box, std::move (lookAndFeel));

    box.setColour (juce::ComboBox::textColourId, colour);
    box.setColour (juce::PopupMenu::textColourId, colour);
    box.setColour (juce::PopupMenu::highlightedTextColourId, colour);
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff9c9c9cu));
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000u));
    finishComboBox (box);
}

void ComponentFactory::styleEditableComboBox (EditableComboBox& box, juce::BorderSize<int> textBorder, float fontHeight)
{
    const juce::Colour lightText (0xffd8d8d8u), deleteColour (0xffb35075u);
    // Editable boxes never join other controls: the extra connected edges are always 0.
    auto lookAndFeel = std::make_unique<EditableComboBoxLookAndFeel> (createEditorDrawHelpers(), box, 0, textBorder);
    lookAndFeel->setFont (regularFont (fontHeight));
    lookAndFeel->setColour (juce::ComboBox::textColourId, lightText);
    lookAndFeel->setColour (juce::TextEditor::textColourId, lightText);
    lookAndFeel->setColour (juce::TextEditor::highlightedTextColourId, accent);
    lookAndFeel->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff737373u));
    lookAndFeel->setColour (juce::CaretComponent::caretColourId, accent);
    lookAndFeel->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff363636u));
    lookAndFeel->setColour (EditableComboBox::deleteHoverTextColourId, deleteColour);
    lookAndFeel->setColour (EditableComboBox::addButtonColourId, accent);
    lookAndFeel->setColour (EditableComboBox::deleteButtonColourId, deleteColour);
    setOwnedLookAndFeel (box, std::move (lookAndFeel));

    // The look-and-feel's light text colours cover the list and editor, while the box's own text
    // and menu colours are set here on the box.
    box.setColour (juce::ComboBox::textColourId, accent);
    box.setColour (juce::PopupMenu::textColourId, juce::Colour (0xff9c9c9cu));
    box.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff9c9c9cu));
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff363636u));
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000u));
    finishComboBox (box);
}

void ComponentFactory::styleTextButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd8d8d8u));
    setOwnedLookAndFeel (button, std::make_unique<ButtonLookAndFeel> (createEditorDrawHelpers()));
}

//==============================================================================
void LabelMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    // The listener is only added to labels by createLabel; the cast skips any other component that
    // might forward an event.
    auto* label = dynamic_cast<juce::Label*> (event.eventComponent);
    if (label == nullptr)
        return;
    // A shift double-click with a reset value restores it. sendNotification makes the label's
    // listeners see the change as if it had been typed. Without a reset value, a shift
    // double-click opens the editor like a plain one.
    if (event.mods.isShiftDown() && ! resetValue.isVoid())
    {
        label->setText (resetValue.toString(), juce::sendNotification);
        return;
    }
    if (editable)
        label->showEditor();
}
} // namespace vantrel::melvane
