// The content of the microtuning view: one horizontal slider per output
// degree for the twelve Microtuning offsets (-50..50 cents, degree 11 at the
// top), and above them the presets box, which applies a built-in or user
// preset and saves or deletes user presets. A slider's track is lit while
// its output degree is reached by the pitch mapping.
//
// The box's rows are the preset list as last read (at opening, and again
// each time its popup opens), one row per preset in list order (a preset
// without a name shows as "(unnamed)"), so a row's position is the preset's
// position: MicrotuningPreset holds it, the box shows the row at that
// position (none when the list is shorter), and a selection applies that
// row's preset. MicrotuningPreset changes only by a choice in the box (a
// deletion there included), an offset edited through a control (-1) or the
// host; reading the list again never changes it. Opening the editor, or a
// project restored while it is open, applies no preset: the offsets stay as
// the project left them.
//
// When the user presets cannot be changed or read, the editor says why in a
// message dialog over the plug-in editor (modal over it alone; it goes with
// the editor): once per refused save or deletion, and once per editor when
// the presets list is opened while the user presets cannot be read (the
// message then comes instead of the list; the next click opens the list).
//
// Threads: message thread only. Microtuning values are read under their
// bindings' locks.
#pragma once

#include "editor/MicrotuningPresetMessages.h"
#include "model/settings/MicrotuningPresets.h"
#include "model/databinding/Binding.h"
#include "model/plugin/MappingManager.h"
#include "model/plugin/PluginState.h"
#include "uikit/components/EditableComboBox.h"
#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantrel::melvane
{
class MicrotuningEditor : public juce::Component,
                          public MappingManager::Listener,
                          public EditableComboBox::Listener
{
public:
    // Text of a row whose preset has no name.
    static inline const juce::String unnamedPresetText { "(unnamed)" };

    // settingsFile: the per-user settings (not owned; null offers only the
    // built-in presets).
    MicrotuningEditor (MappingManager& mappingManager, PluginState& state, juce::PropertiesFile* settingsFile);
    // The processor's settings holder (not owned), asked for its file at
    // each reading and change.
    MicrotuningEditor (MappingManager& mappingManager, PluginState& state, SettingsFile& settingsHolder);
    ~MicrotuningEditor() override;

    void resized() override;

    // MappingManager::Listener: recolours the tracks of the output degrees
    // whose reachability changed.
    void mappingChanged (const DegreeMapping& oldMapping, const DegreeMapping& newMapping, bool fromAudioThread) override;

    // EditableComboBox::Listener. saveItem and deleteItem answer whether the
    // settings file was changed.
    void refreshItems (EditableComboBox& box) override;
    bool saveItem (EditableComboBox& box, juce::String name) override;
    bool deleteItem (EditableComboBox& box, int index) override;

    // Binding callbacks ("MicrotuningEditor::microtuningChanged" on each
    // Microtuning binding, "MicrotuningEditor::selectedPresetChanged" on
    // MicrotuningPreset).
    void microtuningChanged (const DataBinding::ValueChangedEvent<float>& event);
    void selectedPresetChanged (const DataBinding::ValueChangedEvent<int>& event);

    EditableComboBox& getPresetsBox() noexcept { return presetsBox; }
    Layout::Section& getRootSection() noexcept { return root; }
    // The slider of an output degree, null outside 0..11.
    juce::Slider* getSlider (int degree);
    // The presets the box's rows show, in row order.
    const std::vector<MicrotuningPreset>& getShownPresets() const noexcept { return shownPresets; }

    // Shows the message over the plug-in editor (the top-level component
    // when there is none), modal over it alone.
    void tell (const MicrotuningPresetMessages::Message& message);

    // Whether some active input degree of the mapping maps to the output degree.
    static bool isOutputDegreeActive (const DegreeMapping& mapping, int degree) noexcept;

private:
    // The constructors' shared part.
    void build();
    // Tells why the last save or deletion was refused, after the popup closed.
    void tellRefusal (MicrotuningPresetMessages::Action action);
    // Refills the box with one row per preset and selects a row (none for -1)
    // with the given notification.
    void showRows (const std::vector<MicrotuningPreset>& rows, int selectedRow, juce::NotificationType notification);

    Layout::Section root { "root" };
    juce::Component layoutHost;
    EditableComboBox presetsBox;
    juce::OwnedArray<DataBinding::ProviderBase> providers;
    MappingManager& mappingManager;
    PluginState& state;
    MicrotuningPresets presets;
    std::vector<MicrotuningPreset> shownPresets;
    bool toldPresetsUnreadable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrotuningEditor)
};
} // namespace vantrel::melvane
