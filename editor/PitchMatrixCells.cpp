/*
 * Draws and handles the mouse for the pitch matrix's grid cells and its two keyboards. Each cell
 * or key holds a reference to its owning PitchMatrix and reads the input root, output root,
 * mapping and hovered cell from it on every paint, so it keeps no state of its own beyond its
 * degrees. Hover on a grid cell is stored in the owner, which is how every cell in that input
 * column and the matching input key know to draw highlighted. Clicks go to the owner's cellClicked
 * and keyClicked.
 */
#include "editor/PitchMatrixCells.h"

#include "editor/GuiConstants.h"

#include <algorithm>

namespace vantrel::melvane
{
//==============================================================================
PitchMatrix::CellComponent::CellComponent (PitchMatrix& ownerMatrix, int i, int n, DrawHelpers& helpers)
    : owner (ownerMatrix), inputDegree (i), outputDegree (n), drawHelpers (helpers)
{
    setName (PitchMatrix::cellName (i, n));
}

void PitchMatrix::CellComponent::mouseEnter (const juce::MouseEvent&)
{
    // Hover is stored in the owner rather than the cell, so the other cells and the input key can
    // see which column is hovered when they paint.
    owner.setHoveredCell (inputDegree, outputDegree);
}

void PitchMatrix::CellComponent::mouseExit (const juce::MouseEvent&)
{
    // (-1, -1) clears the owner's hover; paint compares both halves with this cell's degrees.
    owner.setHoveredCell (-1, -1);
}

void PitchMatrix::CellComponent::mouseDown (const juce::MouseEvent&)
{
    owner.cellClicked (inputDegree, outputDegree);
}

void PitchMatrix::CellComponent::paint (juce::Graphics& g)
{
    // Black or white shading follows the input degree under the current input root, so every cell
    // in a column shares it.
    const bool black = PitchMatrix::isBlackDegree (owner.getInputRoot(), inputDegree);
    const auto mapping = owner.getMapping();
    // A cell is lit only when its input degree is active and maps to exactly this output. If
    // degree 4 maps to 7, only cell (4, 7) in column 4 is lit, and no cell in that column is lit
    // while degree 4 is inactive.
    const bool lit = mapping.isActive (inputDegree) && mapping.getTarget (inputDegree) == outputDegree;
    const auto hoveredCell = owner.getHoveredCell();
    // highlighted marks the whole hovered column; hoveredHere narrows it to the one cell under the
    // mouse.
    const bool highlighted = hoveredCell.first == inputDegree;
    const bool hoveredHere = highlighted && hoveredCell.second == outputDegree;

    DrawHelpers::ScopedConfiguration scoped (drawHelpers);
    auto& style = scoped.getConfiguration().enabled;
    style.fill = lit ? PitchMatrix::litCellColour (owner.getChromaRepainter().getSmoothed(), inputDegree)
                     : (black ? Palette::cellBlack : Palette::cellWhite);
    // The diagonal, where the output equals the input, gets its own outline whether the cell is
    // lit or not.
    style.outline = outputDegree == inputDegree ? Palette::cellOutlineDiagonal
                                                : (black ? Palette::cellOutlineBlack : Palette::cellOutlineWhite);
    style.outlineOn = Palette::cellOutlineLit;
    style.outlineHighlighted = hoveredHere ? Palette::cellOutlineHovered : Palette::cellOutlineHoveredColumn;

    auto area = getLocalBounds();
    // The gap is cut from the top and right edges to separate neighbouring cells. Clamping it to
    // the cell's size stops a small cell from getting a negative size: with a gap of 2 and a cell
    // 1 pixel high, only 1 pixel is removed.
    const int top = std::min (gap, area.getHeight());
    const int right = std::min (gap, area.getWidth());
    area.removeFromTop (top);
    area.removeFromRight (right);
    drawHelpers.drawBox (g, area.toFloat(), lit, highlighted || hoveredHere, true, 0);
}

//==============================================================================
PitchMatrix::KeyboardCellComponent::KeyboardCellComponent (PitchMatrix& ownerMatrix, int d, int k,
                                                           DrawHelpers& helpers)
    : owner (ownerMatrix), degree (d), kind (k), drawHelpers (helpers)
{
    setName (PitchMatrix::keyName (k, d));
}

juce::Colour PitchMatrix::KeyboardCellComponent::gradientEndColour()
{
    // This colour is 20% of the way from the black key colour towards the white one, giving the
    // faded end of the microtuning bar gradient.
    return Palette::keyBlack.interpolatedWith (Palette::keyWhite, 0.2f);
}

void PitchMatrix::KeyboardCellComponent::mouseEnter (const juce::MouseEvent&)
{
    // Only a repaint is needed, because paint recomputes the highlight from isMouseOver().
    repaint();
}

void PitchMatrix::KeyboardCellComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void PitchMatrix::KeyboardCellComponent::mouseUp (const juce::MouseEvent&)
{
    // Keys act on mouse-up, whereas grid cells act on mouse-down.
    owner.keyClicked (kind, degree);
}

void PitchMatrix::KeyboardCellComponent::paint (juce::Graphics& g)
{
    const bool isInput = kind == PitchMatrix::inputKey;
    const int rootPitchClass = isInput ? owner.getInputRoot() : owner.getOutputRoot();
    const auto name = PitchMatrix::degreeName (rootPitchClass, degree);
    // Black keys are detected from the displayed name: any name that contains '#' is drawn as
    // black.
    const bool black = name.containsChar ('#');
    // Only input keys highlight. They do so when the mouse is over the key itself, or over any
    // grid cell in its column.
    const bool highlighted = isInput && (isMouseOver() || owner.getHoveredCell().first == degree);
    const auto mapping = owner.getMapping();
    // An input key is active when its degree is mapped. An output key is active when some input
    // degree maps onto it.
    const bool active = isInput ? mapping.isActive (degree) : mapping.findSource (degree) >= 0;

    DrawHelpers::ScopedConfiguration scoped (drawHelpers);
    auto& style = scoped.getConfiguration().enabled;
    style.cornerRadius -= 1.0f;
    // The key radius is one less than the configured one, clamped at zero so the path never gets a
    // negative radius.
    const float radius = std::max (0.0f, style.cornerRadius);

    // Only the outer corners are rounded: the top-left of input key 0 and the bottom-right of
    // output key 0.
    const bool roundTopLeft = isInput && degree == 0;
    const bool roundBottomRight = ! isInput && degree == 0;
    const int w = getWidth(), h = getHeight();

    juce::Path key;
    key.addRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, radius, radius,
                             roundTopLeft, false, false, roundBottomRight);
    g.setColour (highlighted ? Palette::keyHighlighted : (black ? Palette::keyBlack : Palette::keyWhite));
    g.fillPath (key);

    // Input keys scale their text with their height and output keys with their width. A 50-pixel
    // input key gets 50 / 2.5 = 20, and anything under 35 pixels stays at the 14 minimum.
    const float textSize = (float) (isInput ? h : w);
    g.setFont (g.getCurrentFont().withHeight (std::max (textSize / 2.5f, 14.0f)));
    g.setColour (black && ! highlighted ? Palette::keyTextOnBlack : Palette::keyText);
    g.drawText (name, getLocalBounds(), juce::Justification::centred, true);

    if (! active)
        return;

    // Input keys show the active bar along their top edge, one seventh of their height. Output
    // keys show it along their right edge: a 35-pixel-wide key gets a bar from x 30 that is 5
    // wide.
    juce::Rectangle<int> bar = isInput ? juce::Rectangle<int> (0, 0, w, h / 7)
                                       : juce::Rectangle<int> (w - w / 7, 0, w / 7, h);
    juce::Path barPath;
    barPath.addRoundedRectangle ((float) bar.getX(), (float) bar.getY(), (float) bar.getWidth(),
                                 (float) bar.getHeight(), radius, radius,
                                 roundTopLeft, false, false, roundBottomRight);

    const auto barColour = highlighted ? Palette::keyBarHighlighted : Palette::keyBar;
    // Input keys always count as zero cents, so only output bars can show a gradient.
    const float cents = isInput ? 0.0f : owner.getMicrotuning (degree);
    // Zero or NaN cents give a solid bar.
    if (cents != 0.0f && ! std::isnan (cents))
    {
        // Positive cents put the full bar colour at the top and fade downward; negative cents
        // reverse this. The gradient is vertical for both kinds of key.
        const auto top = cents > 0.0f ? barColour : gradientEndColour();
        const auto bottom = cents > 0.0f ? gradientEndColour() : barColour;
        g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) bar.getY(),
                                                 bottom, 0.0f, (float) bar.getBottom(), false));
    }
    else
    {
        g.setColour (barColour);
    }
    g.fillPath (barPath);
}
} // namespace vantrel::melvane
