/*
 * Builds the pitch matrix from layout markup: twelve columns of twelve cells, an input keyboard,
 * an output keyboard and the microtuning button, each placed in a section that owns it. The cells
 * and keys maps hold only weak references, keyed by name strings, so lookups after a component has
 * gone yield null. Clicks are turned into a new DegreeMapping and written to the mapping manager,
 * whose mappingChanged callback then posts the repaints. Every repaint goes through postRepaint.
 * The static helpers derive names, black keys and lit-cell colours.
 */
#include "editor/PitchMatrix.h"

#include "editor/ControlStyles.h"
#include "editor/GuiConstants.h"
#include "editor/PitchMatrixCells.h"
#include "model/databinding/ButtonProviders.h"

#include <algorithm>
#include <cmath>

namespace vantrel::melvane
{
namespace
{
// Smoothing times handed to the chroma repainter, which turns each into a coefficient.
constexpr float riseSeconds = 0.1f;
constexpr float fallSeconds = 0.03f;

// Wraps any int into 0..11, negatives included: -1 gives ((-1 % 12) + 12) % 12 = 11, and 25 gives
// 1.
int wrapDegree (int v) noexcept { return ((v % 12) + 12) % 12; }
bool isDegree (int v) noexcept { return v >= 0 && v < 12; }
} // namespace

const char* const PitchMatrix::layoutMarkup =
    "Main { Top childSpacerSize=spacerSize arrange=horizontal height=keyboardSize { Keyboard childSpacerSize=spacerSize arrange=horizontal, Microtuning width=keyboardSize }, Content arrange=horizontal { Matrix arrange=horizontal, Left margin=[spacerSize 0 0 0] width=keyboardSize { Keyboard childSpacerSize=spacerSize } } }";

PitchMatrix::PitchMatrix (MappingManager& manager, ChromaSnapshot& chromaSnapshot,
                          DataBinding::Binding<int>& selectedViewBinding, MicrotuningBindings& microtuningBindings)
    : mappingManager (manager),
      chromaRepainter (*this, chromaSnapshot, riseSeconds, fallSeconds),
      selectedView (selectedViewBinding),
      microtunings (microtuningBindings)
{
    mappingManager.addListener (this);

    root.setComponent (&layoutHost, false);
    // The constants fill spacerSize and keyboardSize in the markup: 3-pixel spacers and 31-pixel
    // keyboards.
    root.applyMarkup (layoutMarkup, MarkupConstants { { "spacerSize", "3" }, { "keyboardSize", "31" } });

    auto* matrixSection = root.getSection ("*/Matrix");
    auto* inputKeyboard = root.getSection ("*/Top/Keyboard");
    auto* outputKeyboard = root.getSection ("*/Left/Keyboard");
    // The assert only stops debug builds; release builds go on, and each missing section is
    // skipped below.
    jassert (matrixSection != nullptr && inputKeyboard != nullptr && outputKeyboard != nullptr);

    for (int i = 0; i < 12; ++i)
    {
        if (matrixSection != nullptr)
        {
            auto* column = matrixSection->addSection ("Input" + juce::String (i));
            column->setVerticalArrangement (0);
            // Rows are added from output degree 11 down to 0, so the column's first section holds
            // degree 11.
            for (int n = 11; n >= 0; --n)
            {
                auto* cell = new CellComponent (*this, i, n, drawHelpers);
                // The section owns the cell; the map keeps a weak reference for repaints and
                // findCell.
                cells.set (cellName (i, n), cell);
                column->addSection ("Output" + juce::String (n))->setComponent (cell, true);
            }
        }

        // When a keyboard section is missing, the key is deleted after its map entry was set; that
        // weak reference turns null, so findKey returns null and repaintKey posts nothing.
        auto* inKey = new KeyboardCellComponent (*this, i, inputKey, drawHelpers);
        keys.set (keyName (inputKey, i), inKey);
        if (inputKeyboard != nullptr)
            inputKeyboard->addSection (keyName (inputKey, i))->setComponent (inKey, true);
        else
            delete inKey;

        // Output keys are added as 11 - i, so they run from 11 down to 0 and line up with the
        // rows.
        auto* outKey = new KeyboardCellComponent (*this, 11 - i, outputKey, drawHelpers);
        keys.set (keyName (outputKey, 11 - i), outKey);
        if (outputKeyboard != nullptr)
            outputKeyboard->addSection (keyName (outputKey, 11 - i))->setComponent (outKey, true);
        else
            delete outKey;

        // The lock guards the list while the degree's binding is fetched; a missing binding gets
        // no provider.
        const MicrotuningBindings::ScopedLockType sl (microtunings.getLock());
        if (auto* binding = microtunings[i])
            binding->addProvider (new DataBinding::GenericProvider<float> ("PitchMatrix::microtuningChanged",
                                                                           this, &PitchMatrix::microtuningChanged),
                                  &providers, true);
    }

    auto* button = new juce::TextButton();
    button->setName ("Microtuning");
    MicrotuningButtonStyle::apply (*button);
    microtuningButton = button;
    if (auto* buttonSection = root.getSection ("*/Microtuning"))
        buttonSection->setComponent (button, true);
    else
        delete std::exchange (microtuningButton, nullptr);
    if (microtuningButton != nullptr)
        selectedView.addProvider (new DataBinding::ButtonProvider (*microtuningButton, 3, 2, { 3 }), &providers, true);

    auto& enabled = drawHelpers.getConfiguration().enabled;
    enabled.topShade = enabled.topShade.withAlpha (0.6f);
    enabled.sideShade = enabled.sideShade.withAlpha (0.2f);

    // Started only after every cell exists, so the timer's repaint requests find their cells.
    chromaRepainter.start();

    layoutHost.setVisible (true);
    addAndMakeVisible (layoutHost);
}

PitchMatrix::~PitchMatrix()
{
    // The listener is removed first so that no mappingChanged reaches a half-destroyed matrix.
    mappingManager.removeListener (this);
    keys.clear();
    cells.clear();
    providers.clear (true);
}

void PitchMatrix::resized()
{
    layoutHost.setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
void PitchMatrix::postRepaint (juce::WeakReference<juce::Component> component)
{
    juce::Component::SafePointer<PitchMatrix> self (this);
    // The callback runs later; both the matrix and the component are checked again then, so a post
    // outliving either does nothing.
    juce::MessageManager::callAsync ([self, component]
    {
        auto* c = component.get();
        if (c != nullptr && self != nullptr)
            self->repaintNow (*c);
    });
}

void PitchMatrix::repaintNow (juce::Component& component)
{
    component.repaint();
}

void PitchMatrix::repaintCell (int inputDegree, int outputDegree)
{
    // An unknown name yields a null weak reference, and postRepaint then does nothing.
    postRepaint (cells[cellName (inputDegree, outputDegree)]);
}

void PitchMatrix::repaintKey (int kind, int degree)
{
    postRepaint (keys[keyName (kind, degree)]);
}

void PitchMatrix::repaintColumn (int inputDegree)
{
    for (int n = 0; n < 12; ++n)
        repaintCell (inputDegree, n);
}

juce::Component* PitchMatrix::findCell (int inputDegree, int outputDegree) const
{
    return cells[cellName (inputDegree, outputDegree)].get();
}

juce::Component* PitchMatrix::findKey (int kind, int degree) const
{
    return keys[keyName (kind, degree)].get();
}

//==============================================================================
void PitchMatrix::cellClicked (int i, int n)
{
    if (! isDegree (i) || ! isDegree (n))
        return;

    // Works on a copy. The clicked cell and the column's old target cell are both repainted,
    // because either may change its lit state.
    const auto current = getMapping();
    auto mapping = current;
    const int t = mapping.getTarget (i);
    repaintCell (i, n);
    repaintCell (i, t);

    // Example: column 2 active with target 5. A click on (2,7) moves the target to 7; a click on
    // (2,5) deactivates the column and keeps 5.
    if (! mapping.isActive (i))
        mapping.setTargetAndActivate (i, n);
    else if (n == t)
        mapping.setActive (i, false);
    else
        mapping.setTarget (i, n);

    // Only a mapping that differs from the current one is written.
    if (mapping != current)
        mappingManager.setMapping (mapping);
}

void PitchMatrix::keyClicked (int kind, int degree)
{
    if (! isDegree (degree))
        return;
    if (kind == inputKey)
        cellClicked (degree, getMapping().getTarget (degree));
    else if (kind == outputKey)
        selectedView.setValue (selectedView.getValue() < 3 ? 3 : 2, 1);
}

void PitchMatrix::setHoveredCell (int inputDegree, int outputDegree)
{
    const auto previous = hovered;
    hovered = { inputDegree, outputDegree };
    // Within one column only the old and new cells change. A new column repaints both whole
    // columns and both input keys; (-1, -1) names nothing, so those posts do nothing.
    if (inputDegree == previous.first)
    {
        repaintCell (inputDegree, outputDegree);
        repaintCell (previous.first, previous.second);
        return;
    }
    repaintColumn (inputDegree);
    repaintColumn (previous.first);
    repaintKey (inputKey, inputDegree);
    repaintKey (inputKey, previous.first);
}

void PitchMatrix::mappingChanged (const DegreeMapping& oldMapping, const DegreeMapping& newMapping, bool)
{
    for (int i = 0; i < 12; ++i)
    {
        // Degrees whose target and active state are unchanged are skipped. For the others, both
        // target cells, both output keys and the input key are repainted.
        const int oldTarget = oldMapping.getTarget (i);
        const int newTarget = newMapping.getTarget (i);
        if (oldTarget == newTarget && oldMapping.isActive (i) == newMapping.isActive (i))
            continue;
        repaintCell (i, newTarget);
        repaintCell (i, oldTarget);
        repaintKey (inputKey, i);
        repaintKey (outputKey, newTarget);
        repaintKey (outputKey, oldTarget);
    }
}

void PitchMatrix::setInputRoot (int newRoot)
{
    inputRoot = newRoot;
    // Posts a repaint of the whole matrix.
    postRepaint (this);
}

void PitchMatrix::setOutputRoot (int newRoot)
{
    outputRoot = newRoot;
    for (int d = 0; d < 12; ++d)
        repaintKey (outputKey, d);
}

void PitchMatrix::microtuningChanged (const DataBinding::ValueChangedEvent<float>& event)
{
    int degree = -1;
    {
        const MicrotuningBindings::ScopedLockType sl (microtunings.getLock());
        // A binding that is not in the list gives -1 and no repaint.
        degree = microtunings.indexOf (event.binding);
    }
    if (degree >= 0)
        repaintKey (outputKey, degree);
}

float PitchMatrix::getMicrotuning (int outputDegree) const
{
    DataBinding::Binding<float>* binding = nullptr;
    {
        const MicrotuningBindings::ScopedLockType sl (microtunings.getLock());
        // Only the pointer is read under the lock; an out-of-range index gives nullptr and so 0.
        binding = microtunings[outputDegree];
    }
    return binding != nullptr ? binding->getValue() : 0.0f;
}

//==============================================================================
juce::uint8 PitchMatrix::alphaToByte (float alpha) noexcept
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // yields 0.
    if (! (alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    // The default floating-point rounding mode rounds ties to even.
    return (juce::uint8) std::nearbyint (alpha * 255.0f);
}

juce::Colour PitchMatrix::litCellColour (const std::array<float, 12>& s, int inputDegree)
{
    // m starts at 0, so a set of all-negative values gives m = 0.
    float m = 0.0f;
    for (float v : s)
        m = std::max (m, v);
    const float si = isDegree (inputDegree) ? s[(size_t) inputDegree] : 0.0f;
    // Example: s[i] = 1 and m = 1 give a = 0.5, byte 128; s[i] = 2 and m = 2 give 1.1, clamped to
    // 1, byte 255.
    const float a = std::min (1.0f, si * m * 0.2f + 0.3f);
    return Palette::cellLit.withAlpha (alphaToByte (a));
}

juce::String PitchMatrix::degreeName (int rootPitchClass, int degree)
{
    // Root and degree are each wrapped, then their sum: root 10 and degree 5 give 15, wrapped to
    // index 3.
    return pitchClassNames[(size_t) wrapDegree (wrapDegree (rootPitchClass) + wrapDegree (degree))];
}

bool PitchMatrix::isBlackDegree (int rootPitchClass, int degree)
{
    // Black means the name holds a '#', so this follows the spelling in pitchClassNames.
    return degreeName (rootPitchClass, degree).containsChar ('#');
}

juce::String PitchMatrix::cellName (int inputDegree, int outputDegree)
{
    // Example: input 3, output 7 gives "3|7". Key names have the same form, but they live in a
    // separate map, so they cannot collide.
    return juce::String (inputDegree) + "|" + juce::String (outputDegree);
}

juce::String PitchMatrix::keyName (int kind, int degree)
{
    return juce::String (kind) + "|" + juce::String (degree);
}
} // namespace vantrel::melvane
