/*
 * Checks that PitchMatrixRootProvider forwards values from an int binding into a pitch matrix. An
 * input-root provider sets the input root and repaints the whole matrix. An output-root provider
 * sets the output root and repaints only the twelve output keys. Each test builds the matrix
 * through makeMatrix and adds providers to a binding. Each one drains the recorded repaints with
 * takeRepainted before it sets values, and it also checks that a provider drops out of its binding
 * once the matrix is deleted.
 */
#include "PitchMatrixFixture.h"

#include "editor/PitchMatrixRootProvider.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::makeMatrix;
using testsupport::MatrixParts;

namespace
{
// The twelve kind-1 key names that an output-root change is expected to repaint, sorted so they
// compare equal to takeRepainted's sorted result.
std::vector<juce::String> outputKeys()
{
    std::vector<juce::String> v;
    for (int d = 0; d < 12; ++d)
        v.push_back ("key " + PitchMatrix::keyName (1, d));
    std::sort (v.begin(), v.end());
    return v;
}
} // namespace

TEST (PitchMatrixRootProviderTest, InputRootRepaintsTheWholeMatrixOutputRootOnlyTheOutputKeys)
{
    MatrixParts parts;
    auto matrix = makeMatrix (parts);
    DataBinding::Binding<int> inputRootBinding ("InputScaleRoot"), outputRootBinding ("OutputScaleRoot");
    juce::OwnedArray<DataBinding::ProviderBase> view;

    auto* in = new PitchMatrixRootProvider (*matrix, PitchMatrixRootProvider::inputRoot);
    auto* out = new PitchMatrixRootProvider (*matrix, PitchMatrixRootProvider::outputRoot);
    EXPECT_EQ (in->getKind(), "PitchMatrixInputRoot");
    EXPECT_EQ (out->getKind(), "PitchMatrixOutputRoot");
    EXPECT_EQ (in->getName(), "");
    inputRootBinding.addProvider (in, &view, true);
    outputRootBinding.addProvider (out, &view, true);
    // Drops whatever attaching the providers repainted, so the first row sees only its own
    // repaints.
    matrix->takeRepainted();

    struct Row { bool input; int value; std::vector<juce::String> repainted; };
    // The rows run in order on one matrix, so each row starts from the roots the rows before it
    // left behind.
    const Row rows[] = {
        { true, 5, { "matrix" } },
        { false, 7, outputKeys() },
        { true, 5, {} },    // unchanged: the provider is not called
        { false, 0, outputKeys() },
        { true, 11, { "matrix" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << (row.input ? "input " : "output ") << row.value);
        (row.input ? inputRootBinding : outputRootBinding).setValue (row.value, 0);
        EXPECT_EQ (matrix->takeRepainted(), row.repainted);
        EXPECT_EQ (row.input ? matrix->getInputRoot() : matrix->getOutputRoot(), row.value);
    }
    // The final roots come from the last input row (11) and the last output row (0).
    EXPECT_EQ (matrix->getInputRoot(), 11);
    EXPECT_EQ (matrix->getOutputRoot(), 0);

    // The keys follow the roots: input key 1 above root B is "C".
    EXPECT_EQ (PitchMatrix::degreeName (matrix->getInputRoot(), 1), "C");
    // With the output root at 0, degree 1 counts as a black degree.
    EXPECT_TRUE (PitchMatrix::isBlackDegree (matrix->getOutputRoot(), 1));
}

TEST (PitchMatrixRootProviderTest, DetachesWhenTheMatrixIsDeleted)
{
    MatrixParts parts;
    auto matrix = makeMatrix (parts);
    DataBinding::Binding<int> rootBinding ("InputScaleRoot");
    // The count is taken relative to what the binding already holds rather than assumed to be
    // zero.
    const int before = rootBinding.getNumProviders();
    rootBinding.addProvider (new PitchMatrixRootProvider (*matrix, PitchMatrixRootProvider::inputRoot), true);
    EXPECT_EQ (rootBinding.getNumProviders(), before + 1);

    // Destroying the matrix removes its provider, so the binding's count falls back to the
    // starting value.
    matrix.reset();
    EXPECT_EQ (rootBinding.getNumProviders(), before);
    rootBinding.setValue (4, 0);   // reaches no provider, and nothing breaks
    testsupport::settleMessageThread();

    // A component that is not a pitch matrix is never updated.
    juce::Component other;
    auto* provider = new PitchMatrixRootProvider (other, PitchMatrixRootProvider::outputRoot);
    rootBinding.addProvider (provider, true);
    // The provider wraps a component that is not a pitch matrix and reports no difference for 3,
    // so the setValue that follows is expected to leave it alone.
    EXPECT_FALSE (provider->isDifferent (3));
    rootBinding.setValue (3, 0);
}
