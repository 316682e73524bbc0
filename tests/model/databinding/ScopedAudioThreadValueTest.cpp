/*
 * Checks ScopedAudioThreadValue, which gives a block a copy of a binding's value and, when the
 * copy changed, has it applied to the binding later on the message thread. Copies made before a
 * delivery all read the old value and only the newest changed copy is applied; a copy for a
 * destroyed binding is dropped, and a NaN copy still meets the binding's validation.
 */
#include "model/databinding/GenericProvider.h"
#include "model/databinding/ScopedAudioThreadValue.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace vantrel;
using namespace vantrel::DataBinding;

using IntCopy = ScopedAudioThreadValue<int, Binding<int>&>;
using FloatCopy = ScopedAudioThreadValue<float, Binding<float>&>;

namespace
{
class ScopedAudioThreadValueTest : public ::testing::Test
{
protected:
    // Pumps pending messages so no delivery from one test runs into the next.
    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

TEST_F (ScopedAudioThreadValueTest, HandsOverOnlyChangedCopiesNewestWins)
{
    Binding<int> scale ("OutputScale");
    scale.setValue (3);
    std::vector<std::pair<int, int>> heard;
    scale.addProvider (new GenericProvider<int> ("T::changed", [&] (const ValueChangedEvent<int>& e) {
                           heard.push_back ({ *e.value, e.notificationFlags });
                       }), true);
    // Drops the call made on attachment, leaving only deliveries from the copies.
    heard.clear();

    // Two blocks on another thread: unchanged, changed back, then two changes.
    std::thread audio ([&] {
        { IntCopy copy (scale); EXPECT_EQ (copy.value, 3); }
        { IntCopy copy (scale); copy.value = 5; copy.value = 3; }
        { IntCopy copy (scale); copy.value = 6; }
        { IntCopy copy (scale); copy.value = 8; }   // still reads 3: nothing applied yet
    });
    audio.join();
    EXPECT_EQ (scale.getValue(), 3);

    testsupport::settleMessageThread();
    // One delivery: the copy set to 5 and back to 3 counts as unchanged, and 8 replaces 6.
    EXPECT_EQ (heard, (std::vector<std::pair<int, int>> { { 8, 0 } }));
    EXPECT_EQ (scale.getValue(), 8);

    // A block after the delivery is told on its own.
    std::thread ([&] { IntCopy copy (scale); copy.value = 2; }).join();
    testsupport::settleMessageThread();
    EXPECT_EQ (heard, (std::vector<std::pair<int, int>> { { 8, 0 }, { 2, 0 } }));
}

TEST_F (ScopedAudioThreadValueTest, CopyForDestroyedBindingIsDropped)
{
    auto transpose = std::make_unique<Binding<float>> ("Transpose");
    transpose->setValue (1.0f);
    {
        FloatCopy copy (*transpose);
        copy.value = 2.5f;
    }
    transpose.reset();
    testsupport::settleMessageThread();   // under AddressSanitizer a delivery into the freed binding fails here
}

TEST_F (ScopedAudioThreadValueTest, NanCopyIsSentAndRefusedByRangeValidation)
{
    Binding<float> transpose ("Transpose");
    transpose.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, 1));
    transpose.setValue (2.0f);
    {
        FloatCopy copy (transpose);
        copy.value = std::numeric_limits<float>::quiet_NaN();
    }
    testsupport::settleMessageThread();
    // The range -24 to 24 refuses NaN, so the binding keeps 2.
    EXPECT_EQ (transpose.getValue(), 2.0f);
}
