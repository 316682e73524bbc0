// The pitch matrix: the current pitch mapping as a 12 by 12 grid of cells,
// one column per input degree (counted from the input root) and one row per
// output degree (counted from the output root), with a keyboard of input
// keys along the top and one of output keys at the right. Clicking cells and
// keys edits the mapping and writes it back into the mapping manager; lit
// cells are shaded by the live input chroma.
//
// Threads: message thread only (construction, painting, mouse handling,
// binding and mapping callbacks, the chroma timer). Every repaint that a
// callback or the timer asks for is posted and reaches its component through
// a weak reference, so a post whose component has gone does nothing. The
// chroma snapshot's lock is held only while its twelve floats are copied;
// the audio thread only ever try-locks it, so it never waits for the editor.
#pragma once

#include "model/databinding/Binding.h"
#include "model/databinding/GenericProvider.h"
#include "model/plugin/MappingManager.h"
#include "uikit/layout/Section.h"
#include "uikit/lookandfeel/DrawHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <utility>

struct ChromaSnapshot;

namespace vantrel::melvane
{
class PitchMatrix : public juce::Component,
                    public MappingManager::Listener
{
public:
    // The plug-in state's twelve cent offsets (a list fixed after construction).
    using MicrotuningBindings = juce::OwnedArray<DataBinding::Binding<float>, juce::DummyCriticalSection>;

    // Smooths the processor's chroma snapshot every 100 ms, rotated so that
    // slot i belongs to input degree i, and posts a repaint of a lit cell
    // when the brightness level of its degree changes.
    class ChromaRepainter : public juce::Timer
    {
    public:
        static constexpr int periodMs = 100;
        static constexpr int levelsPerUnit = 3;

        ChromaRepainter (PitchMatrix& owner, ChromaSnapshot& source, float riseSeconds, float fallSeconds);

        void start() { startTimer (periodMs); }

        // One tick: copy the snapshot, smooth it, repaint changed lit cells.
        void timerCallback() override;

        // Smooths slot p (0..11, others ignored) towards input x. A value
        // that is not a finite number counts as silence.
        void update (int p, float x);

        // The twelve smoothed values, index = input degree.
        const std::array<float, 12>& getSmoothed() const noexcept { return smoothed; }
        bool isDirty (int degree) const noexcept { return degree >= 0 && degree < 12 && dirty[(size_t) degree]; }
        float getRiseCoefficient() const noexcept { return rise; }
        float getFallCoefficient() const noexcept { return fall; }

        // 1 - e^(-2.2 / (t x 86.1328125)), in single precision.
        static float coefficientForTime (float seconds) noexcept;
        // floor(sqrt(v) x 3 + 0.5), kept as a floating-point number so that
        // no value, however large, is turned into an out-of-range integer.
        static double levelOf (float v) noexcept;

    private:
        PitchMatrix& owner;
        ChromaSnapshot& source;
        float rise, fall;
        std::array<float, 12> smoothed {};
        std::array<bool, 12> dirty {};

        JUCE_DECLARE_NON_COPYABLE (ChromaRepainter)
    };

    class CellComponent;
    class KeyboardCellComponent;

    // Key kinds.
    enum KeyKind { inputKey = 0, outputKey = 1 };

    PitchMatrix (MappingManager& mappingManager, ChromaSnapshot& chromaSnapshot,
                 DataBinding::Binding<int>& selectedView, MicrotuningBindings& microtunings);
    ~PitchMatrix() override;

    void resized() override;

    // MappingManager::Listener: posts repaints of every cell and key whose
    // degree changed its target or its active state.
    void mappingChanged (const DegreeMapping& oldMapping, const DegreeMapping& newMapping,
                         bool fromAudioThread) override;

    // A click on cell (input degree i, output degree n): activates an
    // inactive column with target n, deactivates the lit cell's column
    // (keeping its target), or moves an active column's target to n.
    void cellClicked (int inputDegree, int outputDegree);
    // A click on a key: an input key toggles its degree; an output key
    // switches SelectedView between the microtuning view (3) and the
    // advanced view (2).
    void keyClicked (int kind, int degree);

    // (-1, -1) clears the hovered cell.
    void setHoveredCell (int inputDegree, int outputDegree);
    std::pair<int, int> getHoveredCell() const noexcept { return hovered; }

    // Store the root and post the repaints that depend on it: the whole
    // matrix for the input root, the twelve output keys for the output root.
    void setInputRoot (int root);
    void setOutputRoot (int root);
    int getInputRoot() const noexcept { return inputRoot; }
    int getOutputRoot() const noexcept { return outputRoot; }

    // Post a repaint of one cell or key; nothing for a name not in the maps.
    void repaintCell (int inputDegree, int outputDegree);
    void repaintKey (int kind, int degree);

    // Callback of the twelve Microtuning bindings: repaints the output key
    // of the binding's degree.
    void microtuningChanged (const DataBinding::ValueChangedEvent<float>& event);

    // The mapping manager's current mapping (a copy).
    DegreeMapping getMapping() const noexcept { return mappingManager.getMapping(); }
    // The Microtuning value of output degree d (cents); 0 outside 0..11.
    float getMicrotuning (int outputDegree) const;

    juce::Component* findCell (int inputDegree, int outputDegree) const;
    juce::Component* findKey (int kind, int degree) const;
    juce::Button* getMicrotuningButton() const noexcept { return microtuningButton; }
    ChromaRepainter& getChromaRepainter() noexcept { return chromaRepainter; }
    DrawHelpers& getDrawHelpers() noexcept { return drawHelpers; }

    // Fill colour of a lit cell of input degree i: the lit colour with alpha
    // min(1, s[i] x max(0, s...) x 0.2 + 0.3).
    static juce::Colour litCellColour (const std::array<float, 12>& smoothed, int inputDegree);
    // An alpha in 0..1 as a byte: 0 at or below 0 (and for a value that is
    // not a number), 255 at or above 1, else rounded with ties to even.
    static juce::uint8 alphaToByte (float alpha) noexcept;

    // The pitch-class name of degree d above root, and whether it is black.
    static juce::String degreeName (int root, int degree);
    static bool isBlackDegree (int root, int degree);

    static juce::String cellName (int inputDegree, int outputDegree);
    static juce::String keyName (int kind, int degree);

    static constexpr int gapInPixels = 3;
    static const char* const layoutMarkup;

protected:
    // Runs on the message thread when a posted repaint arrives and its
    // component still exists.
    virtual void repaintNow (juce::Component& component);

private:
    void postRepaint (juce::WeakReference<juce::Component> component);
    void repaintColumn (int inputDegree);

    MappingManager& mappingManager;
    ChromaRepainter chromaRepainter;
    Layout::Section root { "root" };
    juce::Component layoutHost;
    DrawHelpers drawHelpers { DrawHelpers::Configuration() };
    int inputRoot = 0;
    int outputRoot = 0;
    std::pair<int, int> hovered { -1, -1 };
    juce::OwnedArray<DataBinding::ProviderBase> providers;
    DataBinding::Binding<int>& selectedView;
    MicrotuningBindings& microtunings;
    juce::HashMap<juce::String, juce::WeakReference<juce::Component>> cells;
    juce::HashMap<juce::String, juce::WeakReference<juce::Component>> keys;
    juce::Button* microtuningButton = nullptr; // owned by its section

    JUCE_DECLARE_NON_COPYABLE (PitchMatrix)
};
} // namespace vantrel::melvane
