/*
 * Exercises PitchMatrix end to end. Clicks on cells, keys and the Microtuning button change the
 * mapping and the selected view, and the host hears changed targets. Hover, mapping and
 * microtuning changes repaint exact sets of components. Lit-cell alpha follows the smoothed
 * chroma, and painted cells and keys have specific pixel colours. Repaints are compared through
 * RecordingPitchMatrix's sorted name lists and pixels through paintAlone. settleMessageThread lets
 * posted work arrive before each check, and TearDown settles once more so nothing posted by one
 * test lands in the next.
 */
#include "PitchMatrixFixture.h"

#include "editor/GuiConstants.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::makeMatrix;
using testsupport::MatrixParts;
using testsupport::mouseEventAt;
using testsupport::paintAlone;

namespace
{
// What the host hears of the processor's parameters.
struct HostView : juce::AudioProcessorListener
{
    // The value is normalised, so a target t is heard as t / 11.
    std::map<int, float> lastValue;   // parameter index -> last value reported
    // A later change to the same index overwrites the earlier one, so only the last value reported
    // survives.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { lastValue[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// Sorted to match takeRepainted. Duplicates are kept, so a name expected twice must be repainted
// twice.
std::vector<juce::String> names (std::initializer_list<const char*> list)
{
    std::vector<juce::String> v (list.begin(), list.end());
    std::sort (v.begin(), v.end());
    return v;
}

// The twelve cell names of column i, left unsorted because joined sorts the combined list.
std::vector<juce::String> column (int i)
{
    std::vector<juce::String> v;
    for (int n = 0; n < 12; ++n)
        v.push_back ("cell " + PitchMatrix::cellName (i, n));
    return v;
}

// Concatenates the lists and sorts the result, keeping duplicates.
std::vector<juce::String> joined (std::vector<std::vector<juce::String>> parts)
{
    std::vector<juce::String> v;
    for (auto& p : parts)
        v.insert (v.end(), p.begin(), p.end());
    std::sort (v.begin(), v.end());
    return v;
}

class PitchMatrixTest : public ::testing::Test
{
protected:
    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

// Cell mouse-downs and key mouse-ups, each row starting from the processor's
// initial mapping (the major scale onto itself: degree 1 inactive, every
// target its own degree) and SelectedView 1.
TEST_F (PitchMatrixTest, ClicksEditTheMappingAndTheHostSeesMovedTargets)
{
    struct Click { char what; int a, b; };   // 'c' cell (i, n); 'k' key (kind, degree); 'b' Microtuning button
    struct Row
    {
        const char* description;
        std::vector<Click> clicks;
        int degree;
        bool active;
        int target;
        int hostTarget;      // target the host last heard for MapPoint<degree>; -1 none
        int selectedView;
    };
    // For example, in the Microtuning button rows view 1 becomes 3 after one click, and a second
    // click leaves view 2. A hostTarget of -1 means the host heard nothing for that degree's
    // parameter, as when a deactivation keeps the target.
    const Row rows[] = {
        { "unlit cell, inactive column: activates with that target", { { 'c', 1, 3 } }, 1, true, 3, 3, 1 },
        { "lit cell: deactivates and keeps the target", { { 'c', 0, 0 } }, 0, false, 0, -1, 1 },
        { "unlit cell, active column: moves the target", { { 'c', 2, 5 } }, 2, true, 5, 5, 1 },
        { "move and move back: the host hears both", { { 'c', 2, 5 }, { 'c', 2, 2 } }, 2, true, 2, 2, 1 },
        { "input key of an active degree deactivates", { { 'k', 0, 4 } }, 4, false, 4, -1, 1 },
        { "input key twice reactivates with the same target", { { 'k', 0, 4 }, { 'k', 0, 4 } }, 4, true, 4, -1, 1 },
        { "input key of an inactive degree activates it", { { 'k', 0, 1 } }, 1, true, 1, -1, 1 },
        { "output key below the microtuning view selects it", { { 'k', 1, 5 } }, 5, true, 5, -1, 3 },
        { "output key in the microtuning view goes back", { { 'k', 1, 5 }, { 'k', 1, 0 } }, 5, true, 5, -1, 2 },
        { "output keys never touch the mapping", { { 'k', 1, 7 }, { 'k', 1, 7 }, { 'k', 1, 7 } }, 7, true, 7, -1, 3 },
        { "the Microtuning button turns the microtuning view on", { { 'b', 0, 0 } }, 0, true, 0, -1, 3 },
        { "and off again, to the advanced view", { { 'b', 0, 0 }, { 'b', 0, 0 } }, 0, true, 0, -1, 2 },
    };

    testsupport::TemporaryHome home;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        // A fresh plugin for each row keeps the rows independent. The settle then lets the
        // plugin's own construction posts land before the view is set.
        MelvanePlugin plugin;
        testsupport::settleMessageThread();
        plugin.pluginState.selectedView.setValue (1, 0);
        HostView host;
        // The listener is added before the matrix exists, so every parameter change caused by the
        // clicks is recorded.
        plugin.addListener (&host);
        {
            // Built directly rather than through makeMatrix, so the chroma repainter's timer is
            // not stopped. The inner scope destroys the matrix before the listener is removed.
            testsupport::RecordingPitchMatrix matrix (plugin.mappingManager, plugin.chromaSnapshot,
                                                      plugin.pluginState.selectedView,
                                                      plugin.pluginState.microtunings);
            // Sizing gives cells and keys real bounds, whose centres mouseEventAt uses.
            matrix.setSize (473, 420);
            for (const auto& click : row.clicks)
            {
                if (click.what == 'b')
                {
                    // Settled at once so the next click starts from the view the button selected.
                    matrix.getMicrotuningButton()->triggerClick();
                    testsupport::settleMessageThread();
                }
                else if (click.what == 'c')
                {
                    auto* cell = matrix.findCell (click.a, click.b);
                    ASSERT_NE (cell, nullptr);
                    // Cells are driven through mouseDown and keys through mouseUp, matching the
                    // handlers the matrix reacts to.
                    cell->mouseDown (mouseEventAt (*cell));
                }
                else
                {
                    auto* key = matrix.findKey (click.a, click.b);
                    ASSERT_NE (key, nullptr);
                    key->mouseUp (mouseEventAt (*key));
                }
            }
            // Lets posted mapping, parameter and view updates land before anything is checked.
            testsupport::settleMessageThread();

            const auto mapping = plugin.mappingManager.getMapping();
            EXPECT_EQ (mapping.isActive (row.degree), row.active);
            EXPECT_EQ (mapping.getTarget (row.degree), row.target);
            EXPECT_EQ (plugin.pluginState.selectedView.getValue(), row.selectedView);
            // The button's toggle state follows the view and is on only for view 3.
            EXPECT_EQ (matrix.getMicrotuningButton()->getToggleState(), row.selectedView == 3);

            // The degree's MapPoint parameter must carry the same target as the mapping.
            auto* parameter = plugin.getMapPointParameters()[row.degree];
            EXPECT_EQ (parameter->getTarget(), row.target);
            const auto heard = host.lastValue.find (parameter->getParameterIndex());
            if (row.hostTarget < 0)
                EXPECT_TRUE (heard == host.lastValue.end());
            else
            {
                ASSERT_TRUE (heard != host.lastValue.end());
                // For example, a host target of 3 is expected as 3 / 11 ≈ 0.2727.
                EXPECT_FLOAT_EQ (heard->second, (float) row.hostTarget / 11.0f);
            }
        }
        // Removed before the plugin goes out of scope at the end of the iteration.
        plugin.removeListener (&host);
    }
}

TEST_F (PitchMatrixTest, HoverAndMappingChangesRepaintExactlyTheAffectedCellsAndKeys)
{
    MatrixParts parts;
    auto matrix = makeMatrix (parts);

    // Hover: within a column two cells, across columns both columns and keys.
    matrix->setHoveredCell (3, 5);
    // Entering column 3 repaints all twelve of its cells plus its input key 0|3.
    EXPECT_EQ (matrix->takeRepainted(), joined ({ column (3), { "key 0|3" } }));
    matrix->setHoveredCell (3, 7);
    // Moving within a column repaints only the cell left and the cell entered.
    EXPECT_EQ (matrix->takeRepainted(), names ({ "cell 3|5", "cell 3|7" }));
    matrix->setHoveredCell (4, 7);
    EXPECT_EQ (matrix->takeRepainted(), joined ({ column (3), column (4), { "key 0|3", "key 0|4" } }));
    // Leaving the cell clears the hover to (-1, -1) and repaints the column and the input key it
    // left.
    matrix->findCell (4, 7)->mouseExit (mouseEventAt (*matrix->findCell (4, 7)));
    EXPECT_EQ (matrix->getHoveredCell(), (std::pair<int, int> (-1, -1)));
    EXPECT_EQ (matrix->takeRepainted(), joined ({ column (4), { "key 0|4" } }));

    // A click that moves a target: the click's own two posts, then the
    // change's cells and keys.
    matrix->cellClicked (2, 5);
    // Under the identity mapping, degree 2 moves from target 2 to 5. The click posts 2|2 and 2|5,
    // and the mapping change posts them again together with input key 0|2, old output key 1|2 and
    // new output key 1|5.
    EXPECT_EQ (matrix->takeRepainted(), names ({ "cell 2|2", "cell 2|5", "cell 2|2", "cell 2|5", "key 0|2", "key 1|2", "key 1|5" }));

    // A change made elsewhere (two degrees at once) repaints both degrees.
    auto mapping = parts.manager.getMapping();
    mapping.setActive (0, false);
    mapping.setTarget (7, 9);
    parts.manager.setMapping (mapping);
    // Degree 0 is deactivated with target 0, so its cell and output key 1|0 each appear twice.
    // Degree 7 moves from 7 to 9, repainting both cells, its input key and both output keys.
    EXPECT_EQ (matrix->takeRepainted(),
               names ({ "cell 0|0", "cell 0|0", "key 0|0", "key 1|0", "key 1|0",
                        "cell 7|9", "cell 7|7", "key 0|7", "key 1|9", "key 1|7" }));

    // Setting the same mapping again repaints nothing.
    parts.manager.setMapping (mapping);
    EXPECT_TRUE (matrix->takeRepainted().empty());

    // A microtuning offset repaints its output key.
    parts.state.getMicrotuning (4)->setValue (-20.0f, 0);
    // Only output key 4 is repainted; no cell is.
    EXPECT_EQ (matrix->takeRepainted(), names ({ "key 1|4" }));

    // Posts for a matrix that has gone arrive harmlessly.
    matrix->setHoveredCell (1, 1);
    // The hover posts are still queued when the matrix is destroyed, and the following settle
    // delivers them.
    matrix.reset();
    testsupport::settleMessageThread();
}

TEST_F (PitchMatrixTest, LitCellAlphaFollowsTheChromaAndRoundsTiesToEven)
{
    // The smoothed arrays are value-initialised, so every entry not listed is 0 and {} is complete
    // silence.
    struct Row { const char* description; std::array<float, 12> smoothed; int degree; int alphaByte; };
    const Row rows[] = {
        { "silence: 0.3 x 255 = 76.5 rounds to 76", {}, 0, 76 },
        { "s = 1 at maximum 1: 127.5 rounds to 128", { 1.0f, 0.5f }, 0, 128 },
        { "s = 2 at maximum 2: clamped to 255", { 0.0f, 0.0f, 2.0f }, 2, 255 },
        { "a quiet degree beside a loud one", { 0.5f, 2.0f }, 0, 128 },
        { "largest values stay clamped", { 3.4e38f, 3.4e38f }, 1, 255 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        const auto colour = PitchMatrix::litCellColour (row.smoothed, row.degree);
        EXPECT_EQ (colour.getAlpha(), row.alphaByte);
        // Apart from alpha, the colour is always Palette::cellLit.
        EXPECT_EQ (colour.withAlpha ((juce::uint8) 255), Palette::cellLit);
    }

    struct ByteRow { float alpha; int byte; };
    // Values below 0, −infinity and NaN give 0, while values above 1 and +infinity give 255. In
    // range, ties go to even: 0.7 × 255 = 178.5 gives 178 and 0.5 × 255 = 127.5 gives 128.
    for (const auto& r : { ByteRow { -1.0f, 0 }, ByteRow { 0.0f, 0 }, ByteRow { 0.3f, 76 },
                           ByteRow { 0.5f, 128 }, ByteRow { 0.7f, 178 }, ByteRow { 1.0f, 255 },
                           ByteRow { 7.0f, 255 }, ByteRow { std::nanf (""), 0 },
                           ByteRow { -std::numeric_limits<float>::infinity(), 0 },
                           ByteRow { std::numeric_limits<float>::infinity(), 255 } })
    {
        SCOPED_TRACE (r.alpha);
        EXPECT_EQ (PitchMatrix::alphaToByte (r.alpha), r.byte);
        // Only in-range values are cross-checked against juce::Colour::withAlpha.
        if (r.alpha >= 0.0f && r.alpha <= 1.0f)   // the framework's own conversion agrees
            EXPECT_EQ (juce::Colours::white.withAlpha (r.alpha).getAlpha(), r.byte);
    }
}

TEST_F (PitchMatrixTest, CellsPaintColumnColoursLitFillAndOutlines)
{
    MatrixParts parts;
    auto matrix = makeMatrix (parts);
    auto mapping = parts.manager.getMapping();   // identity, all active
    // Deactivating degree 3 leaves its diagonal cell 3|3 unlit.
    mapping.setActive (3, false);
    parts.manager.setMapping (mapping);

    struct Row { const char* description; int inputRoot, i, n; juce::uint32 centre; };
    const Row rows[] = {
        { "lit diagonal cell, silent chroma", 0, 0, 0, Palette::cellLit.withAlpha ((juce::uint8) 76).getARGB() },
        { "unlit cell of a white column", 0, 0, 5, 0xff4d4d4du },
        { "unlit cell of a black column (C#)", 0, 1, 5, 0xff303030u },
        { "inactive degree: its target cell is unlit", 0, 3, 3, 0xff303030u },
        { "the input root shifts the black columns", 1, 0, 5, 0xff303030u },
        { "root B: degree 1 is C, a white column", 11, 1, 5, 0xff4d4d4du },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        // The input root decides which columns count as black, so each row sets it before
        // painting.
        matrix->setInputRoot (row.inputRoot);
        auto* cell = matrix->findCell (row.i, row.n);
        // The cell must be large enough that the centre sample and the edge samples land in
        // separate regions.
        ASSERT_GT (cell->getWidth(), 20);
        ASSERT_GT (cell->getHeight(), 20);
        const auto image = paintAlone (*cell);
        const auto centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2 + 1);
        // Alpha is always compared, but the full colour only when the pixel is opaque. The lit
        // cell is translucent at alpha 76, so only its alpha is checked.
        EXPECT_EQ (centre.getAlpha(), juce::Colour (row.centre).getAlpha());
        if (centre.getAlpha() == 255)
            EXPECT_EQ (centre.getARGB(), row.centre);
        // The gap at the top and the right stays empty.
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 1).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 2, image.getHeight() / 2).getAlpha(), 0);
    }

    // Outlines: a diagonal cell, the hovered cell and the rest of its column.
    auto outlineOf = [&] (int i, int n) {
        const auto image = paintAlone (*matrix->findCell (i, n));
        return image.getPixelAt (0, image.getHeight() / 2).getARGB();
    };
    matrix->setInputRoot (0);
    EXPECT_EQ (outlineOf (5, 5), 0xfff1f1f1u);   // lit
    EXPECT_EQ (outlineOf (4, 2), 0xff666666u);   // white column
    EXPECT_EQ (outlineOf (3, 3), 0xff7e8e9eu);   // diagonal, unlit
    EXPECT_EQ (outlineOf (1, 2), 0xff4d4d4du);   // black column
    // Hovering 4|2 changes the outline of that cell and of every other cell in column 4.
    matrix->setHoveredCell (4, 2);
    EXPECT_EQ (outlineOf (4, 2), 0xffd1d1d1u);
    EXPECT_EQ (outlineOf (4, 9), 0xffa5a5a5u);
    EXPECT_EQ (outlineOf (4, 4), 0xfff1f1f1u);   // lit wins over highlighted
}

TEST_F (PitchMatrixTest, KeysRoundOnlyTheOuterCornersAndShowMicrotuningGradients)
{
    MatrixParts parts;
    auto matrix = makeMatrix (parts);

    // Output keys stand to the right of the grid, degree 11 at the top;
    // input keys along the top, degree 0 at the left.
    EXPECT_LT (matrix->findKey (1, 11)->getY(), matrix->findKey (1, 0)->getY());
    // The output keys start to the right of the last column's right edge.
    EXPECT_GT (matrix->findKey (1, 0)->getX(), matrix->findCell (11, 0)->getRight() - 1);
    EXPECT_LT (matrix->findKey (0, 0)->getX(), matrix->findKey (0, 11)->getX());
    // The input keys end above the top row, which holds output degree 11.
    EXPECT_LT (matrix->findKey (0, 0)->getBottom(), matrix->findCell (0, 11)->getY() + 1);

    // Corner pixels, top-left, top-right, bottom-left, bottom-right: true
    // where the corner is cut round (mostly transparent).
    using Corners = std::array<bool, 4>;
    auto roundedCorners = [&] (int kind, int degree) {
        const auto image = paintAlone (*matrix->findKey (kind, degree));
        const int r = image.getWidth() - 1, b = image.getHeight() - 1;
        Corners rounded {};
        int k = 0;
        for (auto p : { juce::Point<int> (0, 0), { r, 0 }, { 0, b }, { r, b } })
        {
            const int alpha = image.getPixelAt (p.x, p.y).getAlpha();
            // Every corner must be clearly transparent or clearly opaque, and below 128 counts as
            // rounded.
            EXPECT_TRUE (alpha < 128 || alpha > 250) << alpha;
            rounded[(size_t) k++] = alpha < 128;
        }
        return rounded;
    };
    // Only the outermost keys are rounded, and only at one corner: input key 0 at its top-left and
    // output key 0, at the bottom of the column, at its bottom-right.
    EXPECT_EQ (roundedCorners (0, 0), (Corners { true, false, false, false }));
    EXPECT_EQ (roundedCorners (1, 0), (Corners { false, false, false, true }));
    for (int d = 1; d < 12; ++d)
        for (int kind : { 0, 1 })
            EXPECT_EQ (roundedCorners (kind, d), (Corners {})) << kind << "|" << d;

    // The output key's active bar: plain, or a gradient towards the end
    // colour at the bottom (positive offset) or at the top (negative).
    const auto end = PitchMatrix::KeyboardCellComponent::gradientEndColour();
    EXPECT_EQ (end, juce::Colour (0xff4d4d4du).interpolatedWith (juce::Colour (0xff9c9c9cu), 0.2f));
    // Samples the bar two pixels in from the right edge, one pixel inside the top and the bottom.
    auto barEnds = [&] (int degree) {
        const auto image = paintAlone (*matrix->findKey (1, degree));
        const int x = image.getWidth() - 2;
        return std::pair<juce::Colour, juce::Colour> (image.getPixelAt (x, 1), image.getPixelAt (x, image.getHeight() - 2));
    };
    auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
             + std::abs (a.getBlue() - b.getBlue());
    };
    auto closerTo = [&] (juce::Colour c, juce::Colour x, juce::Colour y) { return distance (c, x) < distance (c, y); };
    // Output degree 3 gets a positive offset and degree 4 a negative one, while degree 2 keeps
    // none and stays a plain bar.
    parts.state.getMicrotuning (3)->setValue (25.0f, 0);
    parts.state.getMicrotuning (4)->setValue (-25.0f, 0);
    EXPECT_EQ (barEnds (2).first, Palette::keyBar);
    EXPECT_EQ (barEnds (2).second, Palette::keyBar);
    EXPECT_TRUE (closerTo (barEnds (3).first, Palette::keyBar, end));
    EXPECT_TRUE (closerTo (barEnds (3).second, end, Palette::keyBar));
    EXPECT_TRUE (closerTo (barEnds (4).first, end, Palette::keyBar));
    EXPECT_TRUE (closerTo (barEnds (4).second, Palette::keyBar, end));

    // No degree maps onto output degree 4 any more: no bar, no gradient.
    auto mapping = parts.manager.getMapping();
    // Under the identity mapping only degree 4 targets output 4. Deactivating it removes the bar
    // even though the key still has an offset of −25.
    mapping.setActive (4, false);
    parts.manager.setMapping (mapping);
    EXPECT_EQ (barEnds (4).first, Palette::keyWhite);
    EXPECT_EQ (barEnds (4).second, Palette::keyWhite);
}
