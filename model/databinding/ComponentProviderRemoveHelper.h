// Detaches a provider from its binding when the provider's component is
// deleted (the binding then deletes the provider if it owns it). Message
// thread only.
#pragma once

#include "model/databinding/Binding.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::DataBinding
{
template <typename T>
class ComponentProviderRemoveHelper : public juce::ComponentListener
{
public:
    ComponentProviderRemoveHelper (Provider<T>* providerIn, juce::Component* componentIn)
        : provider (providerIn), component (componentIn)
    {
        if (componentIn != nullptr)
            componentIn->addComponentListener (this);   // not added twice
    }

    ~ComponentProviderRemoveHelper() override
    {
        if (auto* c = component.getComponent())
            c->removeComponentListener (this);
    }

    ComponentProviderRemoveHelper (const ComponentProviderRemoveHelper&) = delete;
    ComponentProviderRemoveHelper& operator= (const ComponentProviderRemoveHelper&) = delete;

    void componentBeingDeleted (juce::Component& c) override
    {
        if (&c != component.getComponent() || provider == nullptr)
            return;
        if (auto* b = provider->getBinding())
            b->removeProvider (provider);   // may delete the provider and this helper
    }

    juce::Component* getComponent() const { return component.getComponent(); }

private:
    Provider<T>* provider;
    juce::Component::SafePointer<juce::Component> component;
};
} // namespace vantrel::DataBinding
