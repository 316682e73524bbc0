// An SVG image button whose current image is drawn larger than its natural
// size by a factor, with hover and disabled-state fading. Message thread only.
#pragma once

#include "uikit/components/SvgImageButton.h"

namespace vantrel
{
class ScaledSvgImageButton : public SvgImageButton
{
public:
    ScaledSvgImageButton (const juce::String& name, const Images& images, float imageScale = 1.0f,
                          juce::DrawableButton::ButtonStyle style = juce::DrawableButton::ImageFitted);

    // Builds the images and attaches the fading effect (factor 0.7).
    void setUpImages();
    void refreshImages();

    void setImageScale (float scale);
    float getImageScale() const noexcept { return imageScale; }

    juce::Rectangle<float> getScaledImageBounds() const;
    juce::Rectangle<float> getImageBounds() const override;

    // The placement for given natural bounds.
    static juce::Rectangle<float> scaleBounds (juce::Rectangle<float> natural, float scale);
    static juce::Rectangle<float> placeScaledImage (juce::Rectangle<float> natural, float scale, int justification,
                                                    float edgeIndent, float width, float height);

private:
    float imageScale;
};
} // namespace vantrel
