// The about panel: a 300 x 300 modal floating panel with the product's
// heading, version and copyright over the about background, and buttons to
// open the user manual, visit the website, copy a system-information record
// to the clipboard and close. Browser, shell and clipboard go through
// PlatformServices. Its message dialogs are modal over the panel alone and
// never wait in a nested loop; they go when the panel goes. Message thread
// only.
#pragma once

#include "uikit/components/Dialog.h"
#include "uikit/components/Panel.h"
#include "uikit/components/UnityBackgroundComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vantrel
{
class InformationsPanel : public Panel,
                          public juce::Button::Listener
{
public:
    struct Options
    {
        juce::String productName;
        juce::String versionText;
        juce::Component* owner = nullptr;
        juce::ModalComponentManager::Callback* modalCallback = nullptr;
        std::function<juce::AudioProcessor*()> systemInformationProvider;
    };

    static constexpr const char* defaultWebsiteAddress = "https://www.vantrel.com";

    explicit InformationsPanel (Options options);
    ~InformationsPanel() override;

    juce::TextButton& getManualButton() noexcept { return manualButton; }
    juce::TextButton& getWebsiteButton() noexcept { return websiteButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    UnityBackgroundComponent& getBackground() noexcept { return background; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

private:
    void openManual();
    void visitWebsite();
    void copySystemInformation();
    // Remembers a dialog shown over the panel, to delete it with the panel.
    void keep (Dialog* dialog);

    juce::TextButton manualButton { "Open user guide" };
    juce::TextButton websiteButton { "Visit vantrel online" };
    juce::TextButton copyButton { "Copy system info to clipboard" };
    juce::TextButton closeButton { "Close" };
    Options options;
    UnityBackgroundComponent background;
    // The dialogs shown over the panel; they go with it.
    juce::Array<juce::Component::SafePointer<Dialog>> dialogs;
};

// The plug-in format's name as the record writes it.
juce::String getWrapperTypeName (juce::AudioProcessor::WrapperType type);
// The "SystemInfo" record of the running system, product and host.
std::unique_ptr<juce::XmlElement> createSystemInformation (const juce::String& productName,
                                                           const juce::String& versionText,
                                                           const juce::AudioProcessor* processor);
// The record as put on the clipboard (XML declaration, wrap 60, CR LF).
juce::String getSystemInformationText (const juce::XmlElement& record);
// Puts the record on the clipboard and reads it back; true when it arrived.
bool copySystemInformationToClipboard (const juce::String& productName, const juce::String& versionText,
                                       const juce::AudioProcessor* processor);
} // namespace vantrel
