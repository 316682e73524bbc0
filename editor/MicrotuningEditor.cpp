#include "editor/MicrotuningEditor.h"

#include "editor/ComponentFactory.h"
#include "editor/MicrotuningPresetMessages.h"
#include "model/databinding/ComboBoxProviders.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/SliderProvider.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace vantrel::melvane
{
namespace
{
constexpr const char* layoutMarkup = "Main margin=[4 0 4 4] childSpacerSize=3 { Presets height=31, Sliders childSpacerSize=3 }";
constexpr int numDegrees = PluginState::numMicrotunings;
constexpr int plainChange = 0;   // a value set by code, e.g. a restore
constexpr int userChange = 1;    // a change made through a control
constexpr int appliedValue = 2;  // a value applied by code; every provider is told

juce::String sliderName (int degree)
{
    return "Microtuning" + juce::String (degree) + "Slider";
}
} // namespace

MicrotuningEditor::MicrotuningEditor (MappingManager& mappingManagerIn, PluginState& stateIn,
                                      juce::PropertiesFile* settingsFile)
    : mappingManager (mappingManagerIn), state (stateIn), presets (settingsFile)
{
    build();
}

MicrotuningEditor::MicrotuningEditor (MappingManager& mappingManagerIn, PluginState& stateIn,
                                      SettingsFile& settingsHolder)
    : mappingManager (mappingManagerIn), state (stateIn), presets (settingsHolder)
{
    build();
}

void MicrotuningEditor::build()
{
    root.setComponent (&layoutHost, false);
    root.applyMarkup (layoutMarkup);

    ComponentFactory::styleEditableComboBox (presetsBox, juce::BorderSize<int> (1, 5, 1, 5), 14.0f);
    presetsBox.setTextWhenNothingSelected ("Presets");
    if (auto* section = root.findSection ("*/Presets"))
    {
        section->setComponent (&presetsBox, false);
        section->setComponentInset (juce::BorderSize<int> (3, 0, 3, 0));
    }

    const auto mapping = mappingManager.getMapping();
    if (auto* sliders = root.findSection ("*/Sliders"))
    {
        for (int d = numDegrees - 1; d >= 0; --d)
        {
            auto* slider = new juce::Slider (sliderName (d));
            auto* section = sliders->addComponent (slider);
            section->setComponentInset (juce::BorderSize<int> (1, 0, 1, 0));

            ComponentFactory::styleMicrotuningSlider (*slider, isOutputDegreeActive (mapping, d));
            slider->setRange (-50.0, 50.0, 1.0);
            slider->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

            if (auto* binding = state.getMicrotuning (d))
            {
                binding->addProvider (new DataBinding::SliderProvider (*slider), &providers, true);
                binding->addProvider (new DataBinding::GenericProvider<float> ("MicrotuningEditor::microtuningChanged",
                                                                               this, &MicrotuningEditor::microtuningChanged),
                                      &providers, true);
            }
        }
    }

    mappingManager.addListener (this);
    presetsBox.addListener (this);

    // The rows are there before the box is bound, so that it shows the
    // stored preset from the start.
    shownPresets = presets.getPresets();
    showRows (shownPresets, -1, juce::dontSendNotification);
    state.microtuningPreset.addProvider (new DataBinding::ComboBoxProvider (presetsBox), &providers, true);
    // Not applied at once: the offsets a project restored stay as they are,
    // whatever preset now sits at the remembered position.
    state.microtuningPreset.addProvider (new DataBinding::GenericProvider<int> ("MicrotuningEditor::selectedPresetChanged",
                                                                                this, &MicrotuningEditor::selectedPresetChanged),
                                         &providers, false);

    addAndMakeVisible (layoutHost);
}

MicrotuningEditor::~MicrotuningEditor()
{
    mappingManager.removeListener (this);
    presetsBox.removeListener (this);
    shownPresets.clear();
    providers.clear();
}

juce::Slider* MicrotuningEditor::getSlider (int degree)
{
    if (degree < 0 || degree >= numDegrees)
        return nullptr;
    auto* section = root.findSection ("*/Sliders/" + sliderName (degree));
    return section != nullptr ? dynamic_cast<juce::Slider*> (section->getComponent()) : nullptr;
}

bool MicrotuningEditor::isOutputDegreeActive (const DegreeMapping& mapping, int degree) noexcept
{
    return mapping.findSource (degree) >= 0;
}

void MicrotuningEditor::resized()
{
    layoutHost.setBounds (0, 0, getWidth(), getHeight());
    if (auto* lowest = getSlider (0))
        presetsBox.setPopupExtent (lowest->getBottom() - presetsBox.getY());
}

void MicrotuningEditor::mappingChanged (const DegreeMapping& oldMapping, const DegreeMapping& newMapping, bool)
{
    for (int d = 0; d < numDegrees; ++d)
    {
        const bool active = isOutputDegreeActive (newMapping, d);
        if (active == isOutputDegreeActive (oldMapping, d))
            continue;
        if (auto* slider = getSlider (d))
            ComponentFactory::setSliderTrackActive (*slider, active);
    }
}

//==============================================================================
void MicrotuningEditor::microtuningChanged (const DataBinding::ValueChangedEvent<float>& event)
{
    if (event.notificationFlags == userChange)
        state.microtuningPreset.setValue (-1, userChange);
}

void MicrotuningEditor::selectedPresetChanged (const DataBinding::ValueChangedEvent<int>& event)
{
    const int p = *event.value;
    // A position set by plain code (a restored project above all) is only
    // remembered: the offsets stored with it stay, whatever preset now sits
    // at that position. A choice in the box, or by a host, applies it.
    if (p < 0 || event.notificationFlags == plainChange)
        return;

    // A choice in the box applies the preset its row shows; any other change
    // of the position reads the list as it is now.
    const auto list = event.notificationFlags == userChange && p < (int) shownPresets.size()
                          ? shownPresets
                          : presets.getPresets();
    if (p >= (int) list.size())
        return;

    const auto& cents = list[(size_t) p].cents;
    for (int d = 0; d < numDegrees; ++d)
        if (auto* binding = state.getMicrotuning (d))
            binding->setValue (cents[(size_t) d], appliedValue);
}

//==============================================================================
void MicrotuningEditor::showRows (const std::vector<MicrotuningPreset>& rows, int selectedRow,
                                  juce::NotificationType notification)
{
    presetsBox.clear (notification);
    juce::StringArray texts;
    texts.ensureStorageAllocated ((int) rows.size());
    juce::Array<int> builtIns;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& p = rows[i];
        texts.add (p.name.isNotEmpty() ? p.name : unnamedPresetText);
        if (! p.user)
            builtIns.add ((int) i);
    }
    // Ids are list position + 1. One call for all: adding items one by one
    // looks each id up among those before it.
    presetsBox.addItemList (texts, 1);
    presetsBox.setReadOnlyItems (builtIns);
    if (selectedRow >= 0 && selectedRow < (int) rows.size())
        presetsBox.setSelectedId (selectedRow + 1, notification);
}

void MicrotuningEditor::refreshItems (EditableComboBox&)
{
    // Other instances may have saved or deleted presets meanwhile. The row
    // selected is the stored position, whatever preset now sits there:
    // refilling the box is no choice, and never changes MicrotuningPreset.
    shownPresets = presets.getPresets();
    showRows (shownPresets, state.microtuningPreset.getValue(), juce::dontSendNotification);

    // Told once per editor: the user presets seem lost otherwise. The
    // message comes instead of the list; the next click opens the list.
    const auto& failure = presets.getLastFailure();
    if (failure.failed() && ! toldPresetsUnreadable)
    {
        toldPresetsUnreadable = true;
        presetsBox.cancelOpening();
        tell (MicrotuningPresetMessages::describe (MicrotuningPresetMessages::Action::read, failure));
    }
}

void MicrotuningEditor::tellRefusal (MicrotuningPresetMessages::Action action)
{
    // Shown once the popup that asked for the change has closed.
    const auto message = MicrotuningPresetMessages::describe (action, presets.getLastFailure());
    juce::Component::SafePointer<MicrotuningEditor> self (this);
    juce::MessageManager::callAsync ([self, message]
    {
        if (auto* editor = self.getComponent())
            editor->tell (message);
    });
}

void MicrotuningEditor::tell (const MicrotuningPresetMessages::Message& message)
{
    juce::Component* owner = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (owner == nullptr)
        owner = getTopLevelComponent();

    auto text = message.text;
    if (message.file.isNotEmpty())
        text << "\n\nSettings file:\n" << message.file; // the dialog breaks it where it is too wide

    // Modal over the plug-in editor alone, never in a nested loop: the host
    // keeps running, and the dialog goes with the editor's main view.
    auto* dialog = new Dialog (message.title, text, Dialog::error, owner);
    setOwnedLookAndFeel (*dialog, std::make_unique<vtlLookAndFeel>());
    dialog->addButton ("OK", 1);
    // When it closes, the keyboard focus goes back where it was (the presets
    // box, as a rule), so that the editor keeps a focused control.
    dialog->showModal ({}, Panel::createFocusRestorer());
}

bool MicrotuningEditor::saveItem (EditableComboBox&, juce::String name)
{
    std::array<float, MicrotuningPreset::numDegrees> cents {};
    for (int d = 0; d < numDegrees; ++d)
        if (auto* binding = state.getMicrotuning (d))
            cents[(size_t) d] = binding->getValue();

    if (! presets.savePreset (name, cents))
    {
        if (presets.getLastFailure().failed())
            tellRefusal (MicrotuningPresetMessages::Action::save);
        return false;
    }

    // The file may hold presets of other instances that the rows do not
    // show yet. The popup appends the new row itself, so the rows become
    // everything before it: row and list position stay the same.
    const int selectedRow = presetsBox.getSelectedItemIndex();
    shownPresets = presets.getLastPresets();
    auto rows = shownPresets;
    rows.pop_back();
    showRows (rows, selectedRow, juce::dontSendNotification);
    return true;
}

bool MicrotuningEditor::deleteItem (EditableComboBox&, int index)
{
    if (index < 0 || index >= (int) shownPresets.size())
        return false;
    if (! presets.deletePreset (shownPresets, index))
    {
        if (presets.getLastFailure().failed())
            tellRefusal (MicrotuningPresetMessages::Action::remove);
        return false;
    }

    // As for saving: the popup takes out the deleted row itself, so the
    // rows become the list as now stored with that row still in place.
    const int selectedRow = presetsBox.getSelectedItemIndex();
    const auto deleted = shownPresets[(size_t) index];
    shownPresets = presets.getLastPresets();
    auto rows = shownPresets;
    rows.insert (rows.begin() + juce::jmin (index, (int) rows.size()), deleted);
    showRows (rows, selectedRow, juce::dontSendNotification);
    return true;
}
} // namespace vantrel::melvane
