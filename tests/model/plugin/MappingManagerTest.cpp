#include "model/plugin/MappingManager.h"

#include "support/MessageLoop.h"
#include "tools/melvane-host/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using vantrel::melvane::DegreeMapping;
using vantrel::melvane::MappingManager;

namespace
{
struct Call
{
    int listener;
    DegreeMapping oldMapping, newMapping;
    bool fromAudioThread;
};

struct RecordingListener : MappingManager::Listener
{
    RecordingListener (int idIn, std::vector<Call>& logIn) : id (idIn), log (logIn) {}

    void mappingChanged (const DegreeMapping& o, const DegreeMapping& n, bool fromAudio) override
    {
        log.push_back ({ id, o, n, fromAudio });
        if (onCall)
            onCall();
    }

    int id;
    std::vector<Call>& log;
    std::function<void()> onCall;
};

DegreeMapping withTarget (int source, int target)
{
    DegreeMapping m;
    m.setTarget (source, target);
    return m;
}
} // namespace

TEST (MappingManager, MessageThreadChangeCallsListenersAtOnceInRegistrationOrder)
{
    std::vector<Call> log;
    RecordingListener first (1, log), second (2, log), third (3, log);
    MappingManager manager;
    manager.addListener (&first);
    manager.addListener (&second);
    manager.addListener (&third);
    manager.addListener (&second); // already there
    manager.addListener (nullptr);

    manager.setMapping (DegreeMapping()); // equal to the current one
    EXPECT_TRUE (log.empty());

    const auto changed = withTarget (2, 3);
    manager.setMapping (changed);
    EXPECT_EQ (manager.getMapping(), changed);
    ASSERT_EQ (log.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (log[(size_t) i].listener, i + 1);
        EXPECT_EQ (log[(size_t) i].oldMapping, DegreeMapping());
        EXPECT_EQ (log[(size_t) i].newMapping, changed);
        EXPECT_FALSE (log[(size_t) i].fromAudioThread);
    }
}

TEST (MappingManager, RegistrationChangesDuringACall)
{
    std::vector<Call> log;
    RecordingListener first (1, log), second (2, log), late (3, log);
    MappingManager manager;
    manager.addListener (&first);
    manager.addListener (&second);

    // The first listener removes the second (not yet called) and adds a new one.
    first.onCall = [&] {
        manager.removeListener (&second);
        manager.addListener (&late);
    };
    manager.setMapping (withTarget (0, 5));
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].listener, 1);

    first.onCall = nullptr;
    log.clear();
    manager.setMapping (withTarget (0, 6));
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].listener, 1);
    EXPECT_EQ (log[1].listener, 3);

    // Added twice, removed once: gone.
    log.clear();
    manager.addListener (&late);
    manager.removeListener (&late);
    manager.setMapping (withTarget (0, 7));
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].listener, 1);
}

TEST (MappingManager, AudioThreadChangesCoalesceToTheNewestOnTheMessageThread)
{
    std::vector<Call> log;
    RecordingListener listener (1, log);
    MappingManager manager;
    manager.addListener (&listener);

    // A burst far beyond any queue: nothing blocks, nothing is posted, and
    // the message thread ends with the last mapping, told once.
    constexpr int burst = 10000;
    const auto nth = [] (int k) { return withTarget (k % 12, (k * 7 + 1) % 12); };
    realtimeprobe::Counts counts;
    std::thread audio ([&] {
        realtimeprobe::arm();
        manager.setMappingFromAudioThread (DegreeMapping()); // unchanged: nothing to tell
        for (int k = 0; k < burst; ++k)
            manager.setMappingFromAudioThread (nth (k));
        counts = realtimeprobe::disarm();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);

    EXPECT_EQ (manager.getMapping(), nth (burst - 1));
    EXPECT_TRUE (log.empty()); // nothing runs before the message loop does

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! log.empty(); }));
    testsupport::settleMessageThread();
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].oldMapping, DegreeMapping());
    EXPECT_EQ (log[0].newMapping, nth (burst - 1));
    EXPECT_TRUE (log[0].fromAudioThread);

    // Later changes continue from what the listeners last heard, whoever
    // makes them; a message-thread change folds in an undelivered one.
    const auto a = withTarget (2, 9);
    const auto b = withTarget (3, 9);
    std::thread ([&] { manager.setMappingFromAudioThread (a); }).join();
    manager.setMapping (b);
    manager.deliverAudioThreadChanges();
    testsupport::settleMessageThread();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[1].oldMapping, nth (burst - 1));
    EXPECT_EQ (log[1].newMapping, b);
    EXPECT_FALSE (log[1].fromAudioThread);
}

TEST (MappingManager, QueuedChangeForADestroyedManagerIsDropped)
{
    std::vector<Call> log;
    RecordingListener listener (1, log);
    {
        MappingManager manager;
        manager.addListener (&listener);
        manager.setMappingFromAudioThread (withTarget (3, 0));
        manager.setMappingFromAudioThread (withTarget (3, 1));
    }
    testsupport::settleMessageThread();
    EXPECT_TRUE (log.empty());
}

// One writer on each thread; every read, on either side and in every
// notification, must be one whole mapping that some writer wrote.
TEST (MappingManager, ConcurrentWritersNeverProduceATornMapping)
{
    // Pattern k: targets shifted by k, active set all or alternate degrees.
    const auto pattern = [] (int k) {
        DegreeMapping m;
        for (int i = 0; i < 12; ++i)
            m.setTarget (i, (i + k) % 12);
        if (k % 2 != 0)
            m.setActiveSet (std::bitset<12> (0x555));
        return m;
    };
    const auto isWhole = [&] (const DegreeMapping& m) {
        const int k = (m.getTarget (0) + 12) % 12;
        return m == pattern (k);
    };

    std::atomic<int> tornReads { 0 };
    std::vector<Call> log;
    RecordingListener listener (1, log);
    MappingManager manager;
    manager.addListener (&listener);

    constexpr int iterations = 20000;
    std::atomic<bool> audioDone { false };
    std::thread audio ([&] {
        std::mt19937 rng (7);
        for (int n = 0; n < iterations; ++n)
        {
            if (! isWhole (manager.getMapping()))
                ++tornReads;
            manager.setMappingFromAudioThread (pattern ((int) (rng() % 12)));
        }
        audioDone = true;
    });

    std::mt19937 rng (11);
    for (int n = 0; n < iterations || ! audioDone; ++n)
    {
        if (! isWhole (manager.getMapping()))
            ++tornReads;
        manager.setMapping (pattern ((int) (rng() % 12)));
        if (n % 64 == 0)
            manager.deliverAudioThreadChanges();
    }
    audio.join();
    // A last change from the audio thread, to a mapping that is neither the
    // current one nor the one the listeners heard last (a change back to
    // that one is rightly not reported).
    int last = 0;
    while (pattern (last) == manager.getMapping() || (! log.empty() && pattern (last) == log.back().newMapping))
        ++last;
    const size_t heardBefore = log.size();
    std::thread ([&] { manager.setMappingFromAudioThread (pattern (last)); }).join();

    // Its delivery arrives on the message thread's next tick, however busy
    // the machine is.
    EXPECT_TRUE (testsupport::pumpUntil ([&] {
        return std::any_of (log.begin() + (long) heardBefore, log.end(),
                            [&] (const Call& c) { return c.fromAudioThread && c.newMapping == pattern (last); });
    }));

    // Deliver every notification still on its way.
    testsupport::settleMessageThread (3);

    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_GT (log.size(), 0u);
    bool sawAudioChange = false;
    for (const auto& call : log)
    {
        ASSERT_TRUE (isWhole (call.oldMapping) && isWhole (call.newMapping));
        ASSERT_NE (call.oldMapping, call.newMapping);
        sawAudioChange = sawAudioChange || call.fromAudioThread;
    }
    EXPECT_TRUE (sawAudioChange);
    EXPECT_TRUE (isWhole (manager.getMapping()));
}

TEST (MappingManager, AudioThreadPublishKeepsAMessageThreadEditMadeDuringTheBlock)
{
    std::vector<Call> log;
    RecordingListener listener (1, log);
    MappingManager manager;
    manager.addListener (&listener);

    const DegreeMapping blockStart = manager.getMapping();
    const auto edit = withTarget (3, 7);        // made on the message thread mid-block
    const auto fromBlock = withTarget (5, 4);   // what the block derived from its start copy
    manager.setMapping (edit);
    ASSERT_EQ (log.size(), 1u);

    std::atomic<bool> replaced { true };
    std::thread audio ([&] { replaced = manager.setMappingFromAudioThreadIfUnchanged (blockStart, fromBlock); });
    audio.join();
    EXPECT_FALSE (replaced.load());
    EXPECT_EQ (manager.getMapping(), edit);

    // Unchanged since the block started: published and announced as usual.
    std::thread audio2 ([&] { replaced = manager.setMappingFromAudioThreadIfUnchanged (edit, fromBlock); });
    audio2.join();
    EXPECT_TRUE (replaced.load());
    EXPECT_EQ (manager.getMapping(), fromBlock);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return log.size() >= 2; }));
    EXPECT_EQ (log[1].oldMapping, edit);
    EXPECT_EQ (log[1].newMapping, fromBlock);
    EXPECT_TRUE (log[1].fromAudioThread);
}
