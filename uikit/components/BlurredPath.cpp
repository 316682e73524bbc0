/*
 * Paints only the drop shadow of a path. The shadow path is kept shifted so that the path's
 * rounded bounds origin sits at zero, and paint shifts the context back by that same rounded
 * origin. The component bounds grow by the blur radius plus the larger offset.
 */
#include "uikit/components/BlurredPath.h"

namespace vantrel
{
namespace
{
juce::Point<int> roundedOrigin (const juce::Path& p)
{
    const auto b = p.getBounds();
    return { juce::roundToInt (b.getX()), juce::roundToInt (b.getY()) };
}
} // namespace

BlurredPath::BlurredPath (const juce::Path& p, const juce::DropShadow& s)
    : path (p), shadowPath (p), shadow (s)
{
    const auto origin = roundedOrigin (path);
    // Rounding to whole pixels here and in paint keeps both shifts equal, so they cancel exactly.
    shadowPath.applyTransform (juce::AffineTransform::translation ((float) -origin.x, (float) -origin.y));
    updateBounds();
}

BlurredPath::BlurredPath (const juce::Path& p, const juce::Path& sp, const juce::DropShadow& s)
    : path (p), shadowPath (sp), shadow (s)
{
    updateBounds();
}

void BlurredPath::updateBounds()
{
    // The component covers the blur around the path as well.
    const float margin = (float) (shadow.radius + juce::jmax (std::abs (shadow.offset.x), std::abs (shadow.offset.y)));
    // Example: radius 8 and offset (0, 3) give a margin of 11 on every side.
    setBoundsToEnclose (path.getBounds().expanded (margin));
}

void BlurredPath::paint (juce::Graphics& g)
{
    transformContextToCorrectOrigin (g);
    const auto origin = roundedOrigin (path);
    g.addTransform (juce::AffineTransform::translation ((float) origin.x, (float) origin.y));
    shadow.drawForPath (g, shadowPath);
}

juce::Rectangle<float> BlurredPath::getDrawableBounds() const
{
    return path.getBounds();
}

juce::Path BlurredPath::getOutlineAsPath() const
{
    return path;
}

std::unique_ptr<juce::Drawable> BlurredPath::createCopy() const
{
    // Passes the already shifted shadow path to the three-argument constructor, so the copy's
    // shadow is not shifted a second time.
    auto copy = std::make_unique<BlurredPath> (path, shadowPath, shadow);
    copy->setTransform (getTransform());
    copy->setVisible (isVisible());
    return copy;
}
} // namespace vantrel
