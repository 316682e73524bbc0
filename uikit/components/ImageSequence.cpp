/*
 * Keeps images in order along with the union of their bounds and a position that next cycles
 * through, and can draw the first image into an area.
 */
#include "uikit/components/ImageSequence.h"

void ImageSequence::add (juce::Image image)
{
    const auto imageBounds = image.isValid() ? image.getBounds() : juce::Rectangle<int>();
    // Invalid or zero-sized images are kept but leave the bounds alone. Since every image sits at
    // the origin, a 40x20 and a 30x50 image give bounds of 0, 0, 40, 50.
    if (imageBounds.getWidth() >= 1 && imageBounds.getHeight() >= 1)
        bounds = bounds.isEmpty() ? imageBounds : bounds.getUnion (imageBounds);
    images.add (std::move (image));
}

juce::Image ImageSequence::getImage (int index) const
{
    return juce::isPositiveAndBelow (index, images.size()) ? images.getReference (index) : juce::Image();
}

juce::Image ImageSequence::next()
{
    if (images.isEmpty())
        return {};
    // With three images, successive calls return indices 1, 2, 0, and a sequence of one image
    // returns that image every time.
    current = (current + 1) % images.size();
    return images.getReference (current);
}

juce::Rectangle<float> ImageSequence::getHalfBounds() const noexcept
{
    return bounds.toFloat() * 0.5f;
}

std::unique_ptr<ImageSequence> ImageSequence::createSubSequence (int endIndex) const
{
    auto sub = std::make_unique<ImageSequence>();
    for (int i = 1; i < endIndex; ++i)
        sub->add (getImage (i));
    return sub;
}

void ImageSequence::drawFirstImage (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (images.isEmpty() || ! images.getReference (0).isValid() || g.isClipEmpty())
        return;
    const auto& image = images.getReference (0);
    // Stretching ignores the aspect ratio: a 40x20 image drawn into an 80x80 area scales by 2
    // across and by 4 down.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image.getBounds().toFloat(), area);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, transform, false);
}
