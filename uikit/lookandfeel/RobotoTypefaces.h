// The five embedded Roboto faces, decoded once per process and shared by
// every look-and-feel that serves them (the toolkit's base look-and-feel and
// the processor's default look-and-feel). The set lives while anyone holds
// a reference to it; the next request after the last holder let go decodes
// it again.
//
// Threads: getShared may be called from any thread (the processor is built
// on the host's thread); it takes a lock while it looks up or decodes the
// set. The faces themselves are immutable.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrel
{
class RobotoTypefaces : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RobotoTypefaces>;

    enum Face
    {
        thin,
        light,
        regular,
        medium,
        bold,
        numFaces
    };

    static Ptr getShared();
    ~RobotoTypefaces() override;

    // Null when the embedded file could not be decoded.
    juce::Typeface::Ptr get (Face face) const;

    // The face for a style name (the whole name, compared ignoring case):
    // thin, light, bold, medium; anything else ("Bold Italic" too) is Regular.
    static Face selectFace (const juce::String& styleName);
    // True for fonts the embedded faces serve: typeface name exactly "Roboto"
    // or the framework's default sans-serif name.
    static bool servesFont (const juce::Font& font);

    // Decodes a font file; null when the data is not a usable font.
    static juce::Typeface::Ptr decodeTypeface (const void* data, size_t size);

private:
    RobotoTypefaces();

    juce::Typeface::Ptr faces[numFaces];
};

// A font of the given typeface name, style and height; all toolkit fonts are
// "Roboto" with a style.
juce::Font createFont (const juce::String& typefaceName, const juce::String& styleName, float height);
} // namespace vantrel
