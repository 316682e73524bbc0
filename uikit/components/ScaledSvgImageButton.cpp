/*
 * Extends the SVG button so that its current image is enlarged about its own centre by imageScale
 * and then shifted into place by the justification. scaleBounds grows the natural rectangle, and
 * placeScaledImage shifts it. getImageBounds feeds both the current image's bounds, the edge
 * indent and the button size, so every layout pass places the image with the current scale.
 */
#include "uikit/components/ScaledSvgImageButton.h"

#include "uikit/components/HoverEffects.h"

namespace vantrel
{
ScaledSvgImageButton::ScaledSvgImageButton (const juce::String& name, const Images& imgs, float scale,
                                            juce::DrawableButton::ButtonStyle style)
    : SvgImageButton (name, imgs, style), imageScale (scale)
{
}

void ScaledSvgImageButton::setUpImages()
{
    updateImages();
    // refreshImages only rebuilds the images; this also attaches the hover and disabled fading.
    HoverAndDisableStateEffectSetter::attach (*this, 0.7f);
}

void ScaledSvgImageButton::refreshImages()
{
    updateImages();
}

void ScaledSvgImageButton::setImageScale (float scale)
{
    imageScale = scale;
    // resized() makes the drawable button lay out its image again, so the new scale takes effect
    // at once.
    resized();
}

juce::Rectangle<float> ScaledSvgImageButton::scaleBounds (juce::Rectangle<float> n, float scale)
{
    // d is the growth on each side as a fraction of the size. Scale 1.5 on a 20 by 10 rectangle at
    // (0,0) gives d 0.25, so the result is (-5, -2.5, 30, 15) with the same centre. Scales below 1
    // shrink the rectangle, and its size never goes below zero.
    const float d = (scale - 1.0f) * 0.5f;
    const float w0 = n.getWidth(), h0 = n.getHeight();
    return { n.getX() - w0 * d, n.getY() - h0 * d, juce::jmax (w0 + 2.0f * w0 * d, 0.0f),
             juce::jmax (h0 + 2.0f * h0 * d, 0.0f) };
}

juce::Rectangle<float> ScaledSvgImageButton::getScaledImageBounds() const
{
    auto* image = getCurrentImage();
    return image != nullptr ? scaleBounds (image->getDrawableBounds(), imageScale) : juce::Rectangle<float>();
}

juce::Rectangle<float> ScaledSvgImageButton::placeScaledImage (juce::Rectangle<float> n, float scale, int justification,
                                                               float i, float width, float height)
{
    const auto s = scaleBounds (n, scale);
    const float x0 = n.getX(), y0 = n.getY(), w0 = n.getWidth(), h0 = n.getHeight();
    const float x1 = s.getX(), y1 = s.getY(), w1 = s.getWidth(), h1 = s.getHeight();
    const float iw = juce::jmax (width - 2.0f * i, 0.0f), ih = juce::jmax (height - 2.0f * i, 0.0f);
    // cy moves the scaled image's centre onto the inner area's vertical centre, truncated to whole
    // pixels.
    const float cy = std::trunc (i + ih / 2.0f - (y1 + h1 / 2.0f));

    float dx = 0.0f, dy = 0.0f;
    switch (justification)
    {
        // The corner cases align the natural, unscaled rectangle's edges with the inner area's
        // edges, and the same shift moves the scaled rectangle, so its grown margin reaches past
        // that corner.
        case juce::Justification::topLeft:      dx = i - x0;               dy = i - y0; break;
        case juce::Justification::topRight:     dx = iw + i - (x0 + w0);   dy = i - y0; break;
        case juce::Justification::bottomLeft:   dx = i - x0;               dy = i + ih - (y0 + h0); break;
        case juce::Justification::bottomRight:  dx = iw + i - (x0 + w0);   dy = i + ih - (y0 + h0); break;
        case juce::Justification::centredLeft:  dx = std::trunc (i - x1);  dy = cy; break;
        case juce::Justification::centredRight: dx = std::trunc (iw - w1); dy = cy; break;
        case juce::Justification::centred:      dx = std::trunc (iw / 2.0f + i - (w1 / 2.0f + x1)); dy = cy; break;
        // Any other justification leaves the scaled image where scaleBounds put it.
        default: break;
    }
    return s.translated (dx, dy);
}

juce::Rectangle<float> ScaledSvgImageButton::getImageBounds() const
{
    auto* image = getCurrentImage();
    if (image == nullptr)
        return juce::DrawableButton::getImageBounds();
    return placeScaledImage (image->getDrawableBounds(), imageScale, images.imageJustification,
                             (float) getEdgeIndent(), (float) getWidth(), (float) getHeight());
}
} // namespace vantrel
