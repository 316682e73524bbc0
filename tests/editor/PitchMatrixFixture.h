// A pitch matrix built on a stand-alone plug-in state, mapping manager and
// chroma snapshot, which records every posted repaint that reaches its
// component.
#pragma once

#include "editor/PitchMatrix.h"
#include "editor/PitchMatrixCells.h"
#include "model/plugin/MelvanePlugin.h"

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace testsupport
{
class RecordingPitchMatrix : public vantrel::melvane::PitchMatrix
{
public:
    using PitchMatrix::PitchMatrix;

    // The components repainted so far: "cell i|n", "key kind|degree" or
    // "matrix" for the whole.
    std::vector<juce::String> repainted;

    std::vector<juce::String> takeRepainted()
    {
        settleMessageThread();
        auto names = std::move (repainted);
        repainted.clear();
        std::sort (names.begin(), names.end());
        return names;
    }

protected:
    void repaintNow (juce::Component& c) override
    {
        if (&c == this)
            repainted.push_back ("matrix");
        else if (dynamic_cast<CellComponent*> (&c) != nullptr)
            repainted.push_back ("cell " + c.getName());
        else if (dynamic_cast<KeyboardCellComponent*> (&c) != nullptr)
            repainted.push_back ("key " + c.getName());
        else
            repainted.push_back ("other " + c.getName());
        PitchMatrix::repaintNow (c);
    }
};

struct MatrixParts
{
    vantrel::melvane::MappingManager manager;
    ChromaSnapshot chroma;
    vantrel::melvane::PluginState state;
};

// Builds the matrix at a given size, lets construction's posts arrive and
// forgets them.
inline std::unique_ptr<RecordingPitchMatrix> makeMatrix (MatrixParts& parts, int width = 473, int height = 420)
{
    auto m = std::make_unique<RecordingPitchMatrix> (parts.manager, parts.chroma, parts.state.selectedView,
                                                      parts.state.microtunings);
    m->getChromaRepainter().stopTimer();
    m->setSize (width, height);
    m->takeRepainted();
    return m;
}

// A mouse event at the centre of the component.
inline juce::MouseEvent mouseEventAt (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, centre, now, 1, false);
}

// The component painted on its own into a transparent image.
inline juce::Image paintAlone (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}
} // namespace testsupport
