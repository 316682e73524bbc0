#include "uikit/components/OwnedObjects.h"

namespace vantrel
{
void ComponentOwnedLookAndFeelDeleteHelper::objectWillBeDeleted (juce::Component& component, juce::LookAndFeel&)
{
    // Back to the parent's or the default look-and-feel; the component is
    // told when this changes anything.
    component.setLookAndFeel (nullptr);
}

void setOwnedLookAndFeel (juce::Component& component, std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    if (lookAndFeel == nullptr)
        return;
    if (&component.getLookAndFeel() != lookAndFeel.get())
        component.setLookAndFeel (lookAndFeel.get());
    ComponentOwnedObjectDeleteHelper<juce::LookAndFeel>::attach (component, std::move (lookAndFeel),
                                                                 std::make_unique<ComponentOwnedLookAndFeelDeleteHelper>());
}
} // namespace vantrel
