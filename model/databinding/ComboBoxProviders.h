// Combo boxes bound to int bindings. Message thread only.
#pragma once

#include "model/databinding/SliderProvider.h"
#include "model/databinding/Validation.h"

namespace vantrel::DataBinding
{
// The binding's value is the 0-based index of the selected item; a choice is
// one value-change series around one value (flags 1).
class ComboBoxProvider : public ProviderWithValueConverter<int, int, ComboBoxProvider>,
                         public juce::ComboBox::Listener
{
public:
    static constexpr int userNotificationFlags = 1;

    explicit ComboBoxProvider (juce::ComboBox& box)
        : ProviderWithValueConverter (new StaticCastConverter<int, int>(), userNotificationFlags),
          component (&box), removalListener (this, &box)
    {
        setName (detail::componentName (box));
        setKind ("ComboBox");
        box.addListener (this);
    }

    ~ComboBoxProvider() override
    {
        if (auto* b = getComboBox())
            b->removeListener (this);
    }

    // Compares the box's 0-based selected index, which is -1 with nothing selected, so a cleared
    // box differs from every valid index.
    bool isComponentValueDifferent (const int&, const int& index) override
    {
        auto* b = getComboBox();
        return b == nullptr || b->getSelectedItemIndex() != index;
    }

    // An index without an item clears the selection.
    void setComponentValue (const ValueChangedEvent<int>&, const int& index) override
    {
        if (auto* b = getComboBox())
            b->setSelectedId (index >= 0 ? b->getItemId (index) : 0, juce::dontSendNotification);
    }

    juce::ComboBox* getComboBox() const { return dynamic_cast<juce::ComboBox*> (component.getComponent()); }

    void comboBoxChanged (juce::ComboBox* b) override
    {
        if (b == nullptr || b != getComboBox())
            return;
        startValueChangeSeries();
        // With nothing selected, the index passed on is -1.
        setValueFromComponent (b->getSelectedItemIndex());
        endValueChangeSeries();
    }

private:
    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<int> removalListener;
};

// Shows the allowed values of the binding's AllowedValuesValidation, one item
// per value (item id = position + 1, the value's text); a choice sets that
// value (flags 1). With any other validation it leaves the box and the
// binding alone.
class AllowedValuesAwareComboBoxProvider : public Provider<int>,
                                           public juce::ComboBox::Listener
{
public:
    static constexpr int userNotificationFlags = 1;

    explicit AllowedValuesAwareComboBoxProvider (juce::ComboBox& box)
        : component (&box), removalListener (this, &box)
    {
        setName (detail::componentName (box));
        setKind ("ComboBox");
        box.addListener (this);
    }

    ~AllowedValuesAwareComboBoxProvider() override
    {
        if (auto* b = getComboBox())
            b->removeListener (this);
    }

    // Rebuilds the items from the allowed values whenever the validation changes; clearing without
    // notification keeps comboBoxChanged from firing and pushing a value while the list is
    // rebuilt.
    void validationChanged() override
    {
        auto* box = getComboBox();
        auto* allowed = getAllowedValues();
        if (box == nullptr || allowed == nullptr)
            return;
        box->clear (juce::dontSendNotification);
        const auto& entries = allowed->getAllowedValues();
        for (size_t i = 0; i < entries.size(); ++i)
            box->addItem (juce::String::fromUTF8 (entries[i].second.c_str()), (int) i + 1);
        // getBinding() cannot be null here, since getAllowedValues returns a validation only
        // through a binding; the selection is restored from the binding because clearing dropped
        // it.
        select (getBinding()->getValue());
    }

    bool isDifferent (const int& value) override
    {
        // The comparison is by the value behind the selected item, not by its position; no
        // selection, or no allowed-values validation, counts as different.
        const auto* selected = selectedEntry();
        return selected == nullptr || selected->first != value;
    }

    void valueChanged (const ValueChangedEvent<int>& event) override { select (*event.value); }

    juce::ComboBox* getComboBox() const { return dynamic_cast<juce::ComboBox*> (component.getComponent()); }

private:
    const AllowedValuesValidation* getAllowedValues() const
    {
        auto* b = getBinding();
        return b != nullptr ? dynamic_cast<const AllowedValuesValidation*> (&b->getValidation()) : nullptr;
    }

    const AllowedValuesValidation::Entry* selectedEntry() const
    {
        auto* box = getComboBox();
        auto* allowed = getAllowedValues();
        if (box == nullptr || allowed == nullptr)
            return nullptr;
        // getSelectedId is 0 with nothing selected, giving position -1 and so no entry; an id
        // beyond the list also gives none.
        const int position = box->getSelectedId() - 1;
        const auto& entries = allowed->getAllowedValues();
        return position >= 0 && position < (int) entries.size() ? &entries[(size_t) position] : nullptr;
    }

    // Selects the item of an allowed value; anything else leaves the selection.
    void select (int value)
    {
        auto* box = getComboBox();
        auto* allowed = getAllowedValues();
        if (box == nullptr || allowed == nullptr)
            return;
        const auto& entries = allowed->getAllowedValues();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // The first entry with the value wins, so a value listed twice always selects its
            // first item.
            if (entries[i].first == value)
            {
                // No notification, so showing the binding's value does not come back through
                // comboBoxChanged.
                box->setSelectedId ((int) i + 1, juce::dontSendNotification);
                return;
            }
        }
    }

    void comboBoxChanged (juce::ComboBox* b) override
    {
        if (b == nullptr || b != getComboBox())
            return;
        // A selection with no matching entry sends nothing; unlike ComboBoxProvider, this choice
        // is not bracketed in a value-change series.
        if (const auto* entry = selectedEntry())
            onValueChanged (entry->first, userNotificationFlags);
    }

    juce::Component::SafePointer<juce::Component> component;
    ComponentProviderRemoveHelper<int> removalListener;
};
} // namespace vantrel::DataBinding
