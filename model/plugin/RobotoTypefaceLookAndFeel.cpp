#include "model/plugin/RobotoTypefaceLookAndFeel.h"

#include "compat/JuceCompat.h"

namespace vantrel
{
namespace
{
struct SharedHolder
{
    juce::SpinLock lock;
    std::weak_ptr<RobotoTypefaceLookAndFeel> instance;
};

SharedHolder& sharedHolder()
{
    static SharedHolder holder;
    return holder;
}

// The instance last made the framework's default (message thread only).
// Asking the framework which look-and-feel is its default creates its
// Desktop, which an instance never installed must not do when it goes.
RobotoTypefaceLookAndFeel* installed = nullptr;

void installNow (RobotoTypefaceLookAndFeel* lookAndFeel)
{
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    installed = lookAndFeel;
}

// Deletes a look-and-feel on the message thread. One that was installed
// first stops being the framework's default, so nothing paints with it
// afterwards.
void deleteNow (RobotoTypefaceLookAndFeel* lookAndFeel)
{
    if (installed == lookAndFeel)
    {
        installed = nullptr;
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    delete lookAndFeel;
}

class DeleteMessage : public juce::CallbackMessage
{
public:
    explicit DeleteMessage (RobotoTypefaceLookAndFeel* l) : lookAndFeel (l) {}
    ~DeleteMessage() override
    {
        // Not delivered (the message loop went away): no window can use it any more.
        delete lookAndFeel;
    }
    void messageCallback() override
    {
        deleteNow (lookAndFeel);
        lookAndFeel = nullptr;
    }

private:
    RobotoTypefaceLookAndFeel* lookAndFeel;
};

void releaseInstance (RobotoTypefaceLookAndFeel* lookAndFeel)
{
    if (compat::isMessageThreadOrNoMessageManager())
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            deleteNow (lookAndFeel);
        else
        {
            if (installed == lookAndFeel)
                installed = nullptr;
            delete lookAndFeel;
        }
        return;
    }
    // post() deletes the message, and with it the look-and-feel, when it
    // cannot be delivered.
    compat::postMessage (new DeleteMessage (lookAndFeel));
}
} // namespace

RobotoTypefaceLookAndFeel::RobotoTypefaceLookAndFeel()
    : faces (RobotoTypefaces::getShared())
{
    thin = faces->get (RobotoTypefaces::thin);
    light = faces->get (RobotoTypefaces::light);
    regular = faces->get (RobotoTypefaces::regular);
    medium = faces->get (RobotoTypefaces::medium);
    bold = faces->get (RobotoTypefaces::bold);
    setDefaultSansSerifTypefaceName ("Roboto");
}

RobotoTypefaceLookAndFeel::~RobotoTypefaceLookAndFeel() = default;

juce::Typeface::Ptr RobotoTypefaceLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();
    if (name == "Roboto" || name == juce::Font::getDefaultSansSerifFontName())
    {
        juce::Typeface::Ptr chosen;
        switch (RobotoTypefaces::selectFace (font.getTypefaceStyle()))
        {
            case RobotoTypefaces::thin:   chosen = thin; break;
            case RobotoTypefaces::light:  chosen = light; break;
            case RobotoTypefaces::bold:   chosen = bold; break;
            case RobotoTypefaces::medium: chosen = medium; break;
            default:                      chosen = regular; break;
        }
        if (chosen != nullptr)
            return chosen;
        if (regular != nullptr)
            return regular;
    }

    if (auto found = juce::LookAndFeel_V4::getTypefaceForFont (font))
        return found;
    if (auto created = juce::Typeface::createSystemTypefaceFor (font))
        return created;
    return regular;
}

std::shared_ptr<RobotoTypefaceLookAndFeel> RobotoTypefaceLookAndFeel::acquireShared()
{
    auto& holder = sharedHolder();
    const juce::SpinLock::ScopedLockType sl (holder.lock);
    if (auto existing = holder.instance.lock())
        return existing;
    std::shared_ptr<RobotoTypefaceLookAndFeel> created (new RobotoTypefaceLookAndFeel(), &releaseInstance);
    holder.instance = created;
    return created;
}

void RobotoTypefaceLookAndFeel::installAsDefault (const std::shared_ptr<RobotoTypefaceLookAndFeel>& lookAndFeel)
{
    if (lookAndFeel == nullptr)
        return;
    if (compat::isMessageThreadOrNoMessageManager())
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            installNow (lookAndFeel.get());
        return;
    }
    std::weak_ptr<RobotoTypefaceLookAndFeel> weak = lookAndFeel;
    juce::MessageManager::callAsync ([weak]
    {
        if (auto live = weak.lock())
            installNow (live.get());
    });
}
} // namespace vantrel
