#include "uikit/lookandfeel/RobotoTypefaces.h"

#include "compat/JuceCompat.h"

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

juce::uint32 readBigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

// The font engine does not survive every malformed file, so only data that
// looks like a complete TrueType/OpenType font reaches it: a known signature,
// a table directory inside the data, every table inside the data and the
// tables a usable face needs.
bool looksLikeFontFile (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (size < 12)
        return false;
    const auto signature = readBigEndian32 (bytes);
    if (signature != 0x00010000u && signature != 0x74727565u /* true */ && signature != 0x4f54544fu /* OTTO */)
        return false;
    const size_t numTables = ((size_t) bytes[4] << 8) | bytes[5];
    if (numTables == 0 || 12 + numTables * 16 > size)
        return false;

    int required = 0;
    for (size_t i = 0; i < numTables; ++i)
    {
        const auto* record = bytes + 12 + i * 16;
        const auto tag = readBigEndian32 (record);
        const auto offset = (size_t) readBigEndian32 (record + 8);
        const auto length = (size_t) readBigEndian32 (record + 12);
        if (offset > size || length > size - offset)
            return false;
        for (auto needed : { 0x68656164u /* head */, 0x636d6170u /* cmap */, 0x68686561u /* hhea */,
                             0x6d617870u /* maxp */ })
            if (tag == needed)
                ++required;
    }
    return required == 4;
}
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
    if (data == nullptr || ! looksLikeFontFile (data, size))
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
