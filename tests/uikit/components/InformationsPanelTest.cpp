/*
 * Tests the about panel: its button column and modal state, the system-information XML record,
 * copying that record with a result dialog, the website and manual actions, and deletion while a
 * dialog runs. FakeServices stands in for the platform services by registering itself, logging
 * each call and failing on demand. Window gives the panel an owner on the desktop. currentDialog
 * and WhenDialogOpens find and answer the message dialog, which is modal over the panel only. The
 * tests pump the message loop until the panel's SafePointer turns null, the sign that the panel
 * has deleted itself.
 */
#include "uikit/components/InformationsPanel.h"

#include "support/MessageLoop.h"
#include "support/ShownDialog.h"
#include "uikit/components/PlatformServices.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <gtest/gtest.h>

using vantrel::InformationsPanel;

namespace
{
// Records the calls and answers as told.
struct FakeServices : vantrel::PlatformServices
{
    // Registered for the fake's whole life and cleared in the destructor, so the fake must be
    // declared before, and so outlive, the panels that call it.
    FakeServices() { set (this); }
    ~FakeServices() override { set (nullptr); }
    bool launchInDefaultBrowser (const juce::URL& url) override
    {
        // Each entry, such as "browse " plus the full address, is compared whole by the tests.
        calls.add ("browse " + url.toString (false));
        return browserWorks;
    }
    bool openWithDefaultApplication (const juce::File& f) override
    {
        calls.add ("open " + f.getFileName());
        return shellWorks;
    }
    void copyTextToClipboard (const juce::String& text) override
    {
        calls.add ("copy");
        // With clipboardWorks false the call is still logged but the clipboard keeps "before",
        // which is how a failed copy is simulated.
        if (clipboardWorks)
            clipboard = text;
    }
    juce::String getTextFromClipboard() override { return clipboard; }
    juce::StringArray calls;
    juce::String clipboard = "before";
    bool browserWorks = true, shellWorks = true, clipboardWorks = true;
};

struct Window
{
    Window()
    {
        top.setBounds (100, 100, 600, 500);
        // The panel needs an owner that is on the desktop; the destructor takes the owner off
        // again.
        top.addToDesktop (0);
        top.setVisible (true);
    }
    ~Window() { top.removeFromDesktop(); }
    juce::Component top;
};

juce::Component::SafePointer<InformationsPanel> showPanel (juce::Component& owner, juce::LookAndFeel* lf,
                                                           std::function<juce::AudioProcessor*()> provider = {})
{
    InformationsPanel::Options options;
    options.productName = "MelvaneTune";
    options.versionText = "1.2.3";
    options.owner = &owner;
    options.systemInformationProvider = std::move (provider);
    // The panel is made with new and handed back only through a SafePointer, so the tests see its
    // deletion as that pointer becoming null.
    auto* panel = new InformationsPanel (std::move (options));
    if (lf != nullptr)
        panel->setLookAndFeel (lf);
    panel->show ({});
    return panel;
}

// The message dialog currently shown over the panel, if any. It is modal
// over the panel alone: never in the framework's modal state.
vantrel::Dialog* currentDialog()
{
    // Fails the test if the dialog ever becomes the framework's modal component.
    EXPECT_EQ (dynamic_cast<vantrel::Dialog*> (juce::Component::getCurrentlyModalComponent()), nullptr);
    auto& desktop = juce::Desktop::getInstance();
    // Searches each desktop component and returns the first shown dialog found.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* d = testsupport::findShownDialog (*desktop.getComponent (i)))
            return d;
    return nullptr;
}

// Acts on the message dialog as soon as it is up: a timer looks for the
// dialog every few milliseconds, however long it takes to come.
struct WhenDialogOpens : juce::Timer
{
    // Polls every 5 ms from the message thread, so it fires while pumpUntil runs the loop.
    explicit WhenDialogOpens (std::function<void (vantrel::Dialog&)> a) : action (std::move (a)) { startTimer (5); }
    ~WhenDialogOpens() override { stopTimer(); }
    void timerCallback() override
    {
        if (auto* dialog = currentDialog())
        {
            // The timer is stopped before acting, so the action runs once even if the dialog stays
            // up afterwards.
            stopTimer();
            acted = true;
            action (*dialog);
        }
    }
    std::function<void (vantrel::Dialog&)> action;
    bool acted = false;
};
} // namespace

TEST (InformationsPanel, ButtonColumnAndOptions)
{
    Window w;
    auto panel = showPanel (w.top, nullptr);
    // The panel is centred in the 600x500 owner: (600 − 300) / 2 = 150 and (500 − 300) / 2 = 100.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (150, 100, 300, 300));
    const juce::TextButton* buttons[] = { &panel->getManualButton(), &panel->getWebsiteButton(),
                                          &panel->getCopyButton(), &panel->getCloseButton() };
    const char* texts[] = { "Open user guide", "Visit vantrel online", "Copy system info to clipboard", "Close" };
    const int ys[] = { 110, 132, 154, 177 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (buttons[i]->getButtonText(), texts[i]);
        EXPECT_EQ (buttons[i]->getBounds(), juce::Rectangle<int> (30, ys[i], 240, 21)) << texts[i];
        // Child order must match the column order, top to bottom.
        EXPECT_EQ (panel->getIndexOfChildComponent (buttons[i]), i);
    }
    EXPECT_EQ (panel->getBackground().getBounds(), panel->getLocalBounds());
    EXPECT_TRUE (panel->isCurrentlyModal());

    panel->getCloseButton().triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }));
}

TEST (InformationsPanel, SystemInformationRecord)
{
    // A concrete processor made outside any plug-in client, so its wrapper type reads "Undefined".
    juce::AudioProcessorGraph processor; // made outside any plug-in client: wrapper type undefined
    auto record = vantrel::createSystemInformation ("MelvaneTune", "1.2.3", &processor);
    ASSERT_EQ (record->getTagName(), "SystemInfo");
    const juce::StringArray names { "JuceVersion", "OSType", "OSBuild", "CPUModel", "NumCPUs", "CPUSpeed",
                                    "DeviceDescription", "ProductBuild", "ProductName", "ProductVersion",
                                    "ProductWrapper", "PluginWrapperType", "HostType", "HostPath" };
    // Both the count and the order of attributes are fixed.
    ASSERT_EQ (record->getNumAttributes(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (record->getAttributeName (i), names[i]);
    EXPECT_EQ (record->getStringAttribute ("JuceVersion"), juce::SystemStats::getJUCEVersion());
    // The test machines run a 64-bit system; the 32-bit build says so too.
    EXPECT_EQ (record->getStringAttribute ("OSBuild"), "64Bit");
    // ProductBuild follows the pointer size: 8 bytes give "x86_64", otherwise "x86".
    EXPECT_EQ (record->getStringAttribute ("ProductBuild"), sizeof (void*) == 8 ? "x86_64" : "x86");
    EXPECT_EQ (record->getIntAttribute ("NumCPUs"), juce::SystemStats::getNumCpus());
    EXPECT_EQ (record->getStringAttribute ("CPUModel"), record->getStringAttribute ("CPUModel").trim());
    EXPECT_EQ (record->getStringAttribute ("ProductWrapper"), "Plugin");
    EXPECT_EQ (record->getStringAttribute ("PluginWrapperType"), "Undefined");
    using P = juce::AudioProcessor;
    EXPECT_EQ (vantrel::getWrapperTypeName (P::wrapperType_VST3), "VST3");
    EXPECT_EQ (vantrel::getWrapperTypeName (P::wrapperType_VST), "VST");
    EXPECT_EQ (vantrel::getWrapperTypeName (P::wrapperType_Standalone), "Standalone");
    // A wrapper type with no name of its own, LV2 here, maps to "Undefined".
    EXPECT_EQ (vantrel::getWrapperTypeName (P::wrapperType_LV2), "Undefined");
    EXPECT_EQ (record->getStringAttribute ("ProductName"), "MelvaneTune");

    auto noProcessor = vantrel::createSystemInformation ("P", "1", nullptr);
    // Without a processor the wrapper-type attribute is omitted, while the host attributes are
    // still written.
    EXPECT_FALSE (noProcessor->hasAttribute ("PluginWrapperType"));
    EXPECT_TRUE (noProcessor->hasAttribute ("HostType"));
    EXPECT_TRUE (noProcessor->hasAttribute ("HostPath"));

    const auto text = vantrel::getSystemInformationText (*record);
    // The text starts with an XML header and uses CRLF line endings.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
}

TEST (InformationsPanel, CopySystemInformationReportsTheOutcome)
{
    FakeServices services;
    Window w;
    vantrel::vtlLookAndFeel lf;

    struct Case
    {
        bool provider, clipboardWorks;
        const char* message;
        int type;
    };
    // A failing clipboard and a missing provider give the same failure message and type 2; only a
    // provider with a working clipboard gives type 0.
    const Case cases[] = {
        { true, true, "System information was copied to clipboard.", 0 },
        { true, false, "System information could not be copied to clipboard.", 2 },
        { false, true, "System information could not be copied to clipboard.", 2 },
    };
    for (const auto& c : cases)
    {
        services.clipboard = "before";
        services.clipboardWorks = c.clipboardWorks;
        // A provider that returns nullptr still counts as present; an empty std::function counts
        // as no provider.
        auto panel = showPanel (w.top, &lf, c.provider ? std::function<juce::AudioProcessor*()> ([] { return nullptr; })
                                                       : std::function<juce::AudioProcessor*()>());
        panel->getCopyButton().triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([] { return currentDialog() != nullptr; }));
        auto* dialog = currentDialog();
        EXPECT_EQ (dialog->getTitle().getText(), "Copy system information");
        EXPECT_EQ (dialog->getText().getText(), c.message);
        EXPECT_EQ (dialog->getType(), c.type);
        EXPECT_EQ (dialog->getButton (0)->getButtonText(), "OK");
        // Without a provider nothing is written to the clipboard; with a working clipboard it
        // holds the SystemInfo XML.
        if (! c.provider)
            EXPECT_EQ (services.clipboard, "before") << "clipboard unchanged";
        else if (c.clipboardWorks)
            EXPECT_TRUE (services.clipboard.contains ("<SystemInfo"));
        dialog->getButton (0)->triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return currentDialog() == nullptr; }));
        // Dismissing the result dialog leaves the panel open, so the test closes it with close(0).
        EXPECT_NE (panel, nullptr) << "the about panel stays open";
        panel->close (0);
        testsupport::pumpUntil ([&] { return panel == nullptr; });
    }
}

TEST (InformationsPanel, WebsiteAndManualActions)
{
    FakeServices services;
    Window w;
    vantrel::vtlLookAndFeel lf;

    // Without product texts: the default address; a failing browser keeps the panel open.
    services.browserWorks = false;
    auto panel = showPanel (w.top, nullptr);
    // settleMessageThread runs the pending messages so the click's result can be checked; because
    // the browser failed, the panel must still exist.
    panel->getWebsiteButton().triggerClick();
    testsupport::settleMessageThread();
    // With no look-and-feel product information, the website button uses the default address.
    EXPECT_EQ (services.calls, juce::StringArray ("browse https://www.vantrel.com"));
    ASSERT_NE (panel, nullptr);
    services.browserWorks = true;
    panel->getWebsiteButton().triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }));

    // An existing local manual is opened with its application.
    juce::TemporaryFile manual (".pdf");
    manual.getFile().replaceWithText ("manual");
    // An existing manual file is opened with its default application and the panel then closes.
    lf.setProductInformation ({ "MelvaneTune", "1.2.3", "https://example.org", manual.getFile().getFullPathName(),
                                "https://example.org/manual" });
    services.calls.clear();
    panel = showPanel (w.top, &lf);
    panel->getManualButton().triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }));
    EXPECT_EQ (services.calls, juce::StringArray ("open " + manual.getFile().getFileName()));

    // A missing manual: the error dialog; "Cancel" keeps the panel, "Open website" browses and closes.
    lf.setProductInformation ({ "MelvaneTune", "1.2.3", "", "/no/such/manual.pdf", "https://example.org/manual" });
    for (int choice : { 0, 1 })
    {
        services.calls.clear();
        panel = showPanel (w.top, &lf);
        juce::String text;
        WhenDialogOpens answer ([&, choice] (vantrel::Dialog& dialog)
        {
            text = dialog.getTitle().getText() + "|" + dialog.getText().getText();
            // Choice 1 clicks button 0 ("Open website") and choice 0 clicks button 1 ("Cancel").
            dialog.getButton (choice == 1 ? 0 : 1)->triggerClick();
        });
        panel->getManualButton().triggerClick();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return answer.acted && currentDialog() == nullptr; }));
        EXPECT_EQ (text, "Open user manual|Could not open user manual.\nPlease download the manual from our website\n"
                         "https://www.vantrel.com.");
        if (choice == 0)
        {
            EXPECT_TRUE (services.calls.isEmpty());
            ASSERT_NE (panel, nullptr);
            panel->close (0);
        }
        else
        {
            // "Open website" browses the manual address given in the product information, not the
            // default site.
            EXPECT_EQ (services.calls, juce::StringArray ("browse https://example.org/manual"));
        }
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }));
    }
}

TEST (InformationsPanel, DeletedWhileTheManualDialogRuns)
{
    FakeServices services;
    Window w;
    vantrel::vtlLookAndFeel lf;
    lf.setProductInformation ({ "MelvaneTune", "1.2.3", "", "", "https://example.org/manual" });
    auto panel = showPanel (w.top, &lf);
    // The dialog's handler deletes the panel while the dialog is up; the panel must take the
    // dialog with it and make no service call.
    WhenDialogOpens remove ([&] (vantrel::Dialog&) { delete panel.getComponent(); });
    panel->getManualButton().triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr && currentDialog() == nullptr; }));
    // Lets any late messages run, so a service call made after deletion would show up in calls.
    testsupport::settleMessageThread();
    EXPECT_TRUE (services.calls.isEmpty());
}
