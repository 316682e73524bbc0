// Turns binding changes into calls of an ordinary function. Message thread;
// the callback runs after the binding's lock is released and may set other
// bindings.
#pragma once

#include "model/databinding/Binding.h"

#include <functional>
#include <optional>
#include <string>

namespace vantrel::DataBinding
{
template <typename T>
class GenericProvider : public Provider<T>
{
public:
    using Callback = std::function<void (const ValueChangedEvent<T>&)>;

    // name: by convention "Class::method" of the callback.
    template <typename Object>
    GenericProvider (std::string name, Object* object, void (Object::*method) (const ValueChangedEvent<T>&))
        : GenericProvider (std::move (name),
                           object != nullptr && method != nullptr
                               ? Callback ([object, method] (const ValueChangedEvent<T>& e) { (object->*method) (e); })
                               : Callback())
    {
    }

    GenericProvider (std::string name, Callback callbackIn) : callback (std::move (callbackIn))
    {
        this->setName (std::move (name));
        this->setKind ("Generic");
    }

    // True for every value before the first change, then when the value
    // differs from the last one received (a not-a-number float always does).
    bool isDifferent (const T& value) override { return ! lastValue.has_value() || ! (*lastValue == value); }

    void valueChanged (const ValueChangedEvent<T>& event) override
    {
        lastValue = *event.value;
        if (callback)
            callback (event);
    }

private:
    std::optional<T> lastValue;
    Callback callback;
};
} // namespace vantrel::DataBinding
