#include "model/realtime/MessageThreadWork.h"

#include <algorithm>
#include <cstdint>

namespace vantrel::realtime
{
struct MessageThreadWork::State
{
    explicit State (std::function<void()> w) : work (std::move (w)) {}

    std::atomic<bool> pending { false };
    std::atomic<std::uint64_t> sequence { 0 };   // when the newest request came
    std::function<void()> work;
    std::mutex runMutex;   // held by a run and by the owner's destructor, never by a requester
    bool alive = true;

    void runIfPending()
    {
        if (! pending.exchange (false, std::memory_order_acq_rel))
            return;
        const std::lock_guard<std::mutex> guard (runMutex);
        if (alive && work)
            work();
    }
};

// The one timer that runs requested work on the message thread.
class MessageThreadWork::Dispatcher : private juce::Timer
{
public:
    ~Dispatcher() override { stopTimer(); }

    void add (std::shared_ptr<State> s)
    {
        const std::lock_guard<std::mutex> guard (registryMutex);
        states.push_back (std::move (s));
        // Started by the first work registered while a message manager
        // exists (there is no message thread to run on before).
        if (! started && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            started = true;
            startTimer (tickMs);
        }
    }

    void remove (const State* s)
    {
        const std::lock_guard<std::mutex> guard (registryMutex);
        states.erase (std::remove_if (states.begin(), states.end(),
                                      [s] (const std::shared_ptr<State>& e) { return e.get() == s; }),
                      states.end());
    }

    void markPending (State& s) noexcept
    {
        s.sequence.store (nextSequence.fetch_add (1, std::memory_order_relaxed), std::memory_order_relaxed);
        s.pending.store (true, std::memory_order_release);
        anyPending.store (true, std::memory_order_release);
    }

    void runPending()
    {
        if (! anyPending.exchange (false, std::memory_order_acq_rel))
            return;
        // Hold the dispatcher itself during the pass: the last owner may go
        // away from within a piece of work, or on another thread meanwhile.
        juce::SharedResourcePointer<Dispatcher> keepAlive;
        // Each with the time of its newest request, read once: requests keep
        // coming in while the batch is sorted.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<State>>> batch;
        {
            const std::lock_guard<std::mutex> guard (registryMutex);
            for (const auto& s : states)
                if (s->pending.load (std::memory_order_acquire))
                    batch.emplace_back (s->sequence.load (std::memory_order_relaxed), s);
        }
        // In the order of their newest requests, so that what one thread
        // requested in sequence is done in sequence. Works run without the
        // registry lock, so they may create and destroy other work freely.
        std::sort (batch.begin(), batch.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : batch)
            entry.second->runIfPending();
    }

private:
    void timerCallback() override { runPending(); }

    std::mutex registryMutex;
    std::vector<std::shared_ptr<State>> states;
    bool started = false;   // guarded by registryMutex
    std::atomic<bool> anyPending { false };
    std::atomic<std::uint64_t> nextSequence { 0 };
};

MessageThreadWork::MessageThreadWork (std::function<void()> work)
    : state (std::make_shared<State> (std::move (work)))
{
    dispatcher->add (state);
}

MessageThreadWork::~MessageThreadWork()
{
    cancel();
    dispatcher->remove (state.get());
}

void MessageThreadWork::cancel()
{
    // Waits for a run in progress; none starts afterwards.
    const std::lock_guard<std::mutex> guard (state->runMutex);
    state->alive = false;
}

void MessageThreadWork::request() noexcept
{
    dispatcher->markPending (*state);
}

bool MessageThreadWork::isPending() const noexcept
{
    return state->pending.load (std::memory_order_acquire);
}

void MessageThreadWork::runPendingNow()
{
    juce::SharedResourcePointer<Dispatcher> d;
    d->runPending();
}
} // namespace vantrel::realtime
