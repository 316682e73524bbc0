// Work that any thread (the audio thread above all) asks the message thread
// to do, without posting a message.
//
// A request only sets two atomic flags: it never allocates, never takes a
// lock and never waits, however often it is made. One timer on the message
// thread, shared by every MessageThreadWork of the process, runs each
// requested piece of work once per tick (every few milliseconds), so the
// message thread's load is bounded by time, not by the number of requests:
// any number of requests before a tick cause one run. Works requested before
// a tick run in the order of their newest requests. The work itself reads
// the newest state (for example from a LatestValue), so the newest state
// always wins and is never lost.
//
// Threads:
// - request, isPending: any thread; lock-free, allocation-free.
// - The work function: message thread only.
// - Construction and destruction: any thread but the audio thread (they
//   register with the shared timer under its registry lock). The destructor
//   waits for a run of this work that is in progress on the message thread,
//   and no run starts after it.
// - runPendingNow: message thread; runs every pending piece of work at once
//   (for shutdown paths and tests).
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::realtime
{
class MessageThreadWork
{
public:
    // Milliseconds between two runs of pending work.
    static constexpr int tickMs = 10;

    explicit MessageThreadWork (std::function<void()> work);
    ~MessageThreadWork();

    MessageThreadWork (const MessageThreadWork&) = delete;
    MessageThreadWork& operator= (const MessageThreadWork&) = delete;

    // Any thread: asks for one run of the work on the message thread.
    void request() noexcept;
    bool isPending() const noexcept;

    // Any thread but the audio thread: waits for a run in progress and lets
    // no further run start (owners call it first in their destructors, before
    // what the work touches goes away). Requests after it are ignored.
    void cancel();

    // Message thread: runs every pending piece of work of the process now.
    static void runPendingNow();

    struct State;
    class Dispatcher;

private:
    std::shared_ptr<State> state;
    juce::SharedResourcePointer<Dispatcher> dispatcher;
};
} // namespace vantrel::realtime
