/*
 * Draws the toolkit's box look from a stack of Configurations, each holding one style for enabled
 * and one for disabled drawing. Every drawing call reads the top of the stack, and
 * pushConfiguration or ScopedConfiguration lets a caller change that top only until the matching
 * pop. drawBox builds a rounded path whose corners go square on connected edges, fills it, lays
 * gradient shadings along the unconnected top, left and right edges, and strokes the outline last
 * so that it lies over the shading. Static helpers draw button shapes, text fitted into an area,
 * centred images and triangles, and look up colours on a component or its look-and-feel.
 */
#include "uikit/lookandfeel/DrawHelpers.h"

namespace vantrel
{
namespace
{
constexpr juce::uint32 darkShade = 0xff171817;

// Maps a path so that a 1-pixel stroke lies on pixel centres inside the
// path's original bounds. False when the bounds are empty in a direction.
bool shrinkForStroke (juce::Path& path)
{
    const auto b = path.getBounds();
    const float w = b.getWidth(), h = b.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return false;
    // Example: bounds x 0..10 give sx = 0.9, so the path spans 0..9; the 0.5 shift then puts it on
    // 0.5..9.5, and a 1-pixel stroke covers exactly 0..10.
    const float sx = juce::jmax (0.0f, w - 1.0f) / w;
    const float sy = juce::jmax (0.0f, h - 1.0f) / h;
    path.applyTransform (juce::AffineTransform::scale (sx, sy, b.getX(), b.getY()).translated (0.5f, 0.5f));
    return true;
}

// The two points of an edge gradient, measured from the drawing origin.
bool edgeGradientPoints (const juce::Rectangle<float>& b, int edge, float size,
                         juce::Point<float>& p1, juce::Point<float>& p2)
{
    const float width = b.getRight() - b.getX();
    const float height = b.getBottom() - b.getY();
    switch (edge)
    {
        // Each gradient runs from the edge inwards by size pixels; for bounds (0, 0, 100, 20) and
        // size 5, the top runs from y 0 to 5 and the right from x 100 to 95.
        case DrawHelpers::shadeTop:    p1 = { 0.0f, 0.0f };  p2 = { 0.0f, b.getY() + size }; return true;
        case DrawHelpers::shadeLeft:   p1 = { 0.0f, 0.0f };  p2 = { b.getX() + size, 0.0f }; return true;
        case DrawHelpers::shadeRight:  p1 = { width, 0.0f }; p2 = { width - size, 0.0f };    return true;
        case DrawHelpers::shadeBottom: p1 = { 0.0f, height }; p2 = { 0.0f, height - size };  return true;
        default: return false;
    }
}

void fillGradient (juce::Graphics& g, const juce::Path& path, juce::Colour from, juce::Colour to,
                   juce::Point<float> p1, juce::Point<float> p2)
{
    // A linear gradient keeps its end colour past p2, so filling the whole path colours only a
    // band between p1 and p2.
    g.setGradientFill (juce::ColourGradient (from, p1, to, p2, false));
    g.fillPath (path);
}
} // namespace

DrawHelpers::Configuration::Configuration()
{
    // The enabled fill is fully transparent, so only the shadings and the outline are visible over
    // whatever lies behind the box.
    enabled.fill = juce::Colour (0x00000000u);
    enabled.topShade = juce::Colour (darkShade).withAlpha ((juce::uint8) 0xcc);
    enabled.sideShade = juce::Colour (darkShade).withAlpha ((juce::uint8) 0x33);
    enabled.outline = juce::Colour (0xff666666u);
    enabled.outlineHighlighted = juce::Colour (0xffa5a5a5u);
    enabled.outlineOn = juce::Colour (0xfff1f1f1u);
    enabled.cornerRadius = 4.0f;
    enabled.shadeSize = 5.0f;
    enabled.outlineThickness = 1.0f;

    // The disabled style is fully transparent with square corners, so a disabled box draws nothing
    // visible.
    disabled.fill = disabled.topShade = disabled.sideShade = juce::Colour (0x00000000u);
    disabled.outline = disabled.outlineHighlighted = disabled.outlineOn = juce::Colour (0x00000000u);
    disabled.cornerRadius = 0.0f;
    disabled.shadeSize = 0.0f;
    disabled.outlineThickness = 1.0f;
}

DrawHelpers::ScopedConfiguration::ScopedConfiguration (DrawHelpers& h) : helpers (h)
{
    helpers.pushConfiguration();
}

DrawHelpers::ScopedConfiguration::~ScopedConfiguration()
{
    helpers.popConfiguration();
}

DrawHelpers::Configuration& DrawHelpers::ScopedConfiguration::getConfiguration()
{
    return helpers.getConfiguration();
}

DrawHelpers::DrawHelpers (const Configuration& configuration)
{
    // The stack always begins with one entry, so back() is valid from construction on.
    stack.push_back (configuration);
}

void DrawHelpers::pushConfiguration()
{
    // The new top is a copy of the current one, so edits begin from the current values and vanish
    // at the next pop.
    stack.push_back (stack.back());
}

void DrawHelpers::popConfiguration()
{
    // The bottom entry is never popped, so getConfiguration and style always have a top to read,
    // even after unbalanced pops.
    if (stack.size() > 1)
        stack.pop_back();
}

DrawHelpers::Configuration& DrawHelpers::getConfiguration() { return stack.back(); }
const DrawHelpers::Configuration& DrawHelpers::getConfiguration() const { return stack.back(); }

const DrawHelpers::Configuration::StateStyle& DrawHelpers::style (bool enabled) const
{
    return enabled ? stack.back().enabled : stack.back().disabled;
}

DrawHelpers::Configuration::StateStyle DrawHelpers::getStateStyle (bool enabled) const
{
    return style (enabled);
}

juce::Colour DrawHelpers::getOutlineColour (bool on, bool highlighted, bool enabled) const
{
    const auto& s = style (enabled);
    return on ? s.outlineOn : (highlighted ? s.outlineHighlighted : s.outline);
}

juce::Path DrawHelpers::createBoxPath (juce::Rectangle<float> area, int edges, bool enabled) const
{
    const bool left = (edges & connectedLeft) != 0, right = (edges & connectedRight) != 0;
    const bool top = (edges & connectedTop) != 0, bottom = (edges & connectedBottom) != 0;
    // A corner is rounded only when neither of its two edges is connected; for example,
    // connectedRight alone leaves both left corners rounded and both right corners square.
    return createBoxPath (area, ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom), enabled);
}

juce::Path DrawHelpers::createBoxPath (juce::Rectangle<float> area, bool curveTopLeft, bool curveTopRight,
                                       bool curveBottomLeft, bool curveBottomRight, bool enabled) const
{
    const float r = style (enabled).cornerRadius;
    juce::Path p;
    p.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), r, r,
                           curveTopLeft, curveTopRight, curveBottomLeft, curveBottomRight);
    // Non-zero winding makes the filled interior of the path independent of its contour's
    // direction.
    p.setUsingNonZeroWinding (true);
    return p;
}

void DrawHelpers::drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted,
                           bool enabled, int edges) const
{
    // The shadings are laid over the fill, and the outline is drawn last so that it sits on top of
    // them; there is no bottom shading.
    const auto path = createBoxPath (area, edges, enabled);
    fillPath (g, path, enabled);
    if ((edges & connectedTop) == 0)
        drawEdgeShading (g, path, shadeTop, enabled);
    if ((edges & connectedLeft) == 0)
        drawEdgeShading (g, path, shadeLeft, enabled);
    if ((edges & connectedRight) == 0)
        drawEdgeShading (g, path, shadeRight, enabled);
    drawOutline (g, path, on, highlighted, enabled);
}

void DrawHelpers::drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted,
                           int edges) const
{
    drawBox (g, area, on, highlighted, true, edges);
}

void DrawHelpers::drawOutline (juce::Graphics& g, juce::Path path, bool on, bool highlighted, bool enabled) const
{
    // The path is taken by value, so shrinking it leaves the caller's path unchanged; a path that
    // is flat in either direction is not stroked.
    if (! shrinkForStroke (path))
        return;
    g.setColour (getOutlineColour (on, highlighted, enabled));
    g.strokePath (path, juce::PathStrokeType (style (enabled).outlineThickness,
                                              juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void DrawHelpers::drawEdgeShading (juce::Graphics& g, const juce::Path& path, int edge, bool enabled) const
{
    const auto& s = style (enabled);
    if (edge == shadeBottom) // never used by the box look; not a shading of this painter
        return;
    juce::Point<float> p1, p2;
    if (! edgeGradientPoints (path.getBounds(), edge, s.shadeSize, p1, p2))
        return;
    // The top edge fades from topShade and the sides fade from sideShade, each to transparent.
    const auto start = edge == shadeTop ? s.topShade : s.sideShade;
    fillGradient (g, path, start, juce::Colours::transparentBlack, p1, p2);
}

void DrawHelpers::drawEdgeShadings (juce::Graphics& g, const juce::Path& path, bool enabled) const
{
    // Unlike drawBox, this draws all three shadings without regard to connected edges.
    drawEdgeShading (g, path, shadeTop, enabled);
    drawEdgeShading (g, path, shadeLeft, enabled);
    drawEdgeShading (g, path, shadeRight, enabled);
}

void DrawHelpers::fillPath (juce::Graphics& g, const juce::Path& path, bool enabled) const
{
    g.setColour (style (enabled).fill);
    g.fillPath (path);
}

void DrawHelpers::fillButtonShape (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius,
                                   float outlineThickness, const juce::FillType& fill,
                                   const juce::FillType& outlineFill, float shadowSize,
                                   juce::Colour shadowColour)
{
    // An empty or negative size draws nothing at all, not even the shadow.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    const auto path = createRoundedRectanglePath (bounds, cornerRadius);
    if (! fill.isInvisible())
    {
        g.setFillType (fill);
        g.fillPath (path);
    }

    if (shadowSize > 0.0f && shadowColour.getAlpha() != 0)
    {
        // The side shadows start at half the top shadow's alpha, rounded and capped at 255; for
        // example, an alpha of 200 gives 100.
        const auto halfAlpha = (juce::uint8) juce::jmin (255, juce::roundToInt (shadowColour.getAlpha() * 0.5f));
        const auto half = shadowColour.withAlpha (halfAlpha);
        const auto b = path.getBounds();
        const float width = b.getRight() - b.getX();
        fillGradient (g, path, shadowColour, shadowColour.withAlpha ((juce::uint8) 0), { 0.0f, 0.0f },
                      { 0.0f, b.getY() + shadowSize });
        fillGradient (g, path, half, half.withAlpha ((juce::uint8) 0), { 0.0f, 0.0f }, { b.getX() + shadowSize, 0.0f });
        fillGradient (g, path, half, half.withAlpha ((juce::uint8) 0), { width, 0.0f }, { width - shadowSize, 0.0f });
    }

    // The outline is skipped when its fill equals the body fill, or when its thickness is 0 or
    // less.
    if (outlineThickness > 0.0f && outlineFill != fill)
        strokeInsideBounds (g, path, outlineFill, outlineThickness);
}

void DrawHelpers::strokeInsideBounds (juce::Graphics& g, juce::Path path, const juce::FillType& fill, float thickness)
{
    if (! shrinkForStroke (path))
        return;
    g.setFillType (fill);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void DrawHelpers::fillEdgeGradient (juce::Graphics& g, const juce::Path& path, int edge, float size, juce::Colour colour)
{
    juce::Point<float> p1, p2;
    if (! edgeGradientPoints (path.getBounds(), edge, size, p1, p2))
        return;
    fillGradient (g, path, colour, colour.withAlpha ((juce::uint8) 0), p1, p2);
}

juce::Path DrawHelpers::createTextPath (const juce::String& text, juce::Font font,
                                        juce::Rectangle<float> area, int justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    path.setUsingNonZeroWinding (true);

    // Empty text or a flat area gives an empty path.
    if (path.isEmpty() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return {};

    auto b = path.getBounds();
    // The text is only ever shrunk, never enlarged: text bounds of 200 x 20 in a 100 x 40 area
    // give ratio max (0.5, 2) = 2, which scales the text to 100 x 10.
    const float ratio = juce::jmax (b.getHeight() / area.getHeight(), b.getWidth() / area.getWidth());
    if (ratio > 1.0f)
    {
        path.applyTransform (juce::AffineTransform::scale (1.0f / ratio));
        b = path.getBounds();
    }

    float dx, dy;
    // Right takes precedence over left and bottom over top; with neither flag of a pair set, the
    // text is centred on that axis.
    if ((justification & juce::Justification::right) != 0)
        dx = area.getRight() - b.getRight();
    else if ((justification & juce::Justification::left) != 0)
        dx = area.getX() - b.getX();
    else
        dx = area.getCentreX() - b.getCentreX();

    if ((justification & juce::Justification::bottom) != 0)
        dy = area.getBottom() - b.getBottom();
    else if ((justification & juce::Justification::top) != 0)
        dy = area.getY() - b.getY();
    else
        dy = area.getCentreY() - b.getCentreY();

    path.applyTransform (juce::AffineTransform::translation (dx, dy));
    return path;
}

juce::Path DrawHelpers::createRoundedRectanglePath (juce::Rectangle<float> area, float cornerRadius)
{
    juce::Path p;
    p.addRoundedRectangle (area, cornerRadius);
    return p;
}

juce::Rectangle<int> DrawHelpers::getCentredImageArea (const juce::Image& image, juce::Rectangle<int> area)
{
    // An invalid image starts from the zero rectangle, which the loop below accepts at once.
    juce::Rectangle<int> r = image.isValid() ? image.getBounds() : juce::Rectangle<int>();
    const auto fits = [&area] (const juce::Rectangle<int>& x)
    {
        return x.getX() >= 0 && x.getY() >= 0 && x.getRight() <= area.getWidth() && x.getBottom() <= area.getHeight();
    };
    // The position and size are halved with integer division until the image fits within the
    // area's width and height; for example, 64 x 64 in a 40 x 40 area becomes 32 x 32, and a 1 x 1
    // image that does not fit halves to 0 x 0, which ends the loop.
    while (! fits (r) && ! (r.getWidth() == 0 && r.getHeight() == 0 && r.getX() == 0 && r.getY() == 0))
        r = { r.getX() / 2, r.getY() / 2, r.getWidth() / 2, r.getHeight() / 2 };

    // The result is centred on the area: 32 x 32 in a 40 x 40 area at (0, 0) lands at (4, 4).
    return { area.getX() + area.getWidth() / 2 - r.getWidth() / 2,
             area.getY() + area.getHeight() / 2 - r.getHeight() / 2,
             r.getWidth(), r.getHeight() };
}

void DrawHelpers::drawImageCentred (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
{
    if (! image.isValid())
        return;
    const auto r = getCentredImageArea (image, area);
    if (r.isEmpty())
        return;
    // The image may be drawn smaller than its own size, so high-quality resampling is set first;
    // the final true fills the alpha channel with the current colour.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageWithin (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::centred, true);
}

void DrawHelpers::drawImageWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area,
                                   juce::RectanglePlacement placement)
{
    if (! image.isValid())
        return;
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), placement, true);
}

void DrawHelpers::drawTriangle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                                float scale, float height, bool pointDown)
{
    g.setColour (colour);
    juce::Path p;
    // A triangle of width 1 and the given height, pointing up, that is mirrored vertically when it
    // should point down.
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (0.0f, height);
    p.lineTo (1.0f, height);
    p.closeSubPath();
    if (pointDown)
        p.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));

    if (p.getBounds().isEmpty() || area.isEmpty())
        return;
    // The triangle is fitted into the area with its proportions kept and centred, then scaled
    // about its own centre, so a scale below 1 leaves a margin.
    p.applyTransform (p.getTransformToScaleToFit (area, true, juce::Justification::centred));
    const auto c = p.getBounds().getCentre();
    p.applyTransform (juce::AffineTransform::scale (scale, scale, c.x, c.y));
    g.fillPath (p);
}

juce::Colour findFirstSpecifiedColour (juce::Component::SafePointer<juce::Component> component,
                                       const juce::Array<int>& colourIds, juce::Colour fallback)
{
    auto* c = component.getComponent();
    // When the component is gone, only the default look-and-feel is asked.
    auto& lookAndFeel = c != nullptr ? c->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    // The ids are tried in order, and for each id the component comes before its look-and-feel, so
    // an earlier id found on the look-and-feel wins over a later id set on the component.
    for (const int id : colourIds)
    {
        if (c != nullptr && c->isColourSpecified (id))
            return c->findColour (id, false);
        if (lookAndFeel.isColourSpecified (id))
            return lookAndFeel.findColour (id);
    }
    return fallback;
}
} // namespace vantrel
