// Helpers for tests that need the framework's message loop to run.
//
// A test that waits for another thread or for the message thread waits for
// the condition it needs (pumpUntil), or, when it checks that something did
// NOT happen, for everything asked of the message thread so far to be done
// (settleMessageThread): never for a fixed time, which a busy machine can
// outlast.
#pragma once

#include "model/realtime/MessageThreadWork.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace testsupport
{
// The limit of every wait: generous, for a busy machine; a passing test
// never waits that long.
constexpr int waitLimitMs = 20000;

// Runs the message loop for the given time. Only for what no condition can
// tell (letting a user-visible animation run, say); tests wait with
// pumpUntil or settleMessageThread instead.
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until the condition holds or the timeout passes;
// returns the condition's last value.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = waitLimitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop until everything asked of the message thread before
// the call is done: every piece of work requested from MessageThreadWork (a
// marker requested last runs last) and then every message posted (a marker
// posted last is delivered last); and, `rounds` deep, what those in turn
// requested or posted. However slow the machine, what was asked before the
// call has happened when it returns true; past the limit it reports a test
// failure and returns false. Where a test checks that something does not
// happen, this is the bounded wait: it ends as soon as the message thread
// has caught up, and a slow machine makes it longer, never wrong.
inline bool settleMessageThread (int rounds = 2, int timeoutMs = waitLimitMs)
{
    for (int round = 0; round < rounds; ++round)
    {
        bool workRan = false;
        vantrel::realtime::MessageThreadWork marker ([&workRan] { workRan = true; });
        marker.request();
        bool caughtUp = pumpUntil ([&workRan] { return workRan; }, timeoutMs);
        if (caughtUp)
        {
            auto delivered = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
            caughtUp = pumpUntil ([&delivered] { return delivered->load(); }, timeoutMs);
        }
        if (! caughtUp)
        {
            ADD_FAILURE() << "the message thread did not catch up within " << timeoutMs << " ms";
            return false;
        }
    }
    return true;
}
} // namespace testsupport
