// Slider look-and-feels in the toolkit's box look: a horizontal bar slider
// with a caption or value text that turns black or white where the bar
// covers it, and a rotary knob drawn as a ring segment with its value text
// inside. Plus the two double-click listeners of the knobs: one opens the
// value editor, the other resets the value on Shift + double-click.
//
// Each object is made for one slider and owned by it (deleted by a posted
// message after the slider). Message thread only.
#pragma once

#include "model/databinding/StringConverter.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
class LinearSliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    struct Style
    {
        Style (juce::String textIn, bool centredIn, float originIn, juce::Image leftImageIn, juce::Image rightImageIn)
            : text (std::move (textIn)), centred (centredIn), origin (originIn),
              leftImage (std::move (leftImageIn)), rightImage (std::move (rightImageIn))
        {
        }

        // Drawn in the slider; replaced on every paint by the formatted value
        // when a converter is set.
        juce::String text;
        // The text sits in the part of the track on the origin's side away
        // from the thumb instead of the whole track.
        bool centred;
        // Where the value bar starts, as a proportion 0..1 of the track.
        float origin;
        bool drawBar = true;
        // Width of the thumb line; also the inset of the drag range.
        int thumbWidth = 2;
        juce::Image leftImage;
        juce::Image rightImage;
    };

    // Takes over the converter (may be null).
    LinearSliderLookAndFeel (const DrawHelpers& helpers, NumericStringConverter<double>* converter, const Style& style);
    LinearSliderLookAndFeel (const DrawHelpers& helpers, const Style& style);
    ~LinearSliderLookAndFeel() override;

    Style getStyle() const { return style; }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle sliderStyle,
                           juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    // Geometry of one paint: the area inside the outline, the x of the bar's
    // origin, the text area and the bar for a thumb at sliderPos.
    struct Geometry
    {
        juce::Rectangle<int> inner;
        float origin = 0.0f;
        juce::Rectangle<int> textArea;
        juce::Rectangle<int> bar;
    };
    Geometry getGeometry (const juce::Slider& slider, float sliderPos) const;

private:
    void drawIcons (juce::Graphics& g, juce::Slider& slider, float sliderPos, int height);

    Style style;
    std::unique_ptr<NumericStringConverter<double>> valueConverter;
};

// Opens the slider's value editor on a plain double-click.
class RotarySliderLookAndFeelCustomMouseListener : public juce::MouseListener
{
public:
    void mouseDoubleClick (const juce::MouseEvent& event) override;
};

// Sets the slider to its "defaultValue" property on Shift + double-click.
class ResetSliderMouseListener : public juce::MouseListener
{
public:
    // Gives the slider a reset listener (deleted after the slider) and its
    // reset value (none when hasDefault is false).
    static void attach (juce::Slider& slider, bool hasDefault, double defaultValue);

    void mouseDoubleClick (const juce::MouseEvent& event) override;
};

class RotarySliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit RotarySliderLookAndFeel (const DrawHelpers& helpers);
    ~RotarySliderLookAndFeel() override;

    // Whoever installs this look-and-feel on a slider also adds this
    // listener to it; the look-and-feel keeps ownership.
    RotarySliderLookAndFeelCustomMouseListener* getCustomMouseListener() const noexcept
    {
        return customMouseListener.get();
    }

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

private:
    std::unique_ptr<RotarySliderLookAndFeelCustomMouseListener> customMouseListener;
};
} // namespace vantrel
