// The hand-over primitives between the audio thread and the message thread:
// the newest value always arrives whole, requests coalesce into one run per
// tick in the order of their newest requests, and neither side allocates,
// locks or waits on the audio thread's side.
#include "model/realtime/LatestValue.h"
#include "model/realtime/MessageThreadWork.h"

#include "support/MessageLoop.h"
#include "support/ThreadState.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using vantrel::realtime::LatestValue;
using vantrel::realtime::MessageThreadWork;

TEST (LatestValue, TheReaderSeesWholeValuesInOrderAndEndsWithTheNewest)
{
    struct Pair
    {
        long a, b;
    };
    LatestValue<Pair> slot;
    constexpr long last = 200000;
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (long a = 1; a <= last; ++a)
            slot.publish ({ a, a * 3 });
        done = true;
    });

    long seen = 0, torn = 0, backwards = 0;
    Pair p {};
    while (! done)
        if (slot.take (p))
        {
            torn += p.b != p.a * 3;
            backwards += p.a <= seen;
            seen = p.a;
        }
    writer.join();
    if (slot.take (p))
        seen = p.a;
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (seen, last);
    EXPECT_FALSE (slot.take (p));   // nothing new after the newest
}

TEST (MessageThreadWork, RequestsCoalesceAndRunInTheOrderOfTheirNewestRequest)
{
    std::vector<std::string> runs;
    MessageThreadWork a ([&] { runs.push_back ("a"); });
    MessageThreadWork b ([&] { runs.push_back ("b"); });
    MessageThreadWork c ([&] { runs.push_back ("c"); });

    realtimeprobe::Counts counts;
    std::thread audio ([&] {
        realtimeprobe::arm();
        for (int i = 0; i < 10000; ++i)
        {
            a.request();
            c.request();
        }
        b.request();
        a.request();
        counts = realtimeprobe::disarm();
    });
    audio.join();
    EXPECT_TRUE (runs.empty());   // only the message thread runs work
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return runs.size() >= 3; }));
    testsupport::settleMessageThread();
    EXPECT_EQ (runs, (std::vector<std::string> { "c", "b", "a" }));
}

TEST (MessageThreadWork, CancelWaitsForARunningWorkAndStopsLaterOnes)
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> inside { false }, release { false };
    auto work = std::make_unique<MessageThreadWork> ([&] {
        inside = true;
        while (! release)
            std::this_thread::yield();
        ++runs;
    });
    work->request();

    // The message thread is busy in the work while another thread cancels:
    // the cancel returns only after the run has finished. The run is let go
    // once the cancelling thread has gone to sleep in the cancel.
    std::atomic<bool> cancelled { false }, cancelledBeforeRelease { false };
    std::atomic<long> ownerId { 0 };
    std::thread releaser;
    std::thread owner ([&] {
        ownerId = testsupport::currentThreadId();
        while (! inside)
            std::this_thread::yield();
        releaser = std::thread ([&] {
            EXPECT_TRUE (testsupport::waitUntilThreadSleeps (ownerId));
            cancelledBeforeRelease = cancelled.load();
            release = true;
        });
        work->cancel();
        cancelled = true;
    });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return inside.load(); }));
    owner.join();
    releaser.join();
    EXPECT_FALSE (cancelledBeforeRelease.load());
    EXPECT_TRUE (cancelled.load());
    EXPECT_EQ (runs.load(), 1);

    // A request after the cancel never runs: a marker requested after it has.
    work->request();
    testsupport::settleMessageThread();
    EXPECT_EQ (runs.load(), 1);
    work.reset();
}
