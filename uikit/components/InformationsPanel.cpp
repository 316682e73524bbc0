/*
 * Gathers facts about the machine, the build and, for plugins, the host into an XML record, turns
 * that record into text and copies it to the clipboard. It also shows the about panel, whose four
 * buttons open the manual, visit the website, copy that information or close the panel. Product
 * facts come from the vtlLookAndFeel in use. Dialogs the panel opens are kept in a list of weak
 * pointers and deleted with the panel if they are still up, and the manual dialog's answer reaches
 * the panel only while the panel still exists.
 */
#include "uikit/components/InformationsPanel.h"

#include "uikit/components/PlatformServices.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif
#if JUCE_LINUX
 #include <sys/utsname.h>
#endif

namespace vantrel
{
namespace
{
ProductInformation productInformationOf (juce::Component& c)
{
    // Only the product's own look-and-feel carries product information; any other look-and-feel
    // gives a default-constructed record.
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&c.getLookAndFeel()))
        return lf->getProductInformation();
    return {};
}

juce::String cpuBrandString()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int regs[12] = {};
    // Reads the highest leaf of the extended range. The three leaves read below each give 4
    // registers of 4 bytes, 48 bytes of text in all.
    unsigned int maxLeaf = __get_cpuid_max (0x80000000u, nullptr);
    if (maxLeaf >= 0x80000004u)
    {
        for (unsigned int i = 0; i < 3; ++i)
            __get_cpuid (0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
        // The buffer has one byte more than the 48 copied, and that byte stays zero to end the
        // string; trim then removes spaces around the name.
        char text[49] = {};
        std::memcpy (text, regs, 48);
        return juce::String (text).trim();
    }
#endif
    // Other architectures, and processors without those leaves, fall back to the framework's model
    // name.
    return juce::SystemStats::getCpuModel().trim();
}

// The word size of the operating system, not of this build: a 32-bit module
// in a 32-bit host runs on a 64-bit system as often as not. The framework
// answers with the build's own word size on Linux; the kernel's machine name
// tells.
bool operatingSystemIs64Bit()
{
#if JUCE_LINUX
    utsname names {};
    if (uname (&names) == 0)
        return juce::String (names.machine).endsWith ("64");
#endif
    return juce::SystemStats::isOperatingSystem64Bit();
}

juce::String osTypeName()
{
    using OS = juce::SystemStats;
    switch (OS::getOperatingSystemType())
    {
        case OS::Win2000:  return "Windows 2000";
        case OS::WinXP:    return "Windows XP";
        case OS::WinVista: return "Windows Vista";
        case OS::Windows7: return "Windows 7";
        case OS::Windows8_0: return "Windows 8.0";
        case OS::Windows8_1: return "Windows 8.1";
        case OS::Windows10: return "Windows 10";
        case OS::Windows11: return "Windows 11";
        default: break;
    }
    // Other systems report their own name (e.g. "Linux").
    const auto name = OS::getOperatingSystemName();
    return name.isNotEmpty() ? name : juce::String ("Unknown OS");
}

} // namespace

juce::String getWrapperTypeName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_VST:         return "VST";
        case juce::AudioProcessor::wrapperType_VST3:        return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:
        // Both AudioUnit versions report the same name.
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AudioUnit";
        case juce::AudioProcessor::wrapperType_AAX:         return "AAX";
        case juce::AudioProcessor::wrapperType_Standalone:  return "Standalone";
        default:                                            return "Undefined";
    }
}

std::unique_ptr<juce::XmlElement> createSystemInformation (const juce::String& productName,
                                                           const juce::String& versionText,
                                                           const juce::AudioProcessor* processor)
{
    auto xml = std::make_unique<juce::XmlElement> ("SystemInfo");
    xml->setAttribute ("JuceVersion", juce::SystemStats::getJUCEVersion());
    xml->setAttribute ("OSType", osTypeName());
    // OSBuild gives the system's word size and ProductBuild below gives the build's own, so a
    // 32-bit build on a 64-bit system records 64Bit together with x86.
    xml->setAttribute ("OSBuild", operatingSystemIs64Bit() ? "64Bit" : "32Bit");
    xml->setAttribute ("CPUModel", cpuBrandString());
    xml->setAttribute ("NumCPUs", juce::String (juce::SystemStats::getNumCpus()));
    xml->setAttribute ("CPUSpeed", juce::String (juce::SystemStats::getCpuSpeedInMegahertz()));
    // Keeps only the first word of the OS name, so Windows 10 becomes Windows (Desktop).
    xml->setAttribute ("DeviceDescription", juce::SystemStats::getOperatingSystemName().upToFirstOccurrenceOf (" ", false, false)
                                                + " (Desktop)");
    xml->setAttribute ("ProductBuild", sizeof (void*) == 8 ? "x86_64" : "x86");
    xml->setAttribute ("ProductName", productName);
    xml->setAttribute ("ProductVersion", versionText);
    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    xml->setAttribute ("ProductWrapper", standalone ? "Standalone" : "Plugin");
    // Host facts are added only for plugins, and the wrapper type only when a processor was given,
    // since the processor may be null.
    if (! standalone)
    {
        if (processor != nullptr)
            xml->setAttribute ("PluginWrapperType", getWrapperTypeName (processor->wrapperType));
        xml->setAttribute ("HostType", juce::PluginHostType().getHostDescription());
        xml->setAttribute ("HostPath", juce::PluginHostType::getHostPath());
    }
    return xml;
}

juce::String getSystemInformationText (const juce::XmlElement& record)
{
    juce::XmlElement::TextFormat format;
    // Lines are wrapped at 60 columns and end in CR LF.
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return record.toString (format);
}

bool copySystemInformationToClipboard (const juce::String& productName, const juce::String& versionText,
                                       const juce::AudioProcessor* processor)
{
    const auto text = getSystemInformationText (*createSystemInformation (productName, versionText, processor));
    auto& services = PlatformServices::get();
    services.copyTextToClipboard (text);
    // Success is judged by reading the clipboard back and comparing it with the text just written.
    return services.getTextFromClipboard() == text;
}

//==============================================================================
InformationsPanel::InformationsPanel (Options o)
    : Panel ({ 0, 0, 300, 300 }, o.modalCallback, true, true, o.owner),
      options (std::move (o)),
      background (createProductNameText ("About", options.productName))
{
    // Each listener added here is removed again in the destructor.
    for (auto* b : { &manualButton, &websiteButton, &copyButton, &closeButton })
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcdcdcdu));
        b->addListener (this);
    }
    for (auto* b : { &manualButton, &websiteButton, &copyButton, &closeButton })
        addAndMakeVisible (b);
    setCloseOnDoubleClick (true);
}

InformationsPanel::~InformationsPanel()
{
    // Dialogs still up go with the panel (they are its children, and a
    // child is only taken off, not deleted, when its parent goes).
    for (auto& dialog : dialogs)
        delete dialog.getComponent();
    for (auto* b : { &manualButton, &websiteButton, &copyButton, &closeButton })
        b->removeListener (this);
}

void InformationsPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    background.setBounds (0, 0, W, H);

    const int width = juce::jmax (W - 60, 0);
    const int avail = juce::jmax (juce::jmax (H - 10, 0) - 200, 0);
    // The buttons share the height left below the top 110 pixels, and each 21-pixel button is
    // centred in its row. With H of 410, avail is 200 and each row is 50, so the first button sits
    // at y 124. The last row takes whatever remains, so with avail of 203 it gets 53.
    const int rowHeight = (int) (avail * 0.25);
    int top = 110, remaining = avail;
    juce::TextButton* column[] = { &manualButton, &websiteButton, &copyButton, &closeButton };
    for (int i = 0; i < 4; ++i)
    {
        const int row = i < 3 ? juce::jmin (remaining, rowHeight) : remaining;
        column[i]->setBounds (30, top + (row - 21) / 2, width, 21);
        top += row;
        remaining -= row;
    }
}

void InformationsPanel::paint (juce::Graphics& g)
{
    // Nothing is painted under any other look-and-feel.
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
    {
        lf->drawPanelBackground (g, getWidth(), getHeight());
        lf->drawPanelOutline (g, getWidth(), getHeight());
        lf->drawUnityBackground (g, background, true);
    }
}

void InformationsPanel::buttonClicked (juce::Button* button)
{
    if (button == &websiteButton)
        visitWebsite();
    else if (button == &manualButton)
        openManual();
    else if (button == &copyButton)
        copySystemInformation();
    else if (button == &closeButton)
        close (0);
}

void InformationsPanel::visitWebsite()
{
    auto address = productInformationOf (*this).websiteAddress;
    if (address.isEmpty())
        address = defaultWebsiteAddress;
    // The panel stays open when the browser cannot be launched.
    if (PlatformServices::get().launchInDefaultBrowser (juce::URL (address)))
        close (0);
}

void InformationsPanel::openManual()
{
    const auto info = productInformationOf (*this);
    // The local manual is used only when its path is absolute and names an existing file.
    // Otherwise, or when the file fails to open, the dialog below offers the online manual.
    if (info.localManualPath.isNotEmpty() && juce::File::isAbsolutePath (info.localManualPath)
        && juce::File (info.localManualPath).existsAsFile())
    {
        if (PlatformServices::get().openWithDefaultApplication (juce::File (info.localManualPath)))
        {
            close (0);
            return;
        }
    }

    auto* dialog = new Dialog ("Open user manual",
                               "Could not open user manual.\nPlease download the manual from our website\n"
                                   + juce::String (defaultWebsiteAddress) + ".",
                               Dialog::error, this);
    dialog->addButton ("Open website", 1);
    dialog->addButton ("Cancel", 0);

    // Modal over this panel alone: the buttons' answer comes back here once
    // the dialog has closed, unless the panel has gone meanwhile.
    juce::Component::SafePointer<InformationsPanel> self (this);
    // Copied out because info no longer exists by the time the dialog answers; result 1 comes from
    // the Open website button and 0 from Cancel.
    const auto onlineManual = info.onlineManualAddress;
    keep (dialog);
    dialog->showModal ({}, juce::ModalCallbackFunction::create ([self, onlineManual] (int result)
    {
        if (self != nullptr && result == 1
            && PlatformServices::get().launchInDefaultBrowser (juce::URL (onlineManual)))
            self->close (0);
    }));
}

void InformationsPanel::keep (Dialog* dialog)
{
    // Dialogs that have closed leave null pointers behind, and dropping them keeps the list from
    // growing.
    dialogs.removeIf ([] (const auto& d) { return d == nullptr; });
    dialogs.add (dialog);
}

void InformationsPanel::copySystemInformation()
{
    bool copied = false;
    // Without a provider nothing is copied, and the error message is shown.
    if (options.systemInformationProvider)
        copied = copySystemInformationToClipboard (options.productName, options.versionText,
                                                   options.systemInformationProvider());
    keep (Dialog::showMessage ("Copy system information",
                         copied ? "System information was copied to clipboard."
                                : "System information could not be copied to clipboard.",
                         copied ? Dialog::information : Dialog::error, this));
}
} // namespace vantrel
