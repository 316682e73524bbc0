/*
 * Exercises providers on a Binding: a GenericProvider calls a member function or a lambda for each
 * change it counts as new, a provider that writes into its binding is not told its own value back,
 * a change series started by one provider reaches the others, and ComponentProviderRemoveHelper
 * ties a provider to a juce::Component. Each test attaches providers made with new through
 * addProvider, drives values, and checks what the callbacks and RecordingProvider counters
 * recorded.
 */
#include "model/databinding/Provider.h"

#include "support/MessageLoop.h"
#include "model/databinding/RecordingProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;
using namespace vantrel::DataBinding;
using testsupport::RecordingProvider;

namespace
{
// Stores each event a member-function callback receives as previous value, new value and flags, so
// a test can check the exact sequence delivered.
template <typename T>
struct CallbackTarget
{
    struct Call { T previous; T value; int flags; };
    std::vector<Call> calls;
    // The event carries the new value through a pointer, so it is dereferenced to keep a copy.
    void changed (const ValueChangedEvent<T>& e) { calls.push_back ({ e.previousValue, *e.value, e.notificationFlags }); }
};
} // namespace

TEST (GenericProvider, CallsBackOnAttachmentAndOnlyForNewValues)
{
    Binding<int> b ("Transpose");
    ASSERT_TRUE (b.setValue (5).valid);
    CallbackTarget<int> target;
    auto* g = new GenericProvider<int> ("Target::changed", &target, &CallbackTarget<int>::changed);
    EXPECT_EQ (g->getName(), "Target::changed");
    EXPECT_EQ (g->getKind(), "Generic");

    // With true the provider is called at once with the binding's current value: the single call
    // shows previous 0, value 5 and flags 0.
    b.addProvider (g, true);
    ASSERT_EQ (target.calls.size(), 1u);
    EXPECT_EQ (target.calls[0].previous, 0);
    EXPECT_EQ (target.calls[0].value, 5);
    EXPECT_EQ (target.calls[0].flags, 0);

    // Of these three sets only 7 with flags 2 is new to the provider; repeating 5, and repeating 7
    // with other flags, make no call, leaving two calls in all.
    b.setValue (5);
    b.setValue (7, 2);
    b.setValue (7, 1);
    ASSERT_EQ (target.calls.size(), 2u);
    EXPECT_EQ (target.calls[1].previous, 5);
    EXPECT_EQ (target.calls[1].flags, 2);
}

TEST (GenericProvider, WithoutAttachmentValueTheFirstChangeAlwaysCounts)
{
    Binding<bool> b ("MidiInput");
    int calls = 0;
    b.addProvider (new GenericProvider<bool> ("f", [&] (const auto&) { ++calls; }), false);
    b.setValue (false);   // equals the binding's initial value, but the provider has seen nothing
    // A repeat of what the provider last received, so it is not delivered.
    b.setValue (false);
    EXPECT_EQ (calls, 1);
}

TEST (GenericProvider, NotANumberAlwaysCountsAsNew)
{
    Binding<float> b ("Free");   // accepts everything, NaN included
    int calls = 0;
    b.addProvider (new GenericProvider<float> ("f", [&] (const auto&) { ++calls; }), false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both identical NaN sets are expected to be delivered: NaN is unequal even to itself, so it
    // never counts as a repeat.
    b.setValue (nan);
    b.setValue (nan);
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (std::isnan (b.getValue()));
}

TEST (Provider, PushesItsValueWithoutHearingItBack)
{
    Binding<int> b ("InputScale");
    auto* control = new RecordingProvider<int> ("control");
    CallbackTarget<int> target;
    b.addProvider (control, false);
    b.addProvider (new GenericProvider<int> ("T::changed", &target, &CallbackTarget<int>::changed), false);

    // The change comes from the control itself: the binding takes 3 without asking the control
    // isDifferent, and only the other provider is told, with the control's flags 1.
    EXPECT_TRUE (control->onValueChanged (3, 1).valid);
    EXPECT_EQ (b.getValue(), 3);
    EXPECT_EQ (control->isDifferentCalls, 0);
    ASSERT_EQ (target.calls.size(), 1u);
    EXPECT_EQ (target.calls[0].flags, 1);

    // The value the binding holds: accepted, nobody told.
    EXPECT_EQ (control->onValueChanged (3, 1), ValidationResult<int>::accepted());
    EXPECT_EQ (target.calls.size(), 1u);

    // Unattached: accepted, nothing happens.
    RecordingProvider<int> loose ("loose");
    // A provider on no binding reports acceptance, and neither this call nor the series start
    // changes b.
    EXPECT_EQ (loose.onValueChanged (9, 1), ValidationResult<int>::accepted());
    loose.startValueChangeSeries();
    EXPECT_EQ (b.getValue(), 3);
}

TEST (Provider, SeriesReachesEveryOtherProviderInOrder)
{
    std::vector<std::string> journal;
    Binding<float> b ("Smoothing");
    auto* a = new RecordingProvider<float> ("a", &journal);
    auto* slider = new RecordingProvider<float> ("slider", &journal);
    auto* c = new RecordingProvider<float> ("c", &journal);
    b.addProvider (a, false);
    b.addProvider (slider, false);
    b.addProvider (c, false);

    // The journal has no slider entry: the provider that starts or ends a series is skipped, and
    // the others hear it in the order they were added.
    slider->startValueChangeSeries();
    slider->endValueChangeSeries();
    EXPECT_EQ (journal, (std::vector<std::string> { "a.start", "c.start", "a.end", "c.end" }));
}

TEST (ComponentProviderRemoveHelper, DeletedControlDetachesItsProvider)
{
    // A provider that serves a component, as the widget providers do.
    struct ControlProvider : RecordingProvider<int>
    {
        // Passes the deleted flag to RecordingProvider so the test sees when the provider dies;
        // removal is built after the base, with this provider and the component.
        ControlProvider (juce::Component& c, bool* deleted)
            : RecordingProvider<int> ("control", nullptr, deleted), removal (this, &c) {}
        ComponentProviderRemoveHelper<int> removal;
    };

    Binding<int> b ("OutputScale");

    // Owned by the binding: the provider goes with its control.
    bool ownedDeleted = false;
    auto knob = std::make_unique<juce::Component>();
    b.addProvider (new ControlProvider (*knob, &ownedDeleted), false);
    knob.reset();
    EXPECT_TRUE (ownedDeleted);
    EXPECT_EQ (b.getNumProviders(), 0);

    // Held by a view: the provider stays alive, unattached.
    juce::OwnedArray<ProviderBase> view;
    bool viewDeleted = false;
    auto box = std::make_unique<juce::Component>();
    auto* held = new ControlProvider (*box, &viewDeleted);
    // With the view array given, the provider belongs to the view: losing the component detaches
    // it from the binding and the component but does not delete it.
    b.addProvider (held, &view, false);
    box.reset();
    EXPECT_FALSE (viewDeleted);
    EXPECT_EQ (held->getBinding(), nullptr);
    EXPECT_EQ (held->removal.getComponent(), nullptr);
    EXPECT_EQ (b.getNumProviders(), 0);

    // A provider that goes first stops listening to its live control.
    auto label = std::make_unique<juce::Component>();
    bool labelProviderDeleted = false;
    auto* labelProvider = new ControlProvider (*label, &labelProviderDeleted);
    b.addProvider (labelProvider, false);
    b.removeProvider (labelProvider);
    EXPECT_TRUE (labelProviderDeleted);
    label.reset();   // under AddressSanitizer this fails if the freed listener were still registered
}
