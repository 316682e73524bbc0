// The cells and keyboard keys of the pitch matrix. Message thread only.
#pragma once

#include "editor/PitchMatrix.h"

namespace vantrel::melvane
{
// One cell of the grid: input degree i (column), output degree n (row).
class PitchMatrix::CellComponent : public juce::Component
{
public:
    CellComponent (PitchMatrix& owner, int inputDegree, int outputDegree, DrawHelpers& drawHelpers);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    int getInputDegree() const noexcept { return inputDegree; }
    int getOutputDegree() const noexcept { return outputDegree; }

private:
    PitchMatrix& owner;
    const int inputDegree;
    const int outputDegree;
    const int gap = PitchMatrix::gapInPixels;
    DrawHelpers& drawHelpers;

    JUCE_DECLARE_NON_COPYABLE (CellComponent)
};

// One key of the input keyboard (kind 0, along the top) or of the output
// keyboard (kind 1, at the right).
class PitchMatrix::KeyboardCellComponent : public juce::Component
{
public:
    KeyboardCellComponent (PitchMatrix& owner, int degree, int kind, DrawHelpers& drawHelpers);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    int getDegree() const noexcept { return degree; }
    int getKind() const noexcept { return kind; }

    // Colour at the bottom end of a microtuning gradient.
    static juce::Colour gradientEndColour();

private:
    PitchMatrix& owner;
    const int degree;
    const int kind;
    DrawHelpers& drawHelpers;

    JUCE_DECLARE_NON_COPYABLE (KeyboardCellComponent)
};
} // namespace vantrel::melvane
