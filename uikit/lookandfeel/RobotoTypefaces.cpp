#include "uikit/lookandfeel/RobotoTypefaces.h"

#include "model/compat/JuceCompat.h"

#include <MelvaneBinaryData.h>

namespace vantrel
{
namespace
{
juce::CriticalSection& sharedLock()
{
    static juce::CriticalSection lock;
    return lock;
}

RobotoTypefaces* sharedInstance = nullptr; // guarded by sharedLock()
} // namespace

RobotoTypefaces::Ptr RobotoTypefaces::getShared()
{
    const juce::ScopedLock sl (sharedLock());
    // An instance whose count already fell to zero is being destroyed on
    // another thread: make a new one rather than revive it.
    if (sharedInstance != nullptr && sharedInstance->getReferenceCount() > 0)
        return Ptr (sharedInstance);
    auto* created = new RobotoTypefaces();
    sharedInstance = created;
    return Ptr (created);
}

RobotoTypefaces::RobotoTypefaces()
{
    faces[thin] = decodeTypeface (MelvaneBinaryData::RobotoThin_ttf, (size_t) MelvaneBinaryData::RobotoThin_ttfSize);
    faces[light] = decodeTypeface (MelvaneBinaryData::RobotoLight_ttf, (size_t) MelvaneBinaryData::RobotoLight_ttfSize);
    faces[regular] = decodeTypeface (MelvaneBinaryData::RobotoRegular_ttf, (size_t) MelvaneBinaryData::RobotoRegular_ttfSize);
    faces[medium] = decodeTypeface (MelvaneBinaryData::RobotoMedium_ttf, (size_t) MelvaneBinaryData::RobotoMedium_ttfSize);
    faces[bold] = decodeTypeface (MelvaneBinaryData::RobotoBold_ttf, (size_t) MelvaneBinaryData::RobotoBold_ttfSize);
}

RobotoTypefaces::~RobotoTypefaces()
{
    const juce::ScopedLock sl (sharedLock());
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

juce::Typeface::Ptr RobotoTypefaces::get (Face face) const
{
    return juce::isPositiveAndBelow ((int) face, (int) numFaces) ? faces[face] : nullptr;
}

juce::Typeface::Ptr RobotoTypefaces::decodeTypeface (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
    // A file the font engine cannot read still yields an object on some
    // platforms; one without a name or any metrics is not usable.
    if (typeface == nullptr || typeface->getName().isEmpty() || typeface->getAscent() <= 0.0f)
        return nullptr;
    return typeface;
}

RobotoTypefaces::Face RobotoTypefaces::selectFace (const juce::String& styleName)
{
    if (styleName.equalsIgnoreCase ("thin"))
        return thin;
    if (styleName.equalsIgnoreCase ("light"))
        return light;
    if (styleName.equalsIgnoreCase ("bold"))
        return bold;
    if (styleName.equalsIgnoreCase ("medium"))
        return medium;
    return regular;
}

bool RobotoTypefaces::servesFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();
    return name == "Roboto" || name == juce::Font::getDefaultSansSerifFontName();
}

juce::Font createFont (const juce::String& typefaceName, const juce::String& styleName, float height)
{
    return compat::makeFont (typefaceName, styleName, height);
}
} // namespace vantrel
