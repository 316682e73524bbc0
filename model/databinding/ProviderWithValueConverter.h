// Base of the providers whose component holds another value type than the
// binding: it owns the converter between the two and implements the one path
// by which a component's value enters the binding. Message thread only.
#pragma once

#include "model/databinding/Binding.h"
#include "model/databinding/ValueConverter.h"

namespace vantrel::DataBinding
{
// T: the binding's type; U: the component's type; D: the concrete provider
// (configuration calls return it).
template <typename T, typename U, typename D>
class ProviderWithValueConverter : public Provider<T>
{
public:
    // defaultConverter converts U to T and back; owned.
    ProviderWithValueConverter (ValueConverter<U, T>* defaultConverter, int componentFlags)
        : converter (nullptr, defaultConverter), notificationFlags (componentFlags) {}

    bool isDifferent (const T& value) override
    {
        U converted {};
        if (! converter.convertBack (value, converted))
            return true;
        return isComponentValueDifferent (value, converted);
    }

    void valueChanged (const ValueChangedEvent<T>& event) override
    {
        U converted {};
        if (converter.convertBack (*event.value, converted))
            setComponentValue (event, converted);
    }

    // Does the component show something other than the converted value?
    virtual bool isComponentValueDifferent (const T& bindingValue, const U& converted) = 0;
    // Shows the value without the component reporting it back.
    virtual void setComponentValue (const ValueChangedEvent<T>& event, const U& converted) = 0;
    virtual void restoreComponentValue (const U&) {}
    virtual void showCorrectedValue (const U&) {}
    virtual void refreshComponentValue (const U&) {}

    // The path from the component into the binding; with a condition, the
    // change is made only if it still holds when the binding stores it.
    ValidationResult<T> setValueFromComponent (const U& componentValue, const ChangeCondition* condition = nullptr)
    {
        auto* b = this->getBinding();
        T t {};
        if (! converter.convert (componentValue, t))
        {
            if (restoreOnConversionFailure && b != nullptr)
            {
                U shown {};
                if (converter.convertBack (b->getValue(), shown))
                    restoreComponentValue (shown);
            }
            return ValidationResult<T>::rejected();
        }

        if (b != nullptr && b->getValue() == t)
        {
            U canonical {};
            if (converter.convertBack (t, canonical))
                refreshComponentValue (canonical);
            return ValidationResult<T>::accepted();
        }

        const auto result = this->onValueChanged (t, notificationFlags, condition);
        U shown {};
        if (applyCorrection && ! result.valid && result.hasCorrection)
        {
            if (converter.convertBack (result.correction, shown))
            {
                this->onValueChanged (result.correction, notificationFlags, condition);
                showCorrectedValue (shown);
            }
        }
        else if (rewriteComponent && converter.convertBack (t, shown))
        {
            refreshComponentValue (shown);
        }
        return result;
    }

    // Installs a replacement converter (owned; a previous one is deleted) and,
    // when attached, shows the binding's value through it at once.
    D& setValueConverter (ValueConverter<U, T>* replacement)
    {
        converter.setReplacement (replacement);
        if (auto* b = this->getBinding())
        {
            const T current = b->getValue();
            ValueChangedEvent<T> event;
            event.binding = b;
            event.value = &current;
            valueChanged (event);
        }
        return static_cast<D&> (*this);
    }

    D& setRestoreOnConversionFailure (bool on) { restoreOnConversionFailure = on ? 1 : 0; return static_cast<D&> (*this); }
    D& setApplyCorrection (bool on)            { applyCorrection = on ? 1 : 0; return static_cast<D&> (*this); }
    D& setRewriteComponent (bool on)           { rewriteComponent = on ? 1 : 0; return static_cast<D&> (*this); }

protected:
    ValueConverterWithDefault<U, T> converter;
    int restoreOnConversionFailure = 0;
    int applyCorrection = 1;
    int rewriteComponent = 0;

private:
    int notificationFlags;
};
} // namespace vantrel::DataBinding
