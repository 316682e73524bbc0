/*
 * Checks a PlugParameterValue on a 0 to 100 ms scale: which sets it stores, how listener
 * notifications are merged onto the message thread, how PlugParameterHostAdaptor links it to a
 * host parameter through gestures, that PlugParameterChangeAndNotifyThread gives back its
 * references, and that sets from another thread neither allocate nor lock.
 */
#include "model/databinding/PlugParameter.h"

#include "support/MessageLoop.h"
#include "model/databinding/TestProcessor.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace vantrel;

namespace
{
PlugParameterValue::Ptr makeValue()
{
    // The scale maps 0 ms to position 0 and 100 ms to 1, so the default 10 ms is 0.1 normalised
    // and 40 ms is 0.4 to the host.
    return new PlugParameterValue ("Attack", ScaleDescription ({ { 0.0f, 0.0f }, { 100.0f, 1.0f } }, "ms"), 10.0f);
}

struct Heard : PlugParameterValue::Listener
{
    int count = 0;
    void plugParameterValueChanged (PlugParameterValue*) override { ++count; }
};
} // namespace

TEST (PlugParameterValue, StoresOnlyChangesInFirstThreeDecimals)
{
    auto v = makeValue();
    // 10.0004 differs from 10 only past the third decimal, so nothing is stored; 10.002 is stored,
    // and NaN is refused, leaving 10.002.
    EXPECT_FALSE (v->setValue (10.0004f));
    EXPECT_TRUE (v->setValue (10.002f));
    EXPECT_FALSE (v->setValue (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ (v->getValue(), 10.002f);

    Heard heard;
    v->addListener (&heard);
    v->setValue (20.0f);
    v->setValue (30.0f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return heard.count > 0; }));
    testsupport::settleMessageThread();
    EXPECT_EQ (heard.count, 1);   // coalesced
    v->removeListener (&heard);
}

TEST (PlugParameterValue, GestureFollowsHostAndHostIsIgnoredMeanwhile)
{
    testsupport::TestProcessor processor;
    testsupport::HostJournal host;
    processor.addListener (&host);
    auto v = makeValue();
    auto* adaptor = new PlugParameterHostAdaptor (v);
    processor.addParameter (adaptor);
    v->linkHostParameter (adaptor);
    // The name is cut to three characters, and the text 25 reads as 25 ms, which is position 0.25.
    EXPECT_EQ (adaptor->getName (3), "Att");
    EXPECT_FLOAT_EQ (adaptor->getDefaultValue(), 0.1f);
    EXPECT_FLOAT_EQ (adaptor->getValueForText ("25"), 0.25f);

    v->setValue (20.0f);   // no gesture: the host is not told
    EXPECT_TRUE (host.events.empty());

    v->beginChangeGesture();
    v->setValue (40.0f);
    adaptor->setValue (0.9f);   // the host is ignored during the plug-in's gesture
    v->endChangeGesture();
    EXPECT_FLOAT_EQ (v->getValue(), 40.0f);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 0.400", "end" }));

    // Outside a gesture the host's 0.5 is applied, which the scale turns into 50 ms.
    adaptor->setValue (0.5f);
    EXPECT_FLOAT_EQ (v->getValue(), 50.0f);
    processor.removeListener (&host);
    testsupport::settleMessageThread();
}

TEST (PlugParameterChangeAndNotifyThread, WatchesValuesUntilDestroyed)
{
    auto v = makeValue();
    Heard heard;
    v->addListener (&heard);
    {
        PlugParameterChangeAndNotifyThread thread (5);
        thread.addValue (v);
        // The same value is added twice, yet after one removeValue and the thread's destruction
        // only the test's own reference remains.
        thread.addValue (v);
        thread.startThread();
        v->setValue (60.0f);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return heard.count > 0; }));
        thread.removeValue (v.get());
    }   // stops its thread here
    EXPECT_EQ (v->getReferenceCount(), 1);
    v->removeListener (&heard);
}

TEST (PlugParameterValue, ChangesFromTheAudioThreadReachListenersOnceWithoutPosting)
{
    auto v = makeValue();
    testsupport::settleMessageThread();
    Heard heard;
    v->addListener (&heard);
    realtimeprobe::Counts counts;
    std::thread audio ([&] {
        realtimeprobe::arm();
        // The last of the 10000 sets has i = 9999, so the value ends at 9999 % 100 = 99, and
        // listeners hear one merged notification.
        for (int i = 0; i < 10000; ++i)
            v->setValue ((float) (i % 100));
        counts = realtimeprobe::disarm();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return heard.count > 0; }));
    testsupport::settleMessageThread();
    EXPECT_EQ (heard.count, 1);
    EXPECT_EQ (v->getValue(), 99.0f);
    v->removeListener (&heard);
}
