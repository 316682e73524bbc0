/*
 * Builds the preferences panel. A section tree laid out from markup places the factory's controls,
 * and three staged bindings sit between those controls and the plug-in state. The constructor
 * fills each staged binding from the state before attaching its providers; after that, any change
 * from a control reaches preferencesChanged, which enables Apply. applyPreferences copies the
 * staged values into the state. buttonClicked runs it for OK and Apply, and closes the panel for
 * OK and Cancel.
 */
#include "editor/PreferencePanel.h"

#include "editor/EditorArtwork.h"
#include "model/databinding/ButtonProviders.h"
#include "model/databinding/ComboBoxProviders.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/Validation.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

namespace vantrel::melvane
{
namespace
{
const juce::Colour barColour { 0xff2e2e2eu };
const juce::Colour labelColour { 0xff9c9c9cu };
const juce::Colour comboTextColour { 0xffd8d8d8u };
// The label colour made darker by 0.4 (each channel times 1 / 1.4).
const juce::Colour separatorColour { 0xff6f6f6fu };

constexpr int leftCentred = juce::Justification::centredLeft;

// Allowed quantization ranges are 1 to 6 semitones, each labelled like "+/- 3 st" for 3.
std::vector<AllowedValuesValidation::Entry> quantizationValues()
{
    std::vector<AllowedValuesValidation::Entry> values;
    for (int i = 1; i <= 6; ++i)
        values.emplace_back (i, "+/- " + juce::String (i).toStdString() + " st");
    return values;
}
} // namespace

PreferencePanel::PreferencePanel (PluginState& s, juce::Component* ownerComponent)
    : Panel ({ 0, 0, 400, 300 }, nullptr, false, false, ownerComponent), state (s)
{
    // The panel paints its body through the toolkit's look-and-feel; the
    // owner's (the editor's) is the framework's own, which paints no panel.
    // So the panel has a toolkit look of its own, as the about panel and
    // the message dialogs have. (Its controls bring their own.)
    setOwnedLookAndFeel (*this, std::make_unique<vtlLookAndFeel>());

    // The layout host is the component the section tree lays out in; resized keeps it covering the
    // whole panel.
    root.setComponent (&layoutHost, false);
    layoutHost.setVisible (true);
    addAndMakeVisible (layoutHost);

    const MarkupConstants constants { { "headerHeight", "50" },
                                      { "footerHeight", "headerHeight" },
                                      { "buttonHeight", "23" } };
    // The header and content markup use only literal sizes, so they are applied without the
    // constants. The footer and preference rows refer to buttonHeight and need them.
    root.applyMarkup ("Header height=headerHeight, Content, Footer height=footerHeight", constants);
    if (auto* header = root.getSection ("Header"))
        header->applyMarkup ("Content arrange=horizontal childSpacerSize=7 { Logo width=70, PreferencesLabel width=80 }");
    if (auto* content = root.getSection ("Content"))
        content->applyMarkup ("Preferences padding=[0 30 0 30] childSpacerPlacement=all, Separator height=1");
    if (auto* footer = root.getSection ("Footer"))
        footer->applyMarkup ("Content padding=[0 30 0 30] childSpacerPlacement=beforeAndAfter { Buttons "
                             "height=buttonHeight arrange=horizontal childSpacerSize=7 { OkButton, ApplyButton, "
                             "CancelButton } }",
                             constants);
    if (auto* preferences = root.getSection ("Content/Preferences"))
    {
        preferences->applyMarkup ("MidiQuantizationRange arrange=horizontal height=buttonHeight childSpacerSize=7 { "
                                  "Label, ComboBox width=100 } ",
                                  constants);
        preferences->applyMarkup ("MidiInputIsActive arrange=horizontal height=buttonHeight childSpacerSize=7 { Label, "
                                  "ButtonFrame width=100 childSpacerPlacement=beforeAndAfter { Button relativeSize=[0.8 "
                                  "0.8]}} ",
                                  constants);
        preferences->applyMarkup ("MIDIToHostPropagation arrange=horizontal height=buttonHeight childSpacerSize=7 { "
                                  "Label, ButtonFrame width=100 childSpacerPlacement=beforeAndAfter { Button "
                                  "relativeSize=[0.8 0.8]}} ",
                                  constants);
    }

    // Hangs a component on the section at path when that section exists, and returns the component
    // either way. This lets a call chain on it, as the Apply button's setEnabled does.
    auto place = [this] (const juce::String& path, juce::Component* component)
    {
        if (auto* section = root.getSection (path))
            section->setComponent (component);
        return component;
    };

    // Header and footer backgrounds, the logo, the labels, the box, the toggles.
    place ("Header", factory.createRoundedBackground ("HeaderBackground", barColour, 8));
    place ("Footer", factory.createRoundedBackground ("FooterBackground", barColour, 4));
    // Both bars inset their component by one pixel.
    for (auto path : { "Header", "Footer" })
        if (auto* section = root.getSection (path))
            section->setComponentInset (1);

    auto* logo = new juce::ImageComponent ("Logo");
    logo->setImage (EditorArtwork::loadProductLogo(), juce::RectanglePlacement::centred);
    logo->setInterceptsMouseClicks (false, false);
    place ("Header/*/Logo", factory.add ("Logo", logo));

    place ("Header/*/PreferencesLabel",
           factory.createLabel ("PreferencesLabel", "Preferences", juce::Justification::centredRight, 20.0f, labelColour,
                                false, {}));
    place ("Content/*/MidiQuantizationRange/Label",
           factory.createLabel ("MidiQuantizationRangeLabel", "MIDI quantization range", leftCentred, 14.0f,
                                labelColour, false, {}));
    place ("Content/*/MidiQuantizationRange/ComboBox",
           factory.createComboBox ("MidiQuantizationRangeComboBox", 0, juce::BorderSize<int> (0), 14.0f,
                                   comboTextColour));
    place ("Content/*/MidiInputIsActive/Label",
           factory.createLabel ("MIDIInputLabel", "MIDI input", leftCentred, 14.0f, labelColour, false, {}));
    place ("Content/*/MidiInputIsActive/*/Button", factory.createToggleButton ("MIDIInputButton", "on", "off"));
    place ("Content/*/MIDIToHostPropagation/Label",
           factory.createLabel ("MIDIToHostPropagationLabel", " Set map point parameters on MIDI input", leftCentred,
                                14.0f, labelColour, false, {}));
    place ("Content/*/MIDIToHostPropagation/*/Button",
           factory.createToggleButton ("MIDIToHostPropagationButton", "on", "off"));

    // The staged switches, shown at once; any change offers Apply.
    auto stageSwitch = [this] (DataBinding::Binding<bool>& staged, bool current, const juce::String& buttonName)
    {
        staged.setValue (current, 0);
        if (auto* button = factory.get<juce::Button> (buttonName))
            staged.addProvider (new DataBinding::ToggleButtonProvider (*button), true);
        staged.addProvider (new DataBinding::GenericProvider<bool> (
                                "PreferencePanel::preferencesChanged",
                                [this] (const DataBinding::ValueChangedEvent<bool>& e) { preferencesChanged (e); }),
                            false);
    };
    // Each switch starts from the plug-in state's current value and lives only in the staged
    // binding until applied.
    stageSwitch (stagedMidiInput, state.midiInputIsActive.getValue(), "MIDIInputButton");
    stageSwitch (stagedMapPointPropagation, state.setMapPointParametersOnMidiInput.getValue(),
                 "MIDIToHostPropagationButton");

    place ("Content/*/Separator", factory.createRoundedBackground ("ContentSeparator1", separatorColour));
    if (auto* section = root.getSection ("Content/*/Separator"))
        section->setComponentInset (juce::BorderSize<int> (0, 10, 0, 10));

    place ("Footer/*/OkButton", factory.createTextButton ("OkButton", "OK"));
    // Apply starts disabled; enableApply turns it on at the first staged change and
    // applyPreferences turns it off again.
    place ("Footer/*/ApplyButton", factory.createTextButton ("ApplyButton", "Apply"))->setEnabled (false);
    place ("Footer/*/CancelButton", factory.createTextButton ("CancelButton", "Cancel"));
    // The panel listens to all three footer buttons; buttonClicked tells them apart by comparing
    // against the factory's controls.
    for (auto name : { "OkButton", "ApplyButton", "CancelButton" })
        if (auto* button = factory.get<juce::Button> (name))
            button->addListener (this);

    // The quantization binding is filled before its validation and providers, which restrict it to
    // the 1 to 6 entries and let the combo box show them.
    stagedQuantizationRange.setValue (state.midiQuantizationRange.getValue(), 0);
    stagedQuantizationRange.setValidation (new AllowedValuesValidation (quantizationValues()));
    if (auto* box = factory.get<juce::ComboBox> ("MidiQuantizationRangeComboBox"))
        stagedQuantizationRange.addProvider (new DataBinding::AllowedValuesAwareComboBoxProvider (*box), true);
    stagedQuantizationRange.addProvider (new DataBinding::GenericProvider<int> (
                                             "PreferencePanel::preferencesChanged",
                                             [this] (const DataBinding::ValueChangedEvent<int>& e) { preferencesChanged (e); }),
                                         false);

    // Called once here so the layout host covers the panel before the first external resize.
    resized();
}

PreferencePanel::~PreferencePanel()
{
    // Listeners are removed first, while the factory's buttons still exist and before the members
    // are destroyed.
    for (auto name : { "OkButton", "ApplyButton", "CancelButton" })
        if (auto* button = factory.get<juce::Button> (name))
            button->removeListener (this);

    // The members then go in reverse order: the staged bindings with their
    // providers, the factory's controls, the layout host, the sections.
}

void PreferencePanel::resized()
{
    // The whole panel area goes to the section layout.
    layoutHost.setBounds (0, 0, getWidth(), getHeight());
}

void PreferencePanel::enableApply()
{
    // If no ApplyButton is in the factory, nothing happens.
    if (auto* apply = factory.get<juce::Button> ("ApplyButton"))
        apply->setEnabled (true);
}

void PreferencePanel::preferencesChanged (const DataBinding::ValueChangedEvent<int>&) { enableApply(); }
void PreferencePanel::preferencesChanged (const DataBinding::ValueChangedEvent<bool>&) { enableApply(); }

void PreferencePanel::applyPreferences()
{
    // Each staged value is read under its own lock, and the lock is released before anything is
    // written to the state.
    int range;
    bool midiInput, propagation;
    {
        const juce::ScopedLock l1 (stagedQuantizationRange.getLock());
        range = stagedQuantizationRange.getValue();
    }
    {
        const juce::ScopedLock l2 (stagedMidiInput.getLock());
        midiInput = stagedMidiInput.getValue();
    }
    {
        const juce::ScopedLock l3 (stagedMapPointPropagation.getLock());
        propagation = stagedMapPointPropagation.getValue();
    }
    // The state is written in this order: range, MIDI input, then map-point propagation.
    state.midiQuantizationRange.setValue (range, 0);
    state.midiInputIsActive.setValue (midiInput, 0);
    state.setMapPointParametersOnMidiInput.setValue (propagation, 0);

    // The Apply button is found through the section tree here, whereas enableApply looks it up in
    // the factory.
    if (auto* section = root.findSection ("Footer/*/ApplyButton"))
        if (auto* apply = section->getComponent())
            apply->setEnabled (false);
}

void PreferencePanel::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;
    // OK applies before closing. Cancel closes without writing, which drops the staged values.
    if (button == factory.get<juce::Button> ("OkButton"))
    {
        applyPreferences();
        close (okResult);
    }
    else if (button == factory.get<juce::Button> ("ApplyButton"))
    {
        applyPreferences();
    }
    else if (button == factory.get<juce::Button> ("CancelButton"))
    {
        close (cancelResult);
    }
}
} // namespace vantrel::melvane
