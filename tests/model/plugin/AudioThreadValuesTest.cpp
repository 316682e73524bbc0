/*
 * Checks that AudioThreadValues, built on another thread while the message thread holds all four
 * bindings' locks, copies their values without waiting for those locks. The copies are changed and
 * then destroyed on that thread. After the join and a settle of the message thread, the bindings
 * hold the new values. Their providers heard the changes in the reverse of the constructor's
 * argument order.
 */
#include "model/databinding/GenericProvider.h"
#include "model/plugin/AudioThreadValues.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::DataBinding;
using vantrel::melvane::AudioThreadValues;

TEST (AudioThreadValues, CopiesNeverWaitForALockHeldElsewhereAndEndInReverseOrder)
{
    Binding<int> inputScale ("InputScale"), inputRoot ("InputScaleRoot"), outputScale ("OutputScale");
    Binding<float> transpose ("Transpose");
    inputScale.setValue (1);
    inputRoot.setValue (2);
    outputScale.setValue (3);
    transpose.setValue (4.5f);

    std::vector<std::string> applied;
    // Adds to a binding a provider that logs the binding's name on each change; T is the binding's
    // value type, taken from getValue.
    const auto record = [&applied] (auto& binding)
    {
        using T = std::decay_t<decltype (binding.getValue())>;
        binding.addProvider (new GenericProvider<T> ("T::changed", [&applied, &binding] (const ValueChangedEvent<T>&) {
                                 applied.push_back (binding.getName());
                             }), false);
    };
    record (inputScale);
    record (inputRoot);
    record (outputScale);
    record (transpose);

    // The message thread holds every binding's lock, as while it notifies
    // providers that call into the host; the block must not wait for it.
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread audio;
    {
        const juce::ScopedLock l1 (inputScale.getLock()), l2 (inputRoot.getLock()),
                               l3 (outputScale.getLock()), l4 (transpose.getLock());
        audio = std::thread ([&] {
            AudioThreadValues copies (inputScale, inputRoot, outputScale, transpose);
            EXPECT_EQ (copies.inputScale.value, 1);
            EXPECT_EQ (copies.inputScaleRoot.value, 2);
            EXPECT_EQ (copies.outputScale.value, 3);
            EXPECT_EQ (copies.transpose.value, 4.5f);
            copies.inputScale.value = 5;
            copies.inputScaleRoot.value = 6;
            copies.outputScale.value = 7;
            copies.transpose.value = -1.0f;
            done.set_value();
        });
        // The wait runs while all four locks are still held, so a future that is ready within 20
        // seconds shows that construction and the reads never waited for them.
        EXPECT_EQ (finished.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    }
    // Joined after the lock block ends, so whatever the thread does after signalling runs with the
    // locks free.
    audio.join();

    // Settling first lets any write-back delivered as messages reach the bindings before the
    // checks.
    testsupport::settleMessageThread();
    EXPECT_EQ (applied, (std::vector<std::string> { "Transpose", "OutputScale", "InputScaleRoot", "InputScale" }));
    EXPECT_EQ (inputScale.getValue(), 5);
    EXPECT_EQ (transpose.getValue(), -1.0f);
}
