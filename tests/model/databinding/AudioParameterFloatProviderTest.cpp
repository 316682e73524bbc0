#include "model/databinding/AudioParameterFloatProvider.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/NormalisableRangeConverter.h"
#include "model/databinding/SliderProvider.h"

#include "support/MessageLoop.h"
#include "model/databinding/TestProcessor.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::DataBinding;

namespace
{
// A processor with one parameter, a host journal, and a float binding
// coupled to the parameter the way the plug-in couples them.
template <typename T>
class ParameterFixture
{
public:
    ParameterFixture (const char* name, float lo, float hi)
        : binding (name)
    {
        parameter = new AudioParameterFloat (name, 0.0f, "", true,
                                             new NormalisableRangeConverter (juce::NormalisableRange<float> (lo, hi)));
        processor.addParameter (parameter);
        processor.addListener (&host);
        provider = new AudioParameterFloatProvider<T> (parameter, new StaticCastConverter<float, T>());
        provider->setValueConverter (new StaticCastConverter<float, T>());
        binding.addProvider (provider, false);
        binding.addProvider (new GenericProvider<T> ("Test::changed", [this] (const ValueChangedEvent<T>& e) {
                                 changes.push_back ({ *e.value, e.notificationFlags });
                             }), false);
    }

    ~ParameterFixture() { processor.removeListener (&host); }

    // The host sets a real value, then the message loop delivers it.
    void hostSets (float real)
    {
        float n = 0.0f;
        ASSERT_TRUE (parameter->toNormalised (real, n));
        parameter->setValue (n);
    }

    // Until the parameter's update (a tick of the message thread's work
    // timer) and whatever it set off have run.
    void settle() { testsupport::settleMessageThread(); }

    testsupport::TestProcessor processor;
    testsupport::HostJournal host;
    AudioParameterFloat* parameter = nullptr;
    Binding<T> binding;
    AudioParameterFloatProvider<T>* provider = nullptr;
    std::vector<std::pair<T, int>> changes;
};

class AudioParameterFloatProviderTest : public ::testing::Test
{
protected:
    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

TEST_F (AudioParameterFloatProviderTest, NameAndKind)
{
    ParameterFixture<float> f ("Sensitivity", 0.0f, 300.0f);
    EXPECT_EQ (f.provider->getName(), "SensitivityParameter");
    EXPECT_EQ (f.provider->getKind(), "AudioParameterFloat");

    auto* p = new AudioParameterFloat ("MixParameter", 0.0f, "", true,
                                       new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 1.0f)));
    f.processor.addParameter (p);
    AudioParameterFloatProvider<float> q (p, new StaticCastConverter<float, float>());
    EXPECT_EQ (q.getName(), "MixParameter");
}

TEST_F (AudioParameterFloatProviderTest, HostValuesReachBindingCoalescedWithFlagTwo)
{
    ParameterFixture<float> f ("Smoothing", 0.0f, 100.0f);
    f.hostSets (0.0f);   // the first report of 0 is not news
    f.parameter->triggerUpdate();
    f.settle();
    EXPECT_TRUE (f.changes.empty());

    f.hostSets (20.0f);
    f.hostSets (40.0f);
    f.settle();
    ASSERT_EQ (f.changes.size(), 1u);
    EXPECT_FLOAT_EQ (f.changes[0].first, 40.0f);
    EXPECT_EQ (f.changes[0].second, 2);
    // The provider is the change's source: nothing went back to the host.
    EXPECT_TRUE (f.host.events.empty());
}

TEST_F (AudioParameterFloatProviderTest, IntBindingTruncatesHostValue)
{
    ParameterFixture<int> f ("RootPitch", 0.0f, 11.0f);
    f.hostSets (4.7f);
    f.settle();
    EXPECT_EQ (f.binding.getValue(), 4);
    EXPECT_NEAR (f.parameter->getRealValue(), 4.7f, 1e-5f);
}

TEST_F (AudioParameterFloatProviderTest, BindingChangesReachHostOnlyWhenReallyDifferent)
{
    ParameterFixture<float> f ("DryWet", 0.0f, 100.0f);
    EXPECT_TRUE (f.binding.setValue (50.0f).valid);
    EXPECT_FLOAT_EQ (f.parameter->getRealValue(), 50.0f);
    ASSERT_EQ (f.host.events, (std::vector<std::string> { "value 0.500" }));

    // Within float tolerance of the parameter's value: the parameter is left alone.
    const float nearlyFifty = std::nextafter (f.parameter->getRealValue(), 100.0f);
    EXPECT_TRUE (f.binding.setValue (nearlyFifty).valid);
    EXPECT_EQ (f.host.events.size(), 1u);

    // The parameter's own update comes back and is not passed on again.
    f.settle();
    EXPECT_EQ (f.host.events.size(), 1u);
    EXPECT_EQ (f.changes.size(), 2u);
}

TEST_F (AudioParameterFloatProviderTest, HostRepeatingOldValueAfterControlChangeIsStillApplied)
{
    ParameterFixture<float> f ("Transients", 0.0f, 100.0f);
    f.hostSets (10.0f);
    f.settle();
    ASSERT_FLOAT_EQ (f.binding.getValue(), 10.0f);

    // A control moves the binding to 20; before the parameter's update runs,
    // the host sets 10 again. Both reach the parameter; one coalesced update
    // reports 10, the same real value the provider acted on last time.
    EXPECT_TRUE (f.binding.setValue (20.0f, 1).valid);
    f.hostSets (10.0f);
    f.settle();

    EXPECT_FLOAT_EQ (f.parameter->getRealValue(), 10.0f);
    EXPECT_FLOAT_EQ (f.binding.getValue(), 10.0f);   // not left at 20
}

TEST_F (AudioParameterFloatProviderTest, SliderDragIsOneGestureAtTheHost)
{
    ParameterFixture<float> f ("PitchCorrect", 0.0f, 100.0f);
    EXPECT_TRUE (f.binding.setValue (20.0f).valid);
    f.settle();
    f.host.events.clear();

    juce::Slider slider;
    slider.setRange (0.0, 100.0);
    juce::OwnedArray<ProviderBase> view;
    auto* sliderProvider = new SliderProvider (slider);
    f.binding.addProvider (sliderProvider, &view, true);

    // What a mouse drag tells the slider's listeners.
    sliderProvider->sliderDragStarted (&slider);
    for (double v : { 24.0, 27.0, 30.0 })
        slider.setValue (v, juce::sendNotificationSync);
    sliderProvider->sliderDragEnded (&slider);

    EXPECT_EQ (f.host.events, (std::vector<std::string> { "begin", "value 0.240", "value 0.270", "value 0.300", "end" }));
    EXPECT_FLOAT_EQ (f.binding.getValue(), 30.0f);
}

TEST_F (AudioParameterFloatProviderTest, OverlappingSeriesKeepGesturesBalanced)
{
    ParameterFixture<float> f ("Sensitivity", 0.0f, 100.0f);
    juce::OwnedArray<ProviderBase> view;
    juce::Slider a, b;
    auto* pa = new SliderProvider (a);
    auto* pb = new SliderProvider (b);
    f.binding.addProvider (pa, &view, false);
    f.binding.addProvider (pb, &view, false);

    pa->startValueChangeSeries();
    pb->startValueChangeSeries();
    pa->endValueChangeSeries();
    pb->endValueChangeSeries();
    pb->endValueChangeSeries();   // unmatched end: nothing
    EXPECT_EQ (f.host.events, (std::vector<std::string> { "begin", "end" }));

    // A provider that goes with a gesture open closes it.
    pa->startValueChangeSeries();
    f.binding.removeProvider (f.provider);
    EXPECT_EQ (f.host.events.back(), "end");
}
