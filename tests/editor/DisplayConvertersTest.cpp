/*
 * Tests both directions of the transpose and pitch-class converters: convertBack turns a value
 * into text, and convert parses text into a value. Each returns false on bad input and leaves its
 * output as it was. The last test binds the transpose state to a label, so typed text goes through
 * the converter and the binding's validation.
 */
#include "editor/PitchClassNameConverter.h"
#include "editor/TransposeConverter.h"
#include "model/databinding/LabelProvider.h"
#include "model/plugin/PluginState.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;
using namespace vantrel::melvane;

TEST (DisplayConvertersTest, TransposeTextsAndParsingBack)
{
    TransposeConverter converter;
    struct Shown { float value; const char* text; };
    // Negative zero prints without a sign. 1.005f is stored just below 1.005, so two decimals
    // round it to +1.00.
    for (const auto& row : { Shown { 2.0f, "+2.00 st" }, Shown { -1.0f, "-1.00 st" }, Shown { 0.0f, "0.00 st" },
                             Shown { -0.0f, "0.00 st" }, Shown { 12.0f, "+12.00 st" }, Shown { -12.0f, "-12.00 st" },
                             Shown { 0.5f, "+0.50 st" }, Shown { -24.0f, "-24.00 st" }, Shown { 1.005f, "+1.00 st" } })
    {
        std::string text;
        EXPECT_TRUE (converter.convertBack (row.value, text)) << row.value;
        EXPECT_EQ (text, row.text) << row.value;
    }

    struct Parsed { const char* text; bool ok; float value; };
    // Bare numbers and " 7.5st" parse. Whenever parsing fails, the value stays at its starting 99.
    for (const auto& row : { Parsed { "+2.00 st", true, 2.0f }, Parsed { "-1.00 st", true, -1.0f },
                             Parsed { "0.00 st", true, 0.0f }, Parsed { "3", true, 3.0f },
                             Parsed { " 7.5st", true, 7.5f }, Parsed { "x", false, 99.0f },
                             Parsed { "st", false, 99.0f }, Parsed { "", false, 99.0f } })
    {
        float value = 99.0f;
        EXPECT_EQ (converter.convert (row.text, value), row.ok) << row.text;
        EXPECT_EQ (value, row.value) << row.text;
    }
}

TEST (DisplayConvertersTest, PitchClassNamesBothWays)
{
    PitchClassNameConverter converter;
    const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int pc = 0; pc < 12; ++pc)
    {
        std::string text;
        int back = -5;
        EXPECT_TRUE (converter.convertBack (pc, text));
        EXPECT_EQ (text, names[pc]);
        EXPECT_TRUE (converter.convert (text, back));
        EXPECT_EQ (back, pc);
    }

    std::string text = "unchanged";
    // Any value outside 0 to 11 fails and leaves the text as it was.
    for (int bad : { -1, 12, 1000 })
        EXPECT_FALSE (converter.convertBack (bad, text)) << bad;
    EXPECT_EQ (text, "unchanged");

    int pc = -5;
    // Matching is exact: lowercase, flat names, extra spaces and "H" are all rejected.
    for (const char* bad : { "c#", "Db", "C# ", " C", "", "H" })
        EXPECT_FALSE (converter.convert (bad, pc)) << bad;
    EXPECT_EQ (pc, -5);
}

// The transpose label as the main view wires it: what the user types goes
// through the converter and the binding's validation.
TEST (DisplayConvertersTest, TransposeLabelShowsAndTakesTypedValues)
{
    PluginState state;
    juce::Label label;
    juce::OwnedArray<DataBinding::ProviderBase> view;
    auto* provider = new DataBinding::LabelProvider<float> (label);
    state.transpose.addProvider (provider, &view, true);
    provider->setValueConverter (new TransposeConverter());
    EXPECT_EQ (label.getText(), "0.00 st");

    struct Typed { const char* text; float value; const char* shown; };
    // "x" fails to parse, so both value and text keep 3. "40" is limited to 24 by the binding's
    // validation, and the label shows the stored value.
    for (const auto& row : { Typed { "3", 3.0f, "+3.00 st" }, Typed { "x", 3.0f, "+3.00 st" },
                             Typed { "-1.5 st", -1.5f, "-1.50 st" }, Typed { "40", 24.0f, "+24.00 st" } })
    {
        label.setText (row.text, juce::sendNotificationSync);
        EXPECT_EQ (state.transpose.getValue(), row.value) << row.text;
        EXPECT_EQ (label.getText(), row.shown) << row.text;
    }

    // Writing the state directly updates the label through the same binding.
    state.transpose.setValue (-12.0f, 0);
    EXPECT_EQ (label.getText(), "-12.00 st");
    testsupport::settleMessageThread();
}
