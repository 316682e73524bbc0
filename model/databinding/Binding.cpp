/*
 * Keeps one value per binding under a lock, with an atomic mirror and a change counter, and passes
 * each accepted change to the binding's providers. Changes made on the message thread are applied
 * at once; from other threads setValue posts a ValueChangedMessage and blocks until it is
 * delivered, while setValueAsync and the audio-thread path do not wait. applyChange validates,
 * checks an optional condition and stores under the lock, then notifies providers with the lock
 * released, skipping the change's source. forEachProvider lets providers detach during a pass by
 * blanking their entries and compacting after the outermost pass.
 */
#include "model/databinding/Binding.h"

namespace vantrel::DataBinding
{
//==============================================================================
// A waiting setter's rendezvous with the message thread. Shared between the
// waiting thread and the message, so that neither depends on the other
// still existing.
template <typename T>
struct Binding<T>::PendingWait
{
    juce::WaitableEvent done { false };
    ValidationResult<T> result = ValidationResult<T>::rejected();
};

// Carries one change to the message thread. Refers to its binding weakly: a
// change whose binding has gone before delivery is dropped (and a waiting
// setter is released with a rejected result).
template <typename T>
class Binding<T>::ValueChangedMessage : public juce::CallbackMessage
{
public:
    ValueChangedMessage (Binding* b, const T& v, int flags, std::shared_ptr<PendingWait> w)
        : binding (b), value (v), notificationFlags (flags), wait (std::move (w)) {}

    void messageCallback() override
    {
        auto result = ValidationResult<T>::rejected();
        if (auto* b = binding.get())
        {
            ValueChangedEvent<T> event;
            event.binding = b;
            event.value = &value;
            event.notificationFlags = notificationFlags;
            result = b->applyChange (event);
        }
        // The waiter is released whether or not the binding still existed, with a rejected result
        // if it had gone.
        if (wait != nullptr)
        {
            wait->result = result;
            wait->done.signal();
        }
    }

private:
    juce::WeakReference<Binding> binding;
    T value;
    int notificationFlags;
    std::shared_ptr<PendingWait> wait;
};

//==============================================================================
template <typename T>
Binding<T>::Binding (std::string nameIn)
    : name (std::move (nameIn)), validation (std::make_unique<DefaultValidation<T>>())
{
    // Create the weak-reference master now, so that weak references can later
    // be taken on any thread without racing its lazy creation.
    masterReference.getSharedPointer (this);
}

template <typename T>
Binding<T>::~Binding()
{
    // The audio-thread work is withdrawn and the weak-reference master cleared first, so queued
    // messages find no binding and owned providers' destructors, seeing no binding, do not call
    // back into this one while it is torn down.
    audioThreadWork.cancel();
    masterReference.clear();
    validation.reset();
    // Each provider leaves the array before it is deleted, last first, so the array never deletes
    // it again.
    while (! ownedProviders.isEmpty())
        delete ownedProviders.removeAndReturn (ownedProviders.size() - 1);
    providers.clear();
}

template <typename T>
template <typename Fn>
void Binding<T>::forEachProvider (Fn&& fn)
{
    // Passes can nest, for example when a callback sets the binding again; compaction waits for
    // the outermost one, since erasing entries under an outer pass would disturb its iterator.
    struct PassGuard
    {
        Binding& b;
        explicit PassGuard (Binding& bIn) : b (bIn) { ++b.passDepth; }
        ~PassGuard()
        {
            if (--b.passDepth == 0 && b.providersRemovedDuringPass)
                b.compactProviders();
        }
    } guard (*this);

    // Blanked entries are skipped; fn gets the entry by reference so it can see a detach made
    // during its own call.
    for (auto it = providers.begin(); it != providers.end(); ++it)
        if (*it != nullptr)
            fn (*it);
}

template <typename T>
void Binding<T>::compactProviders()
{
    providers.remove (nullptr);
    providersRemovedDuringPass = false;
}

template <typename T>
void Binding<T>::forgetProvider (Provider<T>* provider)
{
    if (passDepth > 0)
    {
        // A pass is walking the list: blank the entry, compact afterwards.
        for (auto& entry : providers)
            if (entry == provider)
                entry = nullptr;
        providersRemovedDuringPass = true;
    }
    else
    {
        providers.remove (provider);
    }
}

template <typename T>
void Binding<T>::addProvider (Provider<T>* provider, juce::OwnedArray<ProviderBase>* owner, bool sendValue)
{
    // A null or already attached provider is ignored, so no provider is told of one change twice.
    if (provider == nullptr
        || std::find (providers.begin(), providers.end(), provider) != providers.end())
        return;

    providers.push_back (provider);
    provider->setBinding (this, sendValue);
    provider->validationChanged();
    // An owner array takes ownership; without one the binding owns the provider and deletes it on
    // removal or in its destructor.
    if (owner != nullptr)
        owner->add (provider);
    else
        ownedProviders.add (provider);
}

template <typename T>
void Binding<T>::removeProvider (Provider<T>* provider)
{
    if (provider == nullptr)
        return;

    // The link is cut before any delete, so the provider's destructor finds no binding and does
    // not detach a second time.
    provider->binding = nullptr;
    provider->bindingChanged();
    forgetProvider (provider);
    if (ownedProviders.contains (provider))
    {
        ownedProviders.removeObject (provider, false);
        delete provider;
    }
}

template <typename T>
void Binding<T>::detachDestroyedProvider (Provider<T>* provider)
{
    // Called from the provider's destructor: forget it, never delete it again.
    forgetProvider (provider);
    // false, because the provider is already being destroyed and the array must not delete it.
    ownedProviders.removeObject (provider, false);
}

template <typename T>
void Binding<T>::setValidation (Validation<T>* newValidation)
{
    // Null restores the default validation; every provider then hears that validation changed.
    validation.reset (newValidation != nullptr ? newValidation : new DefaultValidation<T>());
    forEachProvider ([] (Provider<T>* p) { p->validationChanged(); });
}

template <typename T>
T Binding<T>::getValue() const
{
    const juce::ScopedLock sl (lock);
    return value;
}

template <typename T>
T Binding<T>::getRequestedValue() const
{
    const juce::ScopedLock sl (lock);
    return requestedValue;
}

template <typename T>
int Binding<T>::getNumProviders() const
{
    // Entries blanked during a pass are still in the list, so only non-null ones count.
    return (int) std::count_if (providers.begin(), providers.end(), [] (auto* p) { return p != nullptr; });
}

template <typename T>
ValidationResult<T> Binding<T>::setValue (const T& newValue)
{
    // A rejected value leaves requestedValue as it was; an accepted one is recorded before it is
    // applied with flags 0.
    const auto check = validation->validate (newValue);
    if (! check.valid)
        return check;
    {
        const juce::ScopedLock sl (lock);
        requestedValue = newValue;
    }
    return setValue (newValue, 0);
}

template <typename T>
ValidationResult<T> Binding<T>::setValue (const T& newValue, int notificationFlags)
{
    // On the message thread, or with no message manager, the change is applied in the caller's
    // thread and its result returned directly.
    if (compat::isMessageThreadOrNoMessageManager())
    {
        ValueChangedEvent<T> event;
        event.binding = this;
        event.value = &newValue;
        event.notificationFlags = notificationFlags;
        return applyChange (event);
    }

    // Shared with the message, so whichever of waiter and callback finishes last frees it.
    auto wait = std::make_shared<PendingWait>();
    if (! compat::postMessage (new ValueChangedMessage (this, newValue, notificationFlags, wait)))
        return ValidationResult<T>::rejected();

    // Wait for the delivery, but stop waiting once the loop can no longer
    // deliver it (stopped, or the message manager has gone).
    while (! wait->done.wait (50))
        if (! compat::messageLoopCanDeliver() && ! wait->done.wait (0))
            return ValidationResult<T>::rejected();

    return wait->result;
}

template <typename T>
void Binding<T>::setValueAsync (const T& newValue, int notificationFlags)
{
    // Nothing waits; a rejected change or a binding gone before delivery goes unreported.
    compat::postMessage (new ValueChangedMessage (this, newValue, notificationFlags, nullptr));
}

template <typename T>
void Binding<T>::setValueFromAudioThread (const T& newValue) noexcept
{
    // No lock and no message here: the value is published, and applyValueFromAudioThread later
    // applies it through applyChange.
    audioThreadValue.publish (newValue);
    audioThreadWork.request();
}

template <typename T>
void Binding<T>::applyValueFromAudioThread()
{
    T newValue {};
    if (! audioThreadValue.take (newValue))
        return;
    ValueChangedEvent<T> event;
    event.binding = this;
    event.value = &newValue;
    // Flags 0 and no source, so every provider whose value differs is told.
    applyChange (event);
}

template <typename T>
ValidationResult<T> Binding<T>::storeWithoutNotifying (const T& newValue)
{
    const juce::ScopedLock sl (lock);
    const auto result = validation->validate (newValue);
    if (! result.valid)
        return result;
    requestedValue = newValue;
    value = newValue;
    mirror.store (newValue, std::memory_order_release);
    // Counting up makes any provider pass still reporting an older value stop, though no provider
    // is told of this store.
    ++changeCount;
    return result;
}

template <typename T>
ValidationResult<T> Binding<T>::applyChange (const ValueChangedEvent<T>& input)
{
    // Copied before locking, so event.value points at storage that lives for the whole pass.
    const T newValue = *input.value;
    ValueChangedEvent<T> event = input;
    event.binding = this;
    event.value = &newValue;
    unsigned thisChange = 0;
    auto result = ValidationResult<T>::accepted();
    {
        const juce::ScopedLock sl (lock);
        result = validation->validate (newValue);
        if (! result.valid)
            return result;
        // Checked under the same lock as the store, so a condition such as the parameter version
        // still being held cannot be overtaken between check and store.
        if (event.condition != nullptr && ! event.condition->holds())
            return ValidationResult<T>::rejected();
        event.previousValue = value;
        value = newValue;
        mirror.store (newValue, std::memory_order_release);
        thisChange = ++changeCount;
    }

    // Providers hear of the change with the lock released: a callback that
    // reads or sets other bindings never holds this one's lock meanwhile.
    forEachProvider ([&] (Provider<T>*& entry)
    {
        // A provider may set this binding again from its callback; that nested
        // change has told everyone the newer value, so this pass stops there
        // rather than report a value the binding no longer holds.
        auto* p = entry;
        // Nested changes end this pass: a change stored as count 5 whose first provider sets the
        // binding again makes the count 6, and the rest of the pass for 5 returns, since the pass
        // for 6 told everyone the newer value.
        if (p == event.source || changeCount.load() != thisChange)
            return;
        // isDifferent may detach the provider; check the entry again.
        if (p->isDifferent (newValue) && entry == p)
            p->valueChanged (event);
    });
    return result;
}

template <typename T>
void Binding<T>::refreshProviders (Provider<T>* except)
{
    T current {};
    unsigned thisChange = 0;
    {
        const juce::ScopedLock sl (lock);
        current = value;
        // Value and count are read together under the lock, so a change stored after this point
        // stops the refresh.
        thisChange = changeCount.load();
    }
    ValueChangedEvent<T> event;
    event.binding = this;
    event.previousValue = current;
    event.value = &current;
    // except becomes the source so it is skipped; nothing is stored and no validation runs.
    event.source = except;
    forEachProvider ([&] (Provider<T>*& entry)
    {
        // A change stored meanwhile tells (or has told) the newer value.
        auto* p = entry;
        if (p == except || changeCount.load() != thisChange)
            return;
        if (p->isDifferent (current) && entry == p)
            p->valueChanged (event);
    });
}

//==============================================================================
template <typename T>
Provider<T>::~Provider()
{
    masterReference.clear();
    // Detaches only while the binding still exists; removeProvider and the binding's destructor
    // leave this null.
    if (auto* b = binding.get())
        b->detachDestroyedProvider (this);
    binding = nullptr;
}

template <typename T>
void Provider<T>::setBinding (Binding<T>* newBinding, bool sendValue)
{
    binding = newBinding;
    bindingChanged();
    // sendValue pushes the binding's current value straight to this provider, without the
    // isDifferent check a pass applies.
    if (sendValue && newBinding != nullptr)
    {
        const T current = newBinding->getValue();
        ValueChangedEvent<T> event;
        event.binding = newBinding;
        event.value = &current;
        valueChanged (event);
    }
}

template <typename T>
ValidationResult<T> Provider<T>::onValueChanged (const T& newValue, int notificationFlags,
                                                 const ChangeCondition* condition)
{
    auto* b = binding.get();
    // Without a binding there is nothing to change, and the value counts as accepted.
    if (b == nullptr)
        return ValidationResult<T>::accepted();

    {
        const juce::ScopedLock sl (b->lock);
        // An equal value is accepted with no store, no count and no notification; the lock is
        // released before applyChange takes it again.
        if (b->value == newValue)
            return ValidationResult<T>::accepted();
    }

    ValueChangedEvent<T> event;
    event.binding = b;
    event.value = &newValue;
    event.notificationFlags = notificationFlags;
    // Marking this provider as the source keeps the pass from reporting the value back to it.
    event.source = this;
    event.condition = condition;
    return b->applyChange (event);
}

template <typename T>
void Provider<T>::startValueChangeSeries()
{
    // Every other provider hears that this one starts a series; AudioParameterFloatProvider turns
    // that into a host change gesture.
    if (auto* b = binding.get())
        b->forEachProvider ([this] (Provider<T>* p) { if (p != this) p->onStartValueChangeSeries (this); });
}

template <typename T>
void Provider<T>::endValueChangeSeries()
{
    if (auto* b = binding.get())
        b->forEachProvider ([this] (Provider<T>* p) { if (p != this) p->onEndValueChangeSeries (this); });
}

// The template bodies are defined only here, so these are the value types the bindings can be used
// with.
template class Binding<int>;
template class Binding<float>;
template class Binding<bool>;
template class Provider<int>;
template class Provider<float>;
template class Provider<bool>;
} // namespace vantrel::DataBinding
