// A drawable button whose images are made from SVG texts, recoloured from
// colour IDs and given blurred shadows. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class SvgImageButton : public juce::DrawableButton
{
public:
    struct Images
    {
        juce::String offImageSvg;   // empty: absent
        juce::String onImageSvg;    // empty: absent
        int offColourId = -1;       // negative: keep the artwork's colours
        int onColourId = -1;
        juce::DropShadow shadow { juce::Colours::transparentBlack, 0, {} };
        bool onImageOnHover = false;
        int imageJustification = juce::Justification::centred;
    };

    SvgImageButton (const juce::String& name, const Images& images,
                    juce::DrawableButton::ButtonStyle style = juce::DrawableButton::ImageFitted);

    // Rebuilds the button's images from the SVG texts.
    void updateImages();
    void setImageTexts (const Images& images);
    const Images& getImageTexts() const noexcept { return images; }

    juce::Rectangle<float> getImageBounds() const override;

    void colourChanged() override;
    void lookAndFeelChanged() override;

protected:
    // Moves a natural-size image of the given drawable bounds to its place
    // in the button by the justification.
    static juce::Rectangle<float> placeImage (juce::Rectangle<float> natural, int justification,
                                              float edgeIndent, float width, float height);

    Images images;
};
} // namespace vantrel
