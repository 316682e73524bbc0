/*
 * Exercises BasicArranger, which places a Section's children along a main axis and sizes each one
 * between its minimum and maximum. A table-driven test builds a frame through arrangeFrame, gives
 * it a main size, and compares each child's position and size along that axis. Further tests check
 * cross-axis placement by justification, the combined minimum size, content bounds, and how the
 * spacer limits are stored. Layout runs when setBounds is called on the parent, and the arranger
 * comes either from setArranger or from setHorizontalArrangement.
 */
#include "uikit/layout/BasicArranger.h"
#include "uikit/layout/Section.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel::Layout;

namespace
{
// One child's limits along the main axis. A negative relativeMain means no relative size is set,
// and the default maximum is unlimitedSize.
struct ChildSpec
{
    int minMain = 0;
    int maxMain = unlimitedSize;
    float relativeMain = -1.0f;
    Visibility visibility = Visibility::visible;
};

struct ArrangeCase
{
    const char* name;
    int orientation;
    BasicArranger::SpacerSize spacer;
    int placement;
    int contentMain;
    std::vector<ChildSpec> children;
    std::vector<int> expectedPos;  // along the main axis
    std::vector<int> expectedSize; // along the main axis
};

// Lays out a frame of the given main size (cross size 40) and returns each
// child's position and size along the main axis.
void arrangeFrame (const ArrangeCase& c, std::vector<int>& pos, std::vector<int>& size, Section& frame)
{
    // The arranger is handed over as a raw pointer from new, and the test never deletes it.
    frame.setArranger (new BasicArranger (c.orientation, c.spacer, c.placement));
    for (auto& childCase : c.children)
    {
        auto* child = frame.addSection ("child");
        // The orientation decides which setters receive the main-axis limits, so one table covers
        // both rows and columns.
        if (c.orientation == BasicArranger::horizontal)
        {
            child->setMinWidth (childCase.minMain).setMaxWidth (childCase.maxMain);
            if (childCase.relativeMain >= 0.0f)
                child->setRelativeWidth (childCase.relativeMain);
        }
        else
        {
            child->setMinHeight (childCase.minMain).setMaxHeight (childCase.maxMain);
            if (childCase.relativeMain >= 0.0f)
                child->setRelativeHeight (childCase.relativeMain);
        }
        child->setVisibility (childCase.visibility);
    }

    const bool horizontal = c.orientation == BasicArranger::horizontal;
    // Setting the frame's bounds triggers the arrangement. The cross size is fixed at 40, so only
    // the main axis differs between cases.
    frame.setBounds (horizontal ? juce::Rectangle<int> (0, 0, c.contentMain, 40)
                                : juce::Rectangle<int> (0, 0, 40, c.contentMain));
    for (auto* child : frame.getChildren())
    {
        const auto b = child->getBounds();
        pos.push_back (horizontal ? b.getX() : b.getY());
        size.push_back (horizontal ? b.getWidth() : b.getHeight());
    }
}
} // namespace

TEST (BasicArranger, DistributesFreeSpaceAsInTheWorkedExamples)
{
    const int H = BasicArranger::horizontal, V = BasicArranger::vertical;
    const BasicArranger::SpacerSize noSpacer { 0, 0 };
    // Traces: 25 pixels with two minima of 10 leave 5 spare pixels, handed out one at a time
    // starting at the second child, giving 12 and 13. With 80 pixels and minima 30, 10 and 10, the
    // two small children grow to 25 each while the larger one stays at 30. A relative width of 0.8
    // in 100 gives 80, and the remaining 20 splits into spacers of 10 before and after.
    const ArrangeCase cases[] = {
        { "round robin starts at the second child", H, noSpacer, 0, 25,
          { { 10 }, { 10 } }, { 0, 12 }, { 12, 13 } },
        { "largest minimum waits for the others", H, noSpacer, 0, 80,
          { { 30 }, { 10 }, { 10 } }, { 0, 30, 55 }, { 30, 25, 25 } },
        { "maxima leave the rest empty at the end", H, noSpacer, 0, 100,
          { { 20, 20 }, { 0, 30 } }, { 0, 20 }, { 20, 30 } },
        { "content narrower than the minima", H, noSpacer, 0, 40,
          { { 30 }, { 30 } }, { 0, 30 }, { 30, 30 } },
        { "spacers before and after centre a relative child", H, { 0, unlimitedSize }, BasicArranger::beforeAndAfter, 100,
          { { 0, unlimitedSize, 0.8f } }, { 10 }, { 80 } },
        { "relative width of one half", H, noSpacer, 0, 200,
          { { 0, unlimitedSize, 0.5f }, { 0, 0 } }, { 0, 100 }, { 100, 0 } },
        { "fixed spacers between children", V, { 5, 5 }, BasicArranger::inBetween, 100,
          { { 20, 20 }, { 20, 20 }, { 20, 20 } }, { 0, 25, 50 }, { 20, 20, 20 } },
        { "a collapsed middle child takes no space and no spacer", V, { 5, 5 }, BasicArranger::inBetween, 100,
          { { 20, 20 }, { 20, 20, -1.0f, Visibility::collapsed }, { 20, 20 } }, { 0, 20, 25 }, { 20, 0, 20 } },
    };

    // In the last case the collapsed child gets size 0 at position 20 and drops its spacer, so the
    // third child starts at 25 rather than 50.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Section frame ("frame");
        std::vector<int> pos, size;
        arrangeFrame (c, pos, size, frame);
        EXPECT_EQ (pos, c.expectedPos);
        EXPECT_EQ (size, c.expectedSize);
    }
}

// A relative width of 0.5 in 200 gives 100, which is inside 10..300. Afterwards the constraints
// still hold the absolute limits 10 and 300, so arranging does not leave the relative result in
// them.
TEST (BasicArranger, RestoresAbsoluteLimitsAfterArranging)
{
    Section frame ("frame");
    frame.setHorizontalArrangement();
    auto* child = frame.addSection ("half");
    child->setMinWidth (10).setMaxWidth (300).setRelativeWidth (0.5f);
    frame.setBounds ({ 0, 0, 200, 30 });

    EXPECT_EQ (child->getBounds().getWidth(), 100);
    EXPECT_EQ (child->getConstraints().minWidth, 10);
    EXPECT_EQ (child->getConstraints().maxWidth, 300);
}

TEST (BasicArranger, PlacesItemsOnTheCrossAxisByTheirJustification)
{
    // Expected top edge of a 10-high item in a 100 by 50 row, and left edge of a 10-wide item in a
    // column. Centred gives (50 - 10) / 2 = 20 and (100 - 10) / 2 = 45; bottom-right gives 40 and
    // 90.
    struct Case { juce::Justification justification; int horizontalLineY; int verticalLineX; };
    const Case cases[] = {
        { juce::Justification::topLeft, 0, 0 },
        { juce::Justification::centred, 20, 45 },
        { juce::Justification::bottomRight, 40, 90 },
        { juce::Justification::centredTop, 0, 45 },   // main-axis bits move nothing
    };

    for (const auto& c : cases)
    {
        Section row ("row");
        row.setHorizontalArrangement();
        auto* inRow = row.addSection ("item");
        inRow->setMaxHeight (10).setWidth (20);
        inRow->setJustification (c.justification);
        row.setBounds ({ 0, 0, 100, 50 });
        EXPECT_EQ (inRow->getBounds(), juce::Rectangle<int> (0, c.horizontalLineY, 20, 10));

        // No arrangement is set on the column, and the expected bounds stack the item from y 0
        // with height 20, so a new Section arranges vertically.
        Section column ("column");
        auto* inColumn = column.addSection ("item");
        inColumn->setMaxWidth (10);
        inColumn->setHeight (20);
        inColumn->setJustification (c.justification);
        column.setBounds ({ 0, 0, 100, 50 });
        EXPECT_EQ (inColumn->getBounds(), juce::Rectangle<int> (c.verticalLineX, 0, 10, 20));
    }
}

TEST (BasicArranger, MinimumSizeSumsTheMainAxisAndTakesTheLargestCrossLimits)
{
    BasicArranger arranger (BasicArranger::horizontal, { 4, 6 }, BasicArranger::inBetween);
    Section a ("a"), b ("b");
    a.setMinSize (10, 5).setMaxSize (20, 8);
    b.setMinSize (15, 7).setMaxSize (unlimitedSize, 9);

    // With a spacer of {4, 6} between two items, the minimum width is 10 + 4 + 15 = 29, so the
    // spacer minimum counts once. b's unlimited maximum makes the total unlimited. The cross axis
    // takes the larger minimum, 7, and the larger maximum, 9.
    const auto m = arranger.getMinimumSize ({ &a, &b });
    EXPECT_EQ (m.minWidth, 10 + 4 + 15);
    EXPECT_EQ (m.maxWidth, unlimitedSize);
    EXPECT_EQ (m.minHeight, 7);
    EXPECT_EQ (m.maxHeight, 9);
}

TEST (BasicArranger, ContentBoundsLineItemsUpAndSkipCollapsedOnes)
{
    Section frame ("frame");
    frame.setHorizontalArrangement();
    auto* a = frame.addSection ("a");
    auto* b = frame.addSection ("b");
    auto* c = frame.addSection ("c");
    a->setBounds ({ 0, 0, 30, 10 });
    b->setBounds ({ 0, 0, 50, 50 });
    c->setBounds ({ 0, 0, 20, 25 });
    c->setVisibility (Visibility::collapsed);

    auto* arranger = frame.getArranger();
    // a (30 wide) and b (50 wide) sit side by side for a width of 80, with the height of the
    // taller b. The collapsed c adds nothing even though its bounds are set.
    EXPECT_EQ (arranger->getContentBounds (frame.getChildren()), juce::Rectangle<int> (0, 0, 80, 50));
}

TEST (BasicArranger, SpacerSizeMaximumIsNeverBelowTheMinimum)
{
    // A maximum of 2, below the minimum of 4, is stored as 4.
    BasicArranger arranger (BasicArranger::vertical, { 4, 2 }, BasicArranger::none);
    EXPECT_EQ (arranger.getChildSpacerSize().minimum, 4);
    EXPECT_EQ (arranger.getChildSpacerSize().maximum, 4);
}
