/*
 * Pins the editor's fixed texts, palette colours and pitch-class tables to exact values, so an
 * edit to any of these constants fails here; each test reads the constants directly and builds no
 * component.
 */
#include "editor/GuiConstants.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;

TEST (GuiConstants, SampleRateWarningTextIsExact)
{
    const juce::String expected ("Please choose \n a sampling frequency \nabove 11025Hz\n");
    EXPECT_EQ (sampleRateWarningText, expected);
    // The 52 characters are 14 in the first line, 22 in the second with its leading and trailing
    // spaces, 13 in the third and three line breaks, so a trimmed space fails here even where a
    // display would hide it.
    EXPECT_EQ (sampleRateWarningText.length(), 52);
}

TEST (GuiConstants, DerivedTextsFollowTheProductName)
{
    EXPECT_EQ (productFileName, "Melvane");
    // The two name parts must join to give the full name, so changing either part on its own fails
    // here.
    EXPECT_EQ (productNamePart1 + productNamePart2, productName);
    EXPECT_EQ (websiteText, "Melvane website");
    EXPECT_EQ (manualFileName, "Melvane_manual.pdf");
    EXPECT_TRUE (websiteAddress.startsWith ("https://"));
    EXPECT_TRUE (manualAddress.startsWith ("https://"));
}

TEST (GuiConstants, PaletteEntriesThatShareAValue)
{
    EXPECT_EQ (Palette::keyText, Palette::background);
    EXPECT_EQ (Palette::keyText.getARGB(), 0xff363636u);
    for (auto c : { Palette::grey, Palette::greySecondary, Palette::keyWhite })
        EXPECT_EQ (c.getARGB(), 0xff9c9c9cu);
    for (auto c : { Palette::cellWhite, Palette::cellOutlineBlack, Palette::keyBlack })
        EXPECT_EQ (c.getARGB(), 0xff4d4d4du);
    EXPECT_EQ (Palette::accentAlpha25.getARGB(), Palette::cellLit.withAlpha ((juce::uint8) 0x40).getARGB());
}

TEST (GuiConstants, PitchClassNamesMarkTheBlackKeys)
{
    const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const bool black[] = { false, true, false, true, false, false, true, false, true, false, true, false };
    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (pitchClassNames[(size_t) pc], names[pc]);
        EXPECT_EQ (isBlackKey (pc), black[pc]) << pc;
        // Shifting by an octave either way must give the same answer, so negative input is folded
        // as well: pitch class 1 gives -11 here, and that must still count as black.
        EXPECT_EQ (isBlackKey (pc + 12), black[pc]) << pc;
        EXPECT_EQ (isBlackKey (pc - 12), black[pc]) << pc;
    }
}

TEST (GuiConstants, PropertyIdentifiersAreTheirOwnTexts)
{
    // Each identifier's text is its full spelling with the namespace prefix, not just the short
    // member name.
    EXPECT_EQ (vtl::OnTextId.toString(), "vtl::OnTextId");
    EXPECT_EQ (vtl::OffTextId.toString(), "vtl::OffTextId");
    EXPECT_EQ (vtl::FontNameId.toString(), "vtl::FontNameId");
    EXPECT_EQ (vtl::FontTypefaceNameId.toString(), "vtl::FontTypefaceNameId");
    EXPECT_EQ (vtl::roundedOutlineCornerRadiusInPx.toString(), "vtl::roundedOutlineCornerRadiusInPx");
    EXPECT_EQ (vtl::ShadowWidthInPxId.toString(), "vtl::ShadowWidthInPxId");
}
