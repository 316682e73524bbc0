/*
 * Exercises AudioParameterFloat, a host parameter that keeps a normalised value in 0..1 and maps
 * it through a NormalisableRangeConverter to a real value. The tests check the defaults, the
 * pending-change flags read by takeChangedValue and takeChangedRealValue, clamping and the refusal
 * of NaN, and ignoring early host values. They also check text conversion that is the same in
 * every locale, and listener reports that are coalesced onto the message thread in registration
 * order. Each test owns its parameter, and TearDown drains the message thread between tests.
 */
#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/NormalisableRangeConverter.h"

#include "support/InWholeLocale.h"
#include "support/MessageLoop.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using vantrel::AudioParameterFloat;
using vantrel::NormalisableRangeConverter;

namespace
{
// Listener that records each (normalised, real) pair it hears, and appends its name to a shared
// journal when order is set, so a test can check the order of calls across listeners.
struct Recorder : AudioParameterFloat::Listener
{
    std::string name;
    // Shared by several recorders; when null, the call order is not recorded.
    std::vector<std::string>* order = nullptr;
    std::vector<std::pair<float, float>> heard;
    void parameterValueChanged (AudioParameterFloat*, float n, float r) override
    {
        heard.emplace_back (n, r);
        if (order != nullptr)
            order->push_back (name);
    }
};

class AudioParameterFloatTest : public ::testing::Test
{
protected:
    // Runs whatever the parameters posted, so that none of it runs during the next test.
    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

TEST_F (AudioParameterFloatTest, StartsAtDefaultWithOneChangeToTake)
{
    auto* p = new AudioParameterFloat ("DryWet", 75.0f, "%", true,
                                       new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 100.0f)));
    std::unique_ptr<AudioParameterFloat> owner (p);
    // A default of 75 in the range 0..100 gives a normalised value of 0.75.
    EXPECT_FLOAT_EQ (p->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.75f);
    EXPECT_FLOAT_EQ (p->getRealValue(), 75.0f);
    EXPECT_EQ (p->getName (2), "DryWet");
    EXPECT_EQ (p->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());

    // A new parameter has its default pending as a real-value change; once that is taken,
    // takeChangedValue finds nothing and leaves n untouched.
    float real = -1.0f;
    EXPECT_TRUE (p->takeChangedRealValue (real));
    EXPECT_FLOAT_EQ (real, 75.0f);
    float n = -1.0f;
    EXPECT_FALSE (p->takeChangedValue (n));
    EXPECT_EQ (n, -1.0f);

    p->setValue (0.5f);
    p->setValue (0.5f);   // same value: no second change
    EXPECT_TRUE (p->takeChangedValue (n));
    EXPECT_FLOAT_EQ (n, 0.5f);
    EXPECT_FALSE (p->takeChangedValue (n));
}

TEST_F (AudioParameterFloatTest, ClampsAndRefusesNotANumber)
{
    std::unique_ptr<AudioParameterFloat> p (new AudioParameterFloat (
        "Transpose", 0.0f, "st", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (-24.0f, 24.0f))));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float dummy;
    // Takes the pending default, so the later takes see only the changes made here.
    p->takeChangedValue (dummy);

    // Normalised values outside 0..1 clamp to its ends.
    p->setValue (1.7f);
    EXPECT_EQ (p->getValue(), 1.0f);
    p->setValue (-0.2f);
    EXPECT_EQ (p->getValue(), 0.0f);
    p->takeChangedValue (dummy);

    // NaN is ignored by both setters: the value stays at 0 and no change becomes pending.
    p->setValue (nan);
    p->setRealValueNotifyingHost (nan);
    EXPECT_EQ (p->getValue(), 0.0f);
    EXPECT_FALSE (p->takeChangedValue (dummy));

    // Infinity clamps to the top of the range, 24.
    p->setRealValueNotifyingHost (inf);
    EXPECT_EQ (p->getValue(), 1.0f);
    EXPECT_EQ (p->getRealValue(), 24.0f);

    // Text that is not a number maps to the current value.
    EXPECT_EQ (p->getValueForText ("nan"), p->getValue());
    // The unit after the number is ignored: 12 in -24..24 is (12 + 24) / 48 = 0.75, and -100
    // clamps to 0.
    EXPECT_FLOAT_EQ (p->getValueForText ("12 st"), 0.75f);
    EXPECT_FLOAT_EQ (p->getValueForText ("-100"), 0.0f);
}

TEST_F (AudioParameterFloatTest, IgnoresFirstNineHostValuesWhenAsked)
{
    std::unique_ptr<AudioParameterFloat> p (new AudioParameterFloat (
        "Smoothing", 0.0f, "ms", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 100.0f))));
    // After this call, the first nine setValue calls leave the value at 0; the tenth and later
    // calls apply.
    p->ignoreFirstHostValues();
    for (int call = 1; call <= 9; ++call)
    {
        p->setValue (0.1f * (float) call);
        EXPECT_EQ (p->getValue(), 0.0f) << "call " << call;
    }
    p->setValue (0.95f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.95f);
    p->setValue (0.25f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.25f);
}

TEST_F (AudioParameterFloatTest, ReportsCoalescedInRegistrationOrder)
{
    std::unique_ptr<AudioParameterFloat> p (new AudioParameterFloat (
        "RootPitch", 0.0f, "", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 11.0f))));
    std::vector<std::string> order;
    Recorder first, second;
    first.name = "first";
    second.name = "second";
    first.order = second.order = &order;
    p->addListener (&first);
    p->addListener (&second);
    // first is added twice and a null pointer is added; the journal below shows each real listener
    // called once.
    p->addListener (&first);
    p->addListener (static_cast<AudioParameterFloat::Listener*> (nullptr));

    // Two sets made before the message loop runs reach each listener as one report with the newest
    // value: 0.4 in 0..11 is the real value 4.4.
    p->setValue (0.2f);
    p->setValue (0.4f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! first.heard.empty(); }));
    testsupport::settleMessageThread();
    ASSERT_EQ (first.heard.size(), 1u);
    EXPECT_FLOAT_EQ (first.heard[0].first, 0.4f);
    EXPECT_FLOAT_EQ (first.heard[0].second, 4.4f);
    EXPECT_EQ (order, (std::vector<std::string> { "first", "second" }));

    // Once removed, first hears nothing of 0.6, while second gets its second report.
    p->removeListener (&first);
    p->setValue (0.6f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return second.heard.size() == 2; }));
    EXPECT_EQ (first.heard.size(), 1u);
}

TEST_F (AudioParameterFloatTest, TextIsRealValueWithoutTrailingZeros)
{
    std::unique_ptr<AudioParameterFloat> wide (new AudioParameterFloat (
        "Sensitivity", 0.0f, "%", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 300.0f))));
    std::unique_ptr<AudioParameterFloat> narrow (new AudioParameterFloat (
        "Transients", 0.0f, "%", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 150.0f))));
    // 0.5 of 0..300 is 150, written without a decimal point or trailing zeros.
    EXPECT_EQ (wide->getText (0.5f, 2), "150");
    EXPECT_EQ (narrow->getText (1.0f / 3.0f, 2), "50");
    // 0.5 / 300 maps back to the real value 0.5, kept because the length allowed is 100.
    EXPECT_EQ (wide->getText (0.5f / 300.0f, 100), "0.5");
}

// A host's text for a value and back, the same in every locale, the
// program's global one included: the text is written with '.', and read
// with '.' or a single ',' as the decimal sign, a unit after it ignored.
TEST_F (AudioParameterFloatTest, TextAndBackAreTheSameInEveryLocale)
{
    std::unique_ptr<AudioParameterFloat> p (new AudioParameterFloat (
        "Smoothing", 0.0f, "ms", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 3000.0f))));
    for (const char* locale : testsupport::everyTestLocale)
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        EXPECT_EQ (p->getText (1234.5f / 3000.0f, 100), "1234.5");
        EXPECT_FLOAT_EQ (p->getValueForText ("1234.5"), 1234.5f / 3000.0f);
        EXPECT_FLOAT_EQ (p->getValueForText ("120.25 ms"), 120.25f / 3000.0f);
        EXPECT_FLOAT_EQ (p->getValueForText ("120,25"), 120.25f / 3000.0f);
    }
}

TEST_F (AudioParameterFloatTest, DenseAutomationOnTheAudioThreadReachesListenersOnceWithTheNewest)
{
    std::unique_ptr<AudioParameterFloat> p (new AudioParameterFloat (
        "DryWet", 100.0f, "%", true, new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 100.0f))));
    // Lets the default's update run before the listener is added, so the listener hears only the
    // automation.
    testsupport::settleMessageThread();
    Recorder listener;
    p->addListener (&listener);

    realtimeprobe::Counts counts;
    // Ten thousand sets on a separate thread with the probe armed: setValue must neither allocate
    // nor lock.
    std::thread audio ([&] {
        realtimeprobe::arm();
        for (int i = 1; i <= 10000; ++i)
            p->setValue ((float) (i % 1000) / 1000.0f);
        counts = realtimeprobe::disarm();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0);   // nothing posted
    EXPECT_EQ (counts.locks, 0);

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! listener.heard.empty(); }));
    testsupport::settleMessageThread();
    ASSERT_EQ (listener.heard.size(), 1u);
    EXPECT_FLOAT_EQ (listener.heard[0].first, 0.0f);   // 10000 % 1000
    p->removeListener (&listener);
}
