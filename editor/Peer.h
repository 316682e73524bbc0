// The editor's main view: one component that fills the plug-in window and
// owns everything the user sees. Its constructor builds the whole window
// from layout markup: the header (view selector, input scale, learn-key
// area, logo), the content (the logo, or the pitch matrix with the rotary
// column or the microtuning editor beside it) and the footer (Pitch
// Correct, output scale, transposition, preferences and help). Every control
// is attached to its binding of the plug-in state; three binding callbacks
// choose the shown view, fill the learn-key area and cover the view with the
// sample-rate warning.
//
// Threads: message thread only. The view reaches the processor only through
// its plug-in state, mapping manager, scale list, chroma snapshot and
// settings file; its destructor detaches every provider, listener and timer
// from them, so nothing of the view is called once it has gone.
#pragma once

#include "editor/ComponentFactory.h"
#include "editor/MicrotuningEditor.h"
#include "editor/PitchMatrix.h"
#include "model/databinding/Provider.h"
#include "uikit/components/BasePeer.h"
#include "uikit/components/Commands.h"
#include "uikit/components/SampleRateWarningPage.h"
#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MelvanePlugin;

class Peer : public vantrel::BasePeer
{
public:
    // View values of SelectedView.
    enum View { simpleView = 0, normalView = 1, advancedView = 2, microtuningView = 3 };

    static constexpr float minimumSampleRate = 11025.0f;
    static constexpr juce::uint32 backgroundColour = 0xff363636u;

    // The size of a view (empty for a value that is no view).
    static juce::Rectangle<int> getViewSize (int view);

    explicit Peer (MelvanePlugin& processor);
    ~Peer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Binding callbacks ("Peer::selectedViewChanged",
    // "Peer::keyDetectionStateChanged", "Peer::sampleRateChanged").
    void selectedViewChanged (const vantrel::DataBinding::ValueChangedEvent<int>& event);
    void keyDetectionStateChanged (const vantrel::DataBinding::ValueChangedEvent<int>& event);
    void sampleRateChanged (const vantrel::DataBinding::ValueChangedEvent<bool>& event);

    // The text the learn-key area shows for a detected key: the root's name
    // and the scale's name, or "-" when either is out of range.
    static juce::String describeKey (int root, int scale, const juce::StringArray& scaleNames);

    vantrel::melvane::ComponentFactory& getComponentFactory() noexcept { return componentFactory; }
    vantrel::melvane::PitchMatrix& getPitchMatrix() noexcept { return pitchMatrix; }
    vantrel::melvane::MicrotuningEditor& getMicrotuningEditor() noexcept { return microtuningEditor; }
    vantrel::Layout::Section* getRootSection() const noexcept { return rootSection.get(); }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    vantrel::SampleRateWarningPage& getSampleRateWarningPage() noexcept { return sampleRateWarningPage; }

    static const char* const layoutMarkup;

private:
    void placeComponent (const juce::String& path, juce::Component* component);
    void addAndPlace (const juce::String& path, const juce::String& name, juce::Component* component);
    void placeRegistered (const juce::String& path, const juce::String& name);
    void setSectionVisibility (const juce::String& path, vantrel::Layout::Visibility visibility);
    void setSectionInset (const juce::String& path, juce::BorderSize<int> inset);

    void createHeader();
    void createLearnKeyComponents();
    void createFooter();
    void createContent();
    void attachProviders();
    void registerCommands();

    juce::OwnedArray<vantrel::DataBinding::ProviderBase> providers;
    vantrel::melvane::ComponentFactory componentFactory;
    vantrel::melvane::PitchMatrix pitchMatrix;
    vantrel::melvane::MicrotuningEditor microtuningEditor;
    std::unique_ptr<vantrel::Layout::Section> rootSection;
    juce::ApplicationCommandManager commandManager;
    vantrel::CommandTarget commandTarget;
    MelvanePlugin& processor;
    vantrel::SampleRateWarningPage sampleRateWarningPage { minimumSampleRate };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Peer)
};
