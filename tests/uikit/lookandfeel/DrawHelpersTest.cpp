/*
 * Tests DrawHelpers by drawing into cleared 40 × 20 ARGB images and checking single pixels, either
 * exactly or within a small tolerance at anti-aliased corners. A box gets rounded corners, top and
 * side shadings and an outline coloured by its on, highlight and enabled state. Each connected
 * edge squares its corners and drops its shading. The configuration is a stack that scoped objects
 * push and pop, and copies of DrawHelpers are independent. Further cases check text paths, centred
 * mask images, triangles, button shapes and the search for the first colour id that is set.
 */
#include "uikit/lookandfeel/DrawHelpers.h"

#include <gtest/gtest.h>

using vantrel::DrawHelpers;

namespace
{
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

// Colour channels within a few steps (anti-aliased corners of the stroke).
testing::AssertionResult nearColour (const juce::Image& image, int x, int y, juce::uint32 expected)
{
    // Each channel, alpha included, may differ by up to 4. Returning an AssertionResult lets a
    // failure print both colours.
    const auto c = image.getPixelAt (x, y);
    const juce::Colour e (expected);
    const bool close = std::abs (c.getAlpha() - e.getAlpha()) <= 4 && std::abs (c.getRed() - e.getRed()) <= 4
                       && std::abs (c.getGreen() - e.getGreen()) <= 4 && std::abs (c.getBlue() - e.getBlue()) <= 4;
    if (close)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.toString() << ", expected "
                                       << e.toString();
}

bool anyPixelDrawn (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// The box covers the whole 40 × 20 image. edges is a bit mask of connected edges, with 0 meaning
// all edges are free.
juce::Image drawBoxImage (DrawHelpers& helpers, bool on, bool highlighted, bool enabled, int edges)
{
    auto image = blank (40, 20);
    juce::Graphics g (image);
    helpers.drawBox (g, { 0.0f, 0.0f, 40.0f, 20.0f }, on, highlighted, enabled, edges);
    return image;
}
} // namespace

TEST (DrawHelpers, BoxWithFreeEdgesHasRoundedCornersShadingsAndOutline)
{
    DrawHelpers helpers;
    const auto image = drawBoxImage (helpers, false, false, true, 0);

    EXPECT_EQ (argb (image, 20, 0), 0xff666666u) << "outline row";
    EXPECT_EQ (argb (image, 0, 10), 0xff666666u) << "left outline column";
    EXPECT_EQ (argb (image, 20, 19), 0xff666666u) << "bottom outline row";
    EXPECT_EQ (alphaAt (image, 0, 0), 0) << "rounded corner";
    EXPECT_EQ (alphaAt (image, 39, 19), 0) << "rounded corner";
    // The default fill leaves the inside transparent, so only the outline and shadings show.
    EXPECT_EQ (alphaAt (image, 20, 12), 0) << "transparent centre";

    // Top shading starts near 0xcc and fades out within 5 pixels.
    EXPECT_GT (alphaAt (image, 20, 1), alphaAt (image, 20, 3));
    EXPECT_GT (alphaAt (image, 20, 3), 0);
    EXPECT_EQ (alphaAt (image, 20, 6), 0);
    EXPECT_NEAR (image.getPixelAt (20, 1).getRed(), 0x17, 2);

    // Side shadings: weaker (0x33 start), on both sides, gone after 5 pixels.
    EXPECT_GT (alphaAt (image, 1, 12), 0);
    EXPECT_LT (alphaAt (image, 1, 12), 0x33 + 1);
    EXPECT_GT (alphaAt (image, 38, 12), 0);
    EXPECT_EQ (alphaAt (image, 6, 12), 0);
    EXPECT_EQ (alphaAt (image, 33, 12), 0);
}

TEST (DrawHelpers, ConnectedEdgesSquareTheirCornersAndDropTheirShading)
{
    DrawHelpers helpers;
    const auto right = drawBoxImage (helpers, false, false, true, DrawHelpers::connectedRight);
    EXPECT_TRUE (nearColour (right, 39, 0, 0xff666666u)) << "square top-right corner";
    EXPECT_TRUE (nearColour (right, 39, 19, 0xff666666u)) << "square bottom-right corner";
    EXPECT_EQ (alphaAt (right, 0, 0), 0) << "top-left stays rounded";
    EXPECT_EQ (alphaAt (right, 38, 12), 0) << "no right shading";
    EXPECT_GT (alphaAt (right, 1, 12), 0) << "left shading kept";

    // With 15, all four corners are square and neither top nor side shading is drawn.
    const auto all = drawBoxImage (helpers, false, false, true, 15);
    for (auto corner : { juce::Point<int> (0, 0), { 39, 0 }, { 0, 19 }, { 39, 19 } })
        EXPECT_TRUE (nearColour (all, corner.x, corner.y, 0xff666666u));
    EXPECT_EQ (alphaAt (all, 20, 2), 0) << "no top shading";
    EXPECT_EQ (alphaAt (all, 1, 12), 0) << "no side shading";
}

TEST (DrawHelpers, OutlineColourFollowsStateAndDisabledDefaultIsInvisible)
{
    DrawHelpers helpers;
    struct Case { bool on, highlighted; juce::uint32 expected; };
    // On wins over highlighted: both "on" cases give the same outline.
    for (auto c : { Case { false, false, 0xff666666u }, Case { false, true, 0xffa5a5a5u },
                    Case { true, false, 0xfff1f1f1u }, Case { true, true, 0xfff1f1f1u } })
    {
        EXPECT_EQ (helpers.getOutlineColour (c.on, c.highlighted, true).getARGB(), c.expected);
        EXPECT_EQ (argb (drawBoxImage (helpers, c.on, c.highlighted, true, 0), 20, 0), c.expected);
    }

    // With the default configuration, a disabled box draws nothing at all, whatever its state.
    EXPECT_FALSE (anyPixelDrawn (drawBoxImage (helpers, true, true, false, 0)));
}

TEST (DrawHelpers, ConfigurationStackKeepsOneElementAndScopesChanges)
{
    DrawHelpers helpers;
    const auto defaultFill = helpers.getConfiguration().enabled.fill;
    {
        // The scope pushes a second configuration. Changes made through it are what helpers draws
        // with until the scope ends and the stack returns to one element.
        DrawHelpers::ScopedConfiguration scope (helpers);
        scope.getConfiguration().enabled.fill = juce::Colours::red;
        EXPECT_EQ (helpers.getStackSize(), 2);
        EXPECT_EQ (helpers.getStateStyle (true).fill, juce::Colours::red);

        auto image = drawBoxImage (helpers, false, false, true, 0);
        EXPECT_EQ (argb (image, 20, 12), juce::Colours::red.getARGB()) << "fill of the scoped configuration";
    }
    EXPECT_EQ (helpers.getStackSize(), 1);
    EXPECT_EQ (helpers.getConfiguration().enabled.fill, defaultFill);

    // Popping with one element left does nothing, so there is always a configuration to read.
    helpers.popConfiguration();
    EXPECT_EQ (helpers.getStackSize(), 1) << "the last configuration is never popped";

    // Copies are independent.
    DrawHelpers copy (helpers);
    copy.getConfiguration().enabled.outline = juce::Colours::blue;
    EXPECT_EQ (helpers.getConfiguration().enabled.outline.getARGB(), 0xff666666u);
}

TEST (DrawHelpers, TextPathIsScaledToFitAndPlacedByJustification)
{
    const juce::Font font (20.0f);
    // A 10000 × 10000 area is large enough that the path keeps its natural size. The flag 9 puts
    // it at the area's top-left.
    const auto natural = DrawHelpers::createTextPath ("Wide text", font, { 0, 0, 10000, 10000 }, 9).getBounds();
    ASSERT_GT (natural.getWidth(), 0.0f);

    // An area half as wide as the text (and tall enough): scaled by one half.
    const juce::Rectangle<float> area (10.0f, 20.0f, natural.getWidth() * 0.5f, natural.getHeight() * 4.0f);
    struct Case { int flags; float expectedX, expectedY; };
    // The area is half the path's width and four times its height, so width is the limit: the path
    // is scaled by one half in both directions.
    const float w = natural.getWidth() * 0.5f, h = natural.getHeight() * 0.5f;
    // The flags are juce::Justification bits. With left and right both set (1 | 2), the path goes
    // to the right edge, and with no vertical bit it is centred vertically. 9 is left with top,
    // and 16 is bottom, centred horizontally. 0 centres both ways.
    for (auto c : { Case { 1 | 2, area.getRight() - w, area.getCentreY() - h * 0.5f },
                    Case { 9, area.getX(), area.getY() },
                    Case { 16, area.getCentreX() - w * 0.5f, area.getBottom() - h },
                    Case { 0, area.getCentreX() - w * 0.5f, area.getCentreY() - h * 0.5f } })
    {
        const auto b = DrawHelpers::createTextPath ("Wide text", font, area, c.flags).getBounds();
        EXPECT_NEAR (b.getWidth(), w, 0.05f) << c.flags;
        EXPECT_NEAR (b.getHeight(), h, 0.05f) << c.flags;
        EXPECT_NEAR (b.getX(), c.expectedX, 0.05f) << c.flags;
        EXPECT_NEAR (b.getY(), c.expectedY, 0.05f) << c.flags;
    }

    // A path that already fits keeps its size.
    const auto fits = DrawHelpers::createTextPath ("Wide text", font, { 0, 0, 1000, 1000 }, 0).getBounds();
    EXPECT_NEAR (fits.getWidth(), natural.getWidth(), 0.01f);
}

TEST (DrawHelpers, CentredImageIsHalvedUntilItFitsAndDrawnAsMask)
{
    const juce::Image image (juce::Image::ARGB, 48, 48, true);
    // A 48-pixel image is halved to 24 and then to 12 to fit in 20, then centred: (20 − 12) / 2 =
    // 4. In the 100 × 60 area at (5, 5), it fits unscaled at 5 + 26 = 31 and 5 + 6 = 11. A null
    // image gives an empty rectangle at the area's centre, and an empty area gives width 0.
    EXPECT_EQ (DrawHelpers::getCentredImageArea (image, { 0, 0, 20, 20 }), juce::Rectangle<int> (4, 4, 12, 12));
    EXPECT_EQ (DrawHelpers::getCentredImageArea (image, { 5, 5, 100, 60 }), juce::Rectangle<int> (31, 11, 48, 48));
    EXPECT_EQ (DrawHelpers::getCentredImageArea (juce::Image(), { 0, 0, 20, 20 }), juce::Rectangle<int> (10, 10, 0, 0));
    EXPECT_EQ (DrawHelpers::getCentredImageArea (image, { 0, 0, 0, 0 }).getWidth(), 0);

    juce::Image mask (juce::Image::ARGB, 48, 48, true);
    mask.clear (mask.getBounds(), juce::Colours::white);
    auto canvas = blank (20, 20);
    {
        juce::Graphics g (canvas);
        g.setColour (juce::Colours::red);
        // The white image serves only as a mask, so the drawn pixels take the colour set on the
        // graphics context. Drawn at 12 × 12 from (4, 4), it leaves (2, 2) and (17, 17) empty.
        DrawHelpers::drawImageCentred (g, mask, { 0, 0, 20, 20 });
    }
    EXPECT_EQ (argb (canvas, 10, 10), juce::Colours::red.getARGB()) << "painted in the current colour";
    EXPECT_EQ (alphaAt (canvas, 2, 2), 0);
    EXPECT_EQ (alphaAt (canvas, 17, 17), 0);
}

TEST (DrawHelpers, TrianglePointsUpOrDown)
{
    const auto rowCoverage = [] (const juce::Image& image, int y)
    {
        int sum = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };

    for (bool down : { false, true })
    {
        auto image = blank (20, 20);
        {
            juce::Graphics g (image);
            DrawHelpers::drawTriangle (g, { 0, 0, 20, 20 }, juce::Colours::white, 1.0f, 1.0f, down);
        }
        // Rows 2 and 17 are compared by total alpha. A downward triangle is wide at the top, so it
        // puts more alpha on row 2.
        const int top = rowCoverage (image, 2), bottom = rowCoverage (image, 17);
        if (down)
            EXPECT_GT (top, bottom);
        else
            EXPECT_LT (top, bottom);
    }
}

TEST (DrawHelpers, ButtonShapeOutlineAndShadowOnlyWhenTheyDiffer)
{
    const auto edgeAndTop = [] (juce::Colour outline, juce::Colour shadow)
    {
        auto image = blank (30, 20);
        juce::Graphics g (image);
        // Edge and centre pixels are sampled: (15, 0) lies on the top outline, and (15, 10) inside
        // the fill.
        DrawHelpers::fillButtonShape (g, { 0, 0, 30, 20 }, 0.0f, 1.0f, juce::FillType (juce::Colours::red),
                                      juce::FillType (outline), 4.0f, shadow);
        return std::make_pair (image.getPixelAt (15, 0).getARGB(), image.getPixelAt (15, 10).getARGB());
    };

    const juce::uint32 red = juce::Colours::red.getARGB();
    // With the outline the same as the fill and a transparent shadow, the edge pixel is plain red.
    EXPECT_EQ (edgeAndTop (juce::Colours::red, juce::Colours::transparentBlack), std::make_pair (red, red));
    EXPECT_EQ (edgeAndTop (juce::Colours::blue, juce::Colours::transparentBlack).first, juce::Colours::blue.getARGB());
    // A black shadow changes the top edge pixel even though the outline equals the fill.
    EXPECT_NE (edgeAndTop (juce::Colours::red, juce::Colours::black).first, red) << "top shadow over the fill";

    auto empty = blank (10, 10);
    juce::Graphics g (empty);
    // A zero-width area draws nothing, even with an outline and a shadow given.
    DrawHelpers::fillButtonShape (g, { 0, 0, 0, 10 }, 2.0f, 1.0f, juce::FillType (juce::Colours::red),
                                  juce::FillType (juce::Colours::blue), 4.0f, juce::Colours::black);
    EXPECT_FALSE (anyPixelDrawn (empty));
}

TEST (DrawHelpers, FirstSpecifiedColourPrefersEarlierIdsOfLookAndFeel)
{
    constexpr int idA = 0x7000001, idB = 0x7000002, idC = 0x7000003;
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour (idA, juce::Colours::green);
    juce::Component component;
    component.setLookAndFeel (&lookAndFeel);
    component.setColour (idB, juce::Colours::blue);

    juce::Component::SafePointer<juce::Component> ptr (&component);
    // The ids are tried in order, and the first one set on either the look and feel or the
    // component wins. idA is set only on the look and feel and idB only on the component, so the
    // order of the list decides.
    EXPECT_EQ (vantrel::findFirstSpecifiedColour (ptr, { idA, idB }, juce::Colours::red), juce::Colours::green);
    EXPECT_EQ (vantrel::findFirstSpecifiedColour (ptr, { idB, idA }, juce::Colours::red), juce::Colours::blue);
    // If no listed id is set, or the pointer is null, the fallback colour is returned.
    EXPECT_EQ (vantrel::findFirstSpecifiedColour (ptr, { idC }, juce::Colours::red), juce::Colours::red);
    EXPECT_EQ (vantrel::findFirstSpecifiedColour ({}, { idB, idC }, juce::Colours::red), juce::Colours::red);
    component.setLookAndFeel (nullptr);
}
