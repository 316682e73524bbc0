#include "editor/EditorCommands.h"

#include "editor/GuiConstants.h"
#include "editor/ImageWidgets.h"
#include "editor/PreferencePanel.h"
#include "uikit/components/InformationsPanel.h"
#include "uikit/components/OwnedObjects.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace vantrel::melvane
{
namespace
{
// The class name with its namespaces, as run-time type information gives it.
juce::String typeNameOf (const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
    const juce::String name (status == 0 && demangled != nullptr ? demangled : type.name());
    std::free (demangled);
    return name;
}

void fillCommandInfo (juce::ApplicationCommandInfo& info, const std::type_info& type)
{
    info.shortName = typeNameOf (type);
    info.setActive (true);
}
} // namespace

juce::Component* getEditorOfInvocation (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (info.originatingComponent == nullptr)
        return nullptr;
    for (auto* c = info.originatingComponent->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*> (c) != nullptr)
            return c;
    return nullptr;
}

void ShowPreferencePanelCommand::getCommandInfo (juce::ApplicationCommandInfo& info)
{
    fillCommandInfo (info, typeid (*this));
}

bool ShowPreferencePanelCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    auto* editor = getEditorOfInvocation (info);
    PreferencePanel panel (state, editor);
    // The panel belongs to the editor, so its area is in the editor's own
    // coordinates: the whole editor, wherever it sits in its window.
    panel.runModal (editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>());
    // The editor (and this command with it) may be gone by now: touch nothing.
    return true;
}

void ShowInfoPanelCommand::getCommandInfo (juce::ApplicationCommandInfo& info)
{
    fillCommandInfo (info, typeid (*this));
}

bool ShowInfoPanelCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    InformationsPanel::Options options;
    options.productName = productName;
    options.versionText = versionText;
    options.owner = getEditorOfInvocation (info);

    auto* panel = new InformationsPanel (options);
    setOwnedLookAndFeel (*panel, std::make_unique<AppLogoLookAndFeel> (productInformation));
    panel->show ({});
    return true;
}
} // namespace vantrel::melvane
