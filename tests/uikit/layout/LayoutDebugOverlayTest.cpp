/*
 * Checks the overlay that outlines a Section tree on top of a component. describe renders a
 * section's path, bounds and constraints as text, and colourFromValues maps two values to an
 * opaque colour. The overlay paints only while its juce::Value is true and follows the target
 * component's size. The last test observes that by running the message loop.
 */
#include "uikit/layout/LayoutDebugOverlay.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace vantrel::Layout;

TEST (LayoutDebugOverlay, DescribesASectionInTwoLines)
{
    Section root ("root");
    auto* main = root.addSection ("Main");
    auto* items = main->addSection ("Items");
    items->setMinSize (12, 7);
    items->setMaxHeight (40);
    root.setBounds ({ 0, 0, 100, 80 });

    // The second line gives bounds, then minimum and maximum, with an unlimited maximum written as
    // "~". The expected text is built from the actual bounds, so it does not depend on the layout
    // result.
    const auto lines = LayoutDebugOverlay::describe (*items);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "Main/Items");
    const auto& b = items->getBounds();
    EXPECT_EQ (lines[1], juce::String (b.getX()) + ", " + juce::String (b.getY()) + ", "
                             + juce::String (b.getWidth()) + ", " + juce::String (b.getHeight())
                             + " | min 0, 0, 12, 7 | max 0, 0, ~, 40");
}

TEST (LayoutDebugOverlay, ColoursAreBrightAndSaturated)
{
    // Both inputs at 1 give full saturation and a hue below 1. Inputs 0 and 0.5 give a saturation
    // and hue near 0.5 at full brightness.
    const auto c = LayoutDebugOverlay::colourFromValues (1.0f, 1.0f);
    EXPECT_NEAR (c.getSaturation(), 1.0f, 1e-3f);
    EXPECT_LT (c.getHue(), 1.0f);
    EXPECT_EQ (c.getAlpha(), 255);
    const auto d = LayoutDebugOverlay::colourFromValues (0.0f, 0.5f);
    EXPECT_NEAR (d.getSaturation(), 0.5f, 1e-2f);
    EXPECT_NEAR (d.getHue(), 0.5f, 1e-2f);
    EXPECT_NEAR (d.getBrightness(), 1.0f, 1e-2f);
}

TEST (LayoutDebugOverlay, OutlinesSectionsOnlyWhileEnabledAndFollowsTheTarget)
{
    juce::Component target;
    target.setSize (60, 40);
    Section root ("root", &target);
    root.addSection ("a");
    auto* hiddenSection = root.addSection ("b");
    root.setBounds ({ 0, 0, 60, 40 });
    hiddenSection->setVisibility (Visibility::hidden);

    juce::Value enabled (false);
    LayoutDebugOverlay overlay (root, &target, enabled, 10);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 60, 40));

    // Counts fully opaque pixels in a fresh snapshot: none while disabled, some once outlines are
    // drawn.
    auto opaquePixels = [&overlay]
    {
        const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds());
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        return count;
    };

    EXPECT_EQ (opaquePixels(), 0);
    enabled = true;
    const int outlined = opaquePixels();
    EXPECT_GT (outlined, 0);
    // Colours stay from one paint to the next.
    const auto first = overlay.createComponentSnapshot (overlay.getLocalBounds());
    const auto again = overlay.createComponentSnapshot (overlay.getLocalBounds());
    // Comparing pixel (0, 0) across two snapshots checks that the colours stay the same between
    // paints.
    EXPECT_EQ (first.getPixelAt (0, 0), again.getPixelAt (0, 0));

    target.setSize (80, 50);
    // The resize reaches the overlay asynchronously, so pumpUntil runs the message loop until the
    // bounds become 80 by 50.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return overlay.getBounds() == juce::Rectangle<int> (0, 0, 80, 50); }))
        << overlay.getBounds().toString();
}
