// A provider that records what its binding tells it, for binding tests.
#pragma once

#include "model/databinding/Binding.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{
// Records every event its binding delivers, with the source provider and whether delivery ran on
// the message thread; isDifferent answers with the settable different flag and counts its calls,
// and an optional journal shared by several providers collects name.event strings to show order.
template <typename T>
class RecordingProvider : public vantrel::DataBinding::Provider<T>
{
public:
    using Event = vantrel::DataBinding::ValueChangedEvent<T>;

    struct Received
    {
        T previous;
        T value;
        int flags;
        const vantrel::DataBinding::Provider<T>* source;
        bool onMessageThread;
    };

    explicit RecordingProvider (std::string nameIn, std::vector<std::string>* journalIn = nullptr,
                                bool* deletedFlagIn = nullptr)
        : journal (journalIn), deletedFlag (deletedFlagIn)
    {
        this->setName (std::move (nameIn));
    }

    // Setting the caller's flag here lets a test see that a binding or helper deleted this
    // provider.
    ~RecordingProvider() override
    {
        if (deletedFlag != nullptr)
            *deletedFlag = true;
    }

    bool isDifferent (const T&) override
    {
        ++isDifferentCalls;
        log ("isDifferent");
        return different;
    }

    void valueChanged (const Event& e) override
    {
        received.push_back ({ e.previousValue, *e.value, e.notificationFlags, e.source,
                              juce::MessageManager::existsAndIsCurrentThread() });
        log ("valueChanged");
        if (onChange)
            onChange (e);
    }

    void onStartValueChangeSeries (vantrel::DataBinding::Provider<T>*) override { log ("start"); }
    void onEndValueChangeSeries (vantrel::DataBinding::Provider<T>*) override { log ("end"); }
    void validationChanged() override { ++validationChanges; }
    void bindingChanged() override { ++bindingChanges; }

    bool different = true;
    int isDifferentCalls = 0;
    int validationChanges = 0;
    int bindingChanges = 0;
    std::vector<Received> received;
    // Runs after each change has been recorded and journalled, when set.
    std::function<void (const Event&)> onChange;

private:
    void log (const char* what)
    {
        if (journal != nullptr)
            journal->push_back (this->getName() + "." + what);
    }

    // Neither pointer is owned: the journal and the flag must outlive this provider, and null
    // turns them off.
    std::vector<std::string>* journal;
    bool* deletedFlag;
};
} // namespace testsupport
