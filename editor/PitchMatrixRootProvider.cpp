/*
 * Links an integer data binding to one of the pitch matrix's two roots. valueChanged writes the
 * bound value into the matrix, and isDifferent compares the value with the root the matrix holds
 * now.
 */
#include "editor/PitchMatrixRootProvider.h"

#include "editor/PitchMatrix.h"

namespace vantrel::melvane
{
PitchMatrixRootProvider::PitchMatrixRootProvider (juce::Component& pitchMatrix, int whichRoot)
    : removalHelper (this, &pitchMatrix), matrix (&pitchMatrix), which (whichRoot)
{
    setKind (which == outputRoot ? "PitchMatrixOutputRoot" : "PitchMatrixInputRoot");
}

bool PitchMatrixRootProvider::isDifferent (const int& value)
{
    // If the weak reference has cleared, or the component is not a PitchMatrix, it reports no
    // difference.
    auto* m = dynamic_cast<PitchMatrix*> (matrix.get());
    if (m == nullptr)
        return false;
    return (which == outputRoot ? m->getOutputRoot() : m->getInputRoot()) != value;
}

void PitchMatrixRootProvider::valueChanged (const DataBinding::ValueChangedEvent<int>& event)
{
    auto* m = dynamic_cast<PitchMatrix*> (matrix.get());
    // An event without a value leaves the matrix untouched.
    if (m == nullptr || event.value == nullptr)
        return;
    if (which == outputRoot)
        m->setOutputRoot (*event.value);
    else
        m->setInputRoot (*event.value);
}
} // namespace vantrel::melvane
