// Passes the input root (which 0) or the output root (which 1) into the
// pitch matrix. Message thread only; the matrix is reached through a weak
// reference, and the provider detaches itself from its binding when the
// matrix is deleted.
#pragma once

#include "model/databinding/Provider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::melvane
{
class PitchMatrixRootProvider : public DataBinding::Provider<int>
{
public:
    enum Which { inputRoot = 0, outputRoot = 1 };

    // The matrix is a PitchMatrix; any other component is never updated.
    PitchMatrixRootProvider (juce::Component& pitchMatrix, int which);

    // Whether the matrix's root differs from the binding's value.
    bool isDifferent (const int& value) override;
    void valueChanged (const DataBinding::ValueChangedEvent<int>& event) override;

    int getWhich() const noexcept { return which; }

private:
    DataBinding::ComponentProviderRemoveHelper<int> removalHelper;
    juce::WeakReference<juce::Component> matrix;
    const int which;
};
} // namespace vantrel::melvane
