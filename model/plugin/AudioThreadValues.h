// The per-block audio-thread copies of the four bindings the audio callback
// reads and may change: InputScale, InputScaleRoot, OutputScale (ints) and
// Transpose (float), taken in that order and ended in the reverse order.
//
// Threads: audio thread. Taking the copies never waits (each binding is read
// without its lock); ending them hands each copy that changed to the message
// thread without a lock or an allocation (ScopedAudioThreadValue).
#pragma once

#include "model/databinding/ScopedAudioThreadValue.h"

namespace vantrel::melvane
{
struct AudioThreadValues
{
    using IntCopy = ScopedAudioThreadValue<int, DataBinding::Binding<int>&>;
    using FloatCopy = ScopedAudioThreadValue<float, DataBinding::Binding<float>&>;

    AudioThreadValues (DataBinding::Binding<int>& inputScaleBinding,
                       DataBinding::Binding<int>& inputScaleRootBinding,
                       DataBinding::Binding<int>& outputScaleBinding,
                       DataBinding::Binding<float>& transposeBinding)
        : inputScale (inputScaleBinding), inputScaleRoot (inputScaleRootBinding),
          outputScale (outputScaleBinding), transpose (transposeBinding)
    {
    }

    // Members end in reverse order: Transpose, OutputScale, InputScaleRoot, InputScale.
    IntCopy inputScale;
    IntCopy inputScaleRoot;
    IntCopy outputScale;
    FloatCopy transpose;
};
} // namespace vantrel::melvane
