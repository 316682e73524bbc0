// Bindings and the provider base.
//
// A Binding is a named, lock-protected value with a validation and a list of
// providers (controls, host parameters, callbacks). A change is validated and
// stored under the binding's re-entrant lock, then reported to every provider
// but the one that caused it after the lock is released (so a provider that
// reads or sets other bindings never holds two binding locks at once); for the
// binding's own setters all of this happens on the message thread.
//
// Threads:
// - Message thread: every change made through setValue / setValueAsync is
//   applied here; providers are attached, detached and notified here.
// - Any other thread may call setValue (it waits until the message thread has
//   applied the value) and setValueAsync (never waits; allocates one message).
// - getValue takes the lock only for the read; a reader waits at most for one
//   change in progress. getValueWithoutLock never waits (an atomic copy of the
//   value): the audio thread reads through it. The audio thread never calls
//   the setters that wait or post; it hands values over through
//   setValueFromAudioThread (no lock, no allocation, newest value wins).
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/Validation.h"
#include "model/realtime/LatestValue.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>

namespace vantrel::DataBinding
{
template <typename T> class Binding;
template <typename T> class Provider;

// What a change is made on condition of: asked with the binding's lock held,
// right before the store. A change whose condition no longer holds is dropped
// (stored nowhere, told to nobody). Must not wait nor take another lock.
class ChangeCondition
{
public:
    virtual ~ChangeCondition() = default;
    virtual bool holds() const = 0;
};

// What a provider receives with a change.
template <typename T>
struct ValueChangedEvent
{
    Binding<T>* binding = nullptr;
    T previousValue {};               // zero/false in the refresh at attachment
    const T* value = nullptr;         // valid only during the call
    int notificationFlags = 0;        // 0 plain setters, 1 user edits, 2 host parameter
    Provider<T>* source = nullptr;    // the provider that caused the change; not notified
    const ValueChangedEvent* originalEvent = nullptr;
    const ChangeCondition* condition = nullptr;   // null: unconditional
};

// Root of all providers; owner arrays delete providers through it.
class ProviderBase
{
public:
    virtual ~ProviderBase() = default;
};

// One participant attached to one binding. All operations run on the message
// thread; isDifferent and valueChanged run without the binding's lock held.
template <typename T>
class Provider : public ProviderBase
{
public:
    Provider() = default;
    ~Provider() override;

    Provider (const Provider&) = delete;
    Provider& operator= (const Provider&) = delete;

    // Does the given binding value differ from what this provider holds?
    virtual bool isDifferent (const T& value) = 0;
    // The binding changed (only called when isDifferent answered true), or the
    // current value is handed over at attachment.
    virtual void valueChanged (const ValueChangedEvent<T>& event) = 0;
    virtual void onStartValueChangeSeries (Provider* /*source*/) {}
    virtual void onEndValueChangeSeries (Provider* /*source*/) {}
    virtual void validationChanged() {}
    virtual void bindingChanged() {}

    // The attachment step of Binding::addProvider.
    void setBinding (Binding<T>* newBinding, bool sendValue);

    // Pushes a value from this provider into its binding, applied at once on
    // the calling thread with this provider as source. Accepts and does
    // nothing without a binding or when the binding already holds the value
    // (a not-a-number float never counts as held).
    // With a condition, the change is dropped (and rejected) unless the
    // condition holds when the binding stores it.
    ValidationResult<T> onValueChanged (const T& value, int notificationFlags,
                                        const ChangeCondition* condition = nullptr);

    // Bracket one user gesture; every other provider of the binding is told.
    void startValueChangeSeries();
    void endValueChangeSeries();

    Binding<T>* getBinding() const { return binding.get(); }
    const std::string& getName() const { return name; }
    const std::string& getKind() const { return kind; }

protected:
    void setName (std::string newName) { name = std::move (newName); }
    void setKind (std::string newKind) { kind = std::move (newKind); }

private:
    friend class Binding<T>;
    friend class juce::WeakReference<Provider>;

    juce::WeakReference<Binding<T>> binding;
    std::string name;
    std::string kind;
    typename juce::WeakReference<Provider>::Master masterReference;
};

// The named, lock-protected value. Not copyable; referred to by address and
// through juce::WeakReference (reads null once the binding is destroyed).
template <typename T>
class Binding
{
public:
    explicit Binding (std::string nameIn);
    ~Binding();

    Binding (const Binding&) = delete;
    Binding& operator= (const Binding&) = delete;

    const std::string& getName() const { return name; }

    // Attaches the provider (null is ignored, so is a provider already in the
    // list). The provider goes to owner when one is given, else the binding
    // owns it and deletes it when it is removed or the binding goes.
    void addProvider (Provider<T>* provider, juce::OwnedArray<ProviderBase>* owner, bool sendValue);
    void addProvider (Provider<T>* provider, bool sendValue) { addProvider (provider, nullptr, sendValue); }
    // Detaches the provider; deletes it when the binding owns it.
    void removeProvider (Provider<T>* provider);

    // Takes ownership of the validation (null restores the accept-everything
    // one) and tells every provider. Does not re-validate the current value.
    void setValidation (Validation<T>* newValidation);
    const Validation<T>& getValidation() const { return *validation; }
    ValidationResult<T> validate (const T& v) const { return validation->validate (v); }

    T getValue() const;
    // The value last stored, read without the lock (one lock-free atomic
    // load). For the audio thread, which must never wait behind a change in
    // progress on the message thread: during a change it may still see the
    // previous value.
    T getValueWithoutLock() const noexcept { return mirror.load (std::memory_order_acquire); }
    // The value most recently accepted by the one-argument setValue.
    T getRequestedValue() const;

    // Validates first; a rejected value is returned at once. Otherwise
    // remembers it as requested value and sets it with notification flags 0.
    ValidationResult<T> setValue (const T& value);

    // Applies the value on the message thread. Off the message thread the
    // change is posted and the caller waits until it has been applied, then
    // gets the message thread's result. When the message cannot be delivered
    // (no message loop, or the loop stops while waiting) nothing is applied
    // and the result is {valid false, no correction}. With no message manager
    // at all there is no message thread, and the value is applied at once.
    ValidationResult<T> setValue (const T& value, int notificationFlags);

    // Always posts the change and returns at once; applied when the message
    // thread delivers it, in posting order. A change that cannot be posted,
    // or whose binding is gone at delivery, is dropped.
    void setValueAsync (const T& value, int notificationFlags);

    // Audio thread (one writer at a time): hands the value to the message
    // thread, which applies it with notificationFlags 0 within a few
    // milliseconds. Never waits, takes no lock and allocates nothing; when
    // several values arrive before the message thread runs, the newest wins.
    void setValueFromAudioThread (const T& value) noexcept;

    // Any thread: validates the value and, when valid, stores it (and
    // remembers it as requested value) without telling any provider, so
    // getValue and getValueWithoutLock read it as soon as this returns. Takes
    // the lock only for the store. The caller brings the providers up to date
    // later on the message thread: applyChange with the current value reaches
    // exactly those whose isDifferent answers true.
    ValidationResult<T> storeWithoutNotifying (const T& value);

    // The apply step: validate and store under the lock, then notify every
    // provider but the source whose isDifferent answers true. Used by the
    // setters and by providers pushing their own values. Message thread. A
    // change whose condition no longer holds is rejected without a store.
    ValidationResult<T> applyChange (const ValueChangedEvent<T>& event);

    // Message thread: tells every provider but except that differs what the
    // binding holds now, storing nothing (so it can never put back an older
    // value over a newer one stored meanwhile by another thread).
    void refreshProviders (Provider<T>* except);

    const juce::CriticalSection& getLock() const { return lock; }
    int getNumProviders() const;

private:
    friend class Provider<T>;
    friend class juce::WeakReference<Binding>;

    struct PendingWait;
    class ValueChangedMessage;

    void setValueAsyncInternal (const T& value, int notificationFlags, std::shared_ptr<PendingWait> wait);
    void applyValueFromAudioThread();
    void detachDestroyedProvider (Provider<T>* provider);
    void forgetProvider (Provider<T>* provider);
    void compactProviders();

    template <typename Fn>
    void forEachProvider (Fn&& fn);

    const std::string name;
    std::list<Provider<T>*> providers;
    juce::OwnedArray<ProviderBase> ownedProviders;
    std::unique_ptr<Validation<T>> validation;
    T value {};
    std::atomic<T> mirror {};   // copy of value for lock-free readers
    static_assert (std::atomic<T>::is_always_lock_free, "binding values are read lock-free");
    T requestedValue {};
    juce::CriticalSection lock;
    int passDepth = 0;          // > 0 while the provider list is being walked
    std::atomic<unsigned> changeCount { 0 };   // stores so far; tells a pass that a nested change overtook it
    bool providersRemovedDuringPass = false;
    realtime::LatestValue<T> audioThreadValue;
    realtime::MessageThreadWork audioThreadWork { [this] { applyValueFromAudioThread(); } };
    typename juce::WeakReference<Binding>::Master masterReference;
};

extern template class Binding<int>;
extern template class Binding<float>;
extern template class Binding<bool>;
extern template class Provider<int>;
extern template class Provider<float>;
extern template class Provider<bool>;
} // namespace vantrel::DataBinding
