/*
 * Exercises Binding<T>, which holds a value, an optional Validation and a list of providers that
 * are told of changes. A set validates the value, stores it, and then offers the change in
 * attachment order to each provider except its source: isDifferent is asked first, and
 * valueChanged follows only when it answers yes. A rejected value returns a correction and changes
 * nothing. Calls from other threads reach the message thread: setValue blocks until the value is
 * applied, setValueAsync posts in order, and setValueFromAudioThread keeps only the newest value
 * without allocating or locking. Further tests cover provider ownership, removal during a pass,
 * nested changes, validation swaps, lock release, and bindings destroyed with changes still
 * posted.
 */
#include "model/databinding/Binding.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/Validation.h"

#include "support/MessageLoop.h"
#include "support/ThreadState.h"
#include "model/databinding/RecordingProvider.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace vantrel;
using namespace vantrel::DataBinding;
using testsupport::RecordingProvider;

namespace
{
// Bindings live on the message thread (the test thread); the fixture drains
// the message queue between tests so that nothing posted leaks into the next.
class BindingTest : public ::testing::Test
{
protected:
    // Drains posted changes so that none of them is delivered into the next test.
    void TearDown() override { testsupport::settleMessageThread(); }

    // Runs fn on a worker thread while the message loop runs here.
    template <typename Fn>
    void runOnWorker (Fn&& fn)
    {
        // Pumps the message loop on this thread while the worker runs, because a worker's setValue
        // waits for the message thread to apply it; the assert comes after join so the thread is
        // always joined.
        std::atomic<bool> done { false };
        std::thread worker ([&] { fn(); done = true; });
        const bool finished = testsupport::pumpUntil ([&] { return done.load(); });
        worker.join();
        ASSERT_TRUE (finished);
    }
};
} // namespace

TEST_F (BindingTest, RejectedValueIsReturnedWithCorrectionAndChangesNothing)
{
    Binding<int> root ("InputScaleRoot");
    root.setValidation (new MinMaxValidation<int> (0, 11, 1));
    auto* p = new RecordingProvider<int> ("p");
    root.addProvider (p, false);
    // The counters are reset so that only the rejected calls below would show.
    ASSERT_TRUE (root.setValue (5).valid);
    p->isDifferentCalls = 0;
    p->received.clear();

    // 12 is above the maximum of 11, so it is rejected with the correction 11; -3 is rejected with
    // the correction 0.
    EXPECT_EQ (root.setValue (12), ValidationResult<int>::rejectedWith (11));
    EXPECT_EQ (root.setValue (-3, 0), ValidationResult<int>::rejectedWith (0));
    EXPECT_EQ (root.getValue(), 5);
    EXPECT_EQ (root.getRequestedValue(), 5);
    EXPECT_EQ (p->isDifferentCalls, 0);
    EXPECT_TRUE (p->received.empty());
}

TEST_F (BindingTest, ChangeIsOfferedInAttachmentOrderToAllButItsSource)
{
    std::vector<std::string> journal;
    Binding<float> b ("Transpose");
    auto* a = new RecordingProvider<float> ("a", &journal);
    auto* c = new RecordingProvider<float> ("c", &journal);
    auto* d = new RecordingProvider<float> ("d", &journal);
    // c answers that its value is not different, so it is asked but never told.
    c->different = false;
    b.addProvider (a, false);
    b.addProvider (c, false);
    b.addProvider (d, false);

    // a is the source, so it is skipped; c is only asked, while d is asked and then told.
    EXPECT_TRUE (a->onValueChanged (3.0f, 1).valid);
    EXPECT_EQ (journal, (std::vector<std::string> { "c.isDifferent", "d.isDifferent", "d.valueChanged" }));
    ASSERT_EQ (d->received.size(), 1u);
    // previous is the binding's initial value, 0.
    EXPECT_EQ (d->received[0].previous, 0.0f);
    EXPECT_EQ (d->received[0].value, 3.0f);
    EXPECT_EQ (d->received[0].flags, 1);
    EXPECT_EQ (d->received[0].source, a);

    // The plain setter has no source: everyone is asked, even for the value
    // the binding already holds.
    journal.clear();
    EXPECT_TRUE (b.setValue (3.0f, 0).valid);
    EXPECT_EQ (journal, (std::vector<std::string> { "a.isDifferent", "a.valueChanged", "c.isDifferent",
                                                    "d.isDifferent", "d.valueChanged" }));
    EXPECT_EQ (d->received.back().previous, 3.0f);

    // A provider pushing the value the binding holds changes nothing.
    journal.clear();
    // The binding already holds 3, so no provider is even asked.
    EXPECT_EQ (d->onValueChanged (3.0f, 1), ValidationResult<float>::accepted());
    EXPECT_TRUE (journal.empty());
}

TEST_F (BindingTest, SetValueFromWorkerWaitsForMessageThreadAndReturnsItsResult)
{
    Binding<int> b ("OutputScale");
    b.setValidation (new MinMaxValidation<int> (0, 10, 0));
    auto* p = new RecordingProvider<int> ("p");
    b.addProvider (p, false);

    ValidationResult<int> accepted, rejected;
    int valueSeenByWorker = -1;
    runOnWorker ([&] {
        accepted = b.setValue (7, 2);
        valueSeenByWorker = b.getValue();   // applied before setValue returned
        // 40 is above the maximum of 10; the rejection is returned to the worker.
        rejected = b.setValue (40);
    });

    EXPECT_EQ (accepted, ValidationResult<int>::accepted());
    EXPECT_EQ (rejected, ValidationResult<int>::rejected());
    EXPECT_EQ (valueSeenByWorker, 7);
    ASSERT_EQ (p->received.size(), 1u);
    EXPECT_EQ (p->received[0].flags, 2);
    EXPECT_TRUE (p->received[0].onMessageThread);
}

TEST_F (BindingTest, SetValueAsyncIsDeferredAndAppliedInPostingOrder)
{
    Binding<int> b ("InputScale");
    auto* p = new RecordingProvider<int> ("p");
    b.addProvider (p, false);
    ASSERT_TRUE (b.setValue (1).valid);

    // Posted changes are not applied until the message loop runs, so the value stays 1.
    b.setValueAsync (4, 1);
    b.setValueAsync (6, 2);
    EXPECT_EQ (b.getValue(), 1);

    // Three changes: the synchronous 1 and the two posted ones.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return p->received.size() == 3; }));
    EXPECT_EQ (b.getValue(), 6);
    EXPECT_EQ (p->received[1].value, 4);
    EXPECT_EQ (p->received[1].flags, 1);
    EXPECT_EQ (p->received[2].value, 6);
    // previous is 4, which shows the posted changes were applied in the order they were posted.
    EXPECT_EQ (p->received[2].previous, 4);
}

TEST_F (BindingTest, ChangePostedForDestroyedBindingIsDropped)
{
    // Under AddressSanitizer a delivery into the freed binding would fail here.
    auto b = std::make_unique<Binding<float>> ("DryWet");
    // A change is posted and the binding is destroyed before the loop runs; settling must drop the
    // delivery.
    b->setValueAsync (0.5f, 0);
    b.reset();
    testsupport::settleMessageThread();

    // A worker waiting on a change whose binding goes before delivery is
    // released with a rejected result.
    auto waiting = std::make_unique<Binding<float>> ("Smoothing");
    std::atomic<bool> validatedOnWorker { false };
    // Sets the flag when it runs off the message thread, which tells the test the worker has
    // validated and is about to post.
    struct SignallingValidation : Validation<float>
    {
        std::atomic<bool>& flag;
        explicit SignallingValidation (std::atomic<bool>& f) : flag (f) {}
        ValidationResult<float> validate (const float&) const override
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                flag = true;
            return ValidationResult<float>::accepted();
        }
        std::string describe() const override { return {}; }
    };
    waiting->setValidation (new SignallingValidation (validatedOnWorker));

    ValidationResult<float> result = ValidationResult<float>::accepted();
    std::atomic<bool> done { false };
    std::atomic<long> workerId { 0 };
    std::thread worker ([&] { workerId = testsupport::currentThreadId(); result = waiting->setValue (0.25f); done = true; });
    // Spins until the worker has passed validation.
    while (! validatedOnWorker)
        std::this_thread::yield();
    // Once validated, the worker posts the change and goes to sleep until it
    // is delivered: nothing else it does blocks.
    EXPECT_TRUE (testsupport::waitUntilThreadSleeps (workerId));
    // Destroys the binding while the worker is waiting on it.
    waiting.reset();
    const bool finished = testsupport::pumpUntil ([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE (finished);
    EXPECT_EQ (result, ValidationResult<float>::rejected());
}

TEST_F (BindingTest, WeakReferenceAndUnownedProviderOutliveBinding)
{
    juce::OwnedArray<ProviderBase> view;
    bool ownedDeleted = false, unownedDeleted = false;
    auto* owned = new RecordingProvider<bool> ("owned", nullptr, &ownedDeleted);
    auto* unowned = new RecordingProvider<bool> ("unowned", nullptr, &unownedDeleted);

    auto b = std::make_unique<Binding<bool>> ("LearnKey");
    // Destroying the binding clears weak references and deletes the providers it owns.
    juce::WeakReference<Binding<bool>> ref (b.get());
    b->addProvider (owned, true);
    // This overload puts the provider in view, which owns it, so the binding must not delete it.
    b->addProvider (unowned, &view, true);
    EXPECT_EQ (unowned->getBinding(), b.get());

    b.reset();
    EXPECT_EQ (ref.get(), nullptr);
    EXPECT_TRUE (ownedDeleted);
    EXPECT_FALSE (unownedDeleted);
    EXPECT_EQ (unowned->getBinding(), nullptr);
    view.clear();   // its destructor must not touch the freed binding
    EXPECT_TRUE (unownedDeleted);
}

TEST_F (BindingTest, RemovingProvidersDeletesOnlyOwnedOnes)
{
    juce::OwnedArray<ProviderBase> view;
    bool ownedDeleted = false, viewDeleted = false;
    auto* owned = new RecordingProvider<int> ("owned", nullptr, &ownedDeleted);
    auto* inView = new RecordingProvider<int> ("inView", nullptr, &viewDeleted);
    Binding<int> b ("Transpose");
    b.addProvider (owned, false);
    b.addProvider (inView, &view, false);
    b.addProvider (inView, &view, false);   // added once only
    EXPECT_EQ (b.getNumProviders(), 2);
    EXPECT_EQ (view.size(), 1);

    b.removeProvider (owned);
    EXPECT_TRUE (ownedDeleted);
    b.removeProvider (inView);
    EXPECT_FALSE (viewDeleted);
    EXPECT_EQ (inView->getBinding(), nullptr);
    EXPECT_EQ (inView->bindingChanges, 2);   // attached, then removed
    EXPECT_EQ (b.getNumProviders(), 0);
    EXPECT_TRUE (b.setValue (3).valid);
    EXPECT_TRUE (inView->received.empty());
}

TEST_F (BindingTest, ProviderRemovedDuringNotificationIsNotTouched)
{
    juce::OwnedArray<ProviderBase> view;
    Binding<int> b ("OutputScale");
    auto* first = new RecordingProvider<int> ("first");
    auto* victim = new RecordingProvider<int> ("victim");
    auto* last = new RecordingProvider<int> ("last");
    b.addProvider (first, false);
    b.addProvider (victim, &view, false);
    b.addProvider (last, false);
    // A callback deletes a control's provider in the middle of the pass.
    first->onChange = [&] (const auto&) { view.clear(); };

    // victim is deleted in the middle of the pass; last is still told, and the binding drops the
    // removed provider.
    EXPECT_TRUE (b.setValue (2).valid);
    EXPECT_EQ (b.getNumProviders(), 2);
    ASSERT_EQ (last->received.size(), 1u);
    EXPECT_TRUE (b.setValue (3).valid);
    EXPECT_EQ (last->received.size(), 2u);
}

TEST_F (BindingTest, NestedChangeOfSameBindingSupersedesOuterPass)
{
    Binding<int> b ("InputScaleRoot");
    auto* fixer = new RecordingProvider<int> ("fixer");
    auto* watcher = new RecordingProvider<int> ("watcher");
    b.addProvider (fixer, false);
    b.addProvider (watcher, false);
    // While reporting 13, fixer sets the binding to 1 from inside its callback.
    fixer->onChange = [&] (const auto& e) { if (*e.value == 13) b.setValue (1, 0); };

    EXPECT_TRUE (b.setValue (13, 0).valid);
    EXPECT_EQ (b.getValue(), 1);
    // The inner change ran to completion; the outer pass does not go on to
    // report 13, which the binding no longer holds.
    ASSERT_EQ (watcher->received.size(), 1u);
    EXPECT_EQ (watcher->received[0].value, 1);
    EXPECT_EQ (watcher->received[0].previous, 13);
}

TEST_F (BindingTest, SetValidationTellsProvidersWithoutRevalidating)
{
    Binding<int> b ("MidiQuantiseRange");
    auto* p = new RecordingProvider<int> ("p");
    b.addProvider (p, false);
    // Attaching a provider counts as one validation change.
    EXPECT_EQ (p->validationChanges, 1);
    ASSERT_TRUE (b.setValue (9).valid);

    // With only 1 and 2 allowed, the held 9 is kept, but setting 9 again is now rejected.
    b.setValidation (new AllowedValuesValidation ({ { 1, "one" }, { 2, "two" } }));
    EXPECT_EQ (p->validationChanges, 2);
    EXPECT_EQ (b.getValue(), 9);
    EXPECT_FALSE (b.setValue (9).valid);
    EXPECT_FALSE (b.validate (3).valid);
}

TEST_F (BindingTest, ProvidersAreToldWithTheLockReleased)
{
    // Two callbacks that each set the other binding: with the lock held
    // during callbacks they would hold both locks in opposite orders. Any
    // other thread can take a binding's lock while its providers are told.
    Binding<int> first ("First"), second ("Second");
    std::vector<bool> lockFree;
    // Tries the binding's lock from another thread: it succeeds only if this thread is not holding
    // the lock.
    const auto othersCanLock = [] (Binding<int>& b) {
        return std::async (std::launch::async, [&b] {
                   const bool got = b.getLock().tryEnter();
                   if (got)
                       b.getLock().exit();
                   return got;
               }).get();
    };
    first.addProvider (new GenericProvider<int> ("T::first", [&] (const ValueChangedEvent<int>& e) {
                           lockFree.push_back (othersCanLock (first));
                           second.setValue (*e.value + 1);
                       }), false);
    second.addProvider (new GenericProvider<int> ("T::second", [&] (const ValueChangedEvent<int>& e) {
                            lockFree.push_back (othersCanLock (second) && othersCanLock (first));
                            if (*e.value < 10)
                                first.setValue (*e.value + 1);
                        }), false);
    // The callbacks bounce back and forth: first gets 1, 3, 5, 7, 9 and second gets 2, 4, 6, 8,
    // 10, where the chain stops. That makes ten callbacks, each of which must find the lock free.
    first.setValue (1);
    EXPECT_EQ (first.getValue(), 9);
    EXPECT_EQ (second.getValue(), 10);
    EXPECT_EQ (lockFree, std::vector<bool> (10, true));
}

TEST_F (BindingTest, ValuesFromTheAudioThreadArriveNewestFirstWithoutWaiting)
{
    Binding<int> b ("OutputScale");
    std::vector<int> heard;
    b.addProvider (new GenericProvider<int> ("T::changed", [&] (const ValueChangedEvent<int>& e) { heard.push_back (*e.value); }),
                   false);

    realtimeprobe::Counts counts;
    std::thread audio ([&] {
        realtimeprobe::arm();
        // Ten thousand values from a thread that is not the message thread, with the probe
        // counting allocations and locks.
        for (int v = 0; v < 10000; ++v)
            b.setValueFromAudioThread (v);
        counts = realtimeprobe::disarm();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    // Nothing is applied until the message thread runs.
    EXPECT_EQ (b.getValue(), 0);

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return b.getValue() == 9999; }));
    testsupport::settleMessageThread();
    // Only the newest value, 9999, reaches the provider.
    EXPECT_EQ (heard, std::vector<int> { 9999 });
}
