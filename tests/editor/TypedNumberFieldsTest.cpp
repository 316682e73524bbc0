// What a user types or pastes into a value field, and what a host hands a
// parameter as text, read by one rule in every field and in every locale a
// host may set (the whole locale, the program's global C++ one too): '.' or
// a single ',' is the decimal sign, an exponent is read, white space around
// the number (Unicode spaces too) is ignored, and anything else is refused:
// the field keeps its value and shows it again. "12,75" used to be cut to
// 12 without a word, "1,234.5" to 1, "abc" set a map point to its minimum,
// "1e3" was 1 in a knob's box and 1000 in the transposition field, and a
// Unicode space before a number was read in a UTF-8 host and not in a C one.
// A field takes its own unit after the number and no other text: "1.5e"
// and "2E" (an exponent without digits), "7 abc" and "12.5 Hz" were read as
// a number and a unit in every field.
#include "editor/ComponentFactory.h"
#include "editor/TransposeConverter.h"
#include "model/databinding/AudioParameterFloat.h"
#include "model/databinding/LabelProvider.h"
#include "model/databinding/NormalisableRangeConverter.h"
#include "model/databinding/PlugParameter.h"
#include "model/plugin/MapPointParameter.h"
#include "model/plugin/MappingManager.h"
#include "model/plugin/PluginState.h"

#include "support/InWholeLocale.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
// One kind of field: how it is put back to its starting value, how text
// reaches it (as the user's typing or the host's text does), what it holds
// then and what it shows.
struct Field
{
    const char* kind;
    const char* unit; // the field's own unit

    std::function<void()> reset;
    std::function<void (const juce::String&)> type;
    std::function<double()> value;
    std::function<juce::String()> shown;
};

juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

TEST (TypedNumberFields, EveryFieldReadsTypedTextByOneRuleInEveryLocale)
{
    // The editor's fields, wired as the main view wires them.
    PluginState state;
    juce::OwnedArray<DataBinding::ProviderBase> view;
    juce::Label transposeField;
    auto* transposeProvider = new DataBinding::LabelProvider<float> (transposeField);
    state.transpose.addProvider (transposeProvider, &view, true);
    transposeProvider->setValueConverter (new TransposeConverter());
    juce::Label plainField; // a label with the converter every label starts with
    state.smoothing.addProvider (new DataBinding::LabelProvider<float> (plainField), &view, true);
    juce::Slider knob ("SensitivitySlider");
    ComponentFactory::setupRotarySlider (knob, { "%", 0.0, 100.0, 1.0, 50.0, true });
    auto* knobBox = valueBoxOf (knob);
    ASSERT_NE (knobBox, nullptr);

    // The host's parameters of each kind.
    AudioParameterFloat hostFloat ("Smoothing", 46.0f, "ms", true,
                                   new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 300.0f)));
    PlugParameterValue::Ptr plugValue (new PlugParameterValue ("Attack", ScaleDescription ({ { 0.0f, 0.0f }, { 100.0f, 1.0f } }, "ms"), 10.0f));
    PlugParameterHostAdaptor plugParameter (plugValue);
    MappingManager manager;
    MapPointParameter mapPoint (manager, 3, juce::AudioProcessor::wrapperType_VST3);
    AudioParameterFloat rootPitch ("RootPitch", 0.0f, "", true,
                                   new NormalisableRangeConverter (juce::NormalisableRange<float> (0.0f, 11.0f)), 12);

    constexpr double start = 3.0;
    const std::vector<Field> fields {
        { "transposition field", "st", [&] { state.transpose.setValue ((float) start, 0); },
          [&] (const juce::String& t) { transposeField.setText (t, juce::sendNotificationSync); },
          [&] { return (double) state.transpose.getValue(); }, [&] { return transposeField.getText(); } },
        { "plain value label", "", [&] { state.smoothing.setValue ((float) start, 0); },
          [&] (const juce::String& t) { plainField.setText (t, juce::sendNotificationSync); },
          [&] { return (double) state.smoothing.getValue(); }, [&] { return plainField.getText(); } },
        { "knob's value box", "%", [&] { knob.setValue (start, juce::dontSendNotification); },
          [&] (const juce::String& t) { knobBox->setText (t, juce::sendNotificationSync); },
          [&] { return knob.getValue(); }, [&] { return knobBox->getText(); } },
        { "host float parameter", "ms", [&] { hostFloat.setRealValueNotifyingHost ((float) start); },
          [&] (const juce::String& t) { hostFloat.setValue (hostFloat.getValueForText (t)); },
          [&] { return (double) hostFloat.getRealValue(); }, [&] { return hostFloat.getCurrentValueAsText(); } },
        { "plug-in side parameter", "", [&] { plugValue->setValue ((float) start); },
          [&] (const juce::String& t) { plugParameter.setValue (plugParameter.getValueForText (t)); },
          [&] { return (double) plugValue->getValue(); }, [&] { return plugParameter.getCurrentValueAsText(); } },
        { "map point parameter", "", [&] { mapPoint.restoreTarget ((int) start); },
          [&] (const juce::String& t) { mapPoint.setValue (mapPoint.getValueForText (t)); },
          [&] { return (double) mapPoint.getTarget(); }, [&] { return mapPoint.getCurrentValueAsText(); } },
        { "host parameter of whole steps (the root)", "", [&] { rootPitch.setRealValueNotifyingHost ((float) start); },
          [&] (const juce::String& t) { rootPitch.setValue (rootPitch.getValueForText (t)); },
          [&] { return (double) rootPitch.getRealValue(); }, [&] { return rootPitch.getCurrentValueAsText(); } },
    };

    // Each text and the plain text of the number it is, or none where it is
    // refused.
    struct Typed
    {
        juce::String text;
        const char* same;
    };
    const std::vector<Typed> texts {
        { "12,75", "12.75" },
        { "-2,5", "-2.5" },
        { "1,234.5", nullptr },
        { "1e3", "1000" },
        { " 7", "7" },
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x83" "7")), "7" }, // U+2003 before
        { juce::String (juce::CharPointer_UTF8 ("\xc2\xa0" "7")), nullptr },  // U+00A0, a no-break space
        { "abc", nullptr },
        { "", nullptr },
        { "1.5e", nullptr },
        { "2E", nullptr },
        { "7 abc", nullptr },
        { "12.5 Hz", nullptr },
    };

    for (const char* locale : { "C", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        for (const auto& field : fields)
        {
            SCOPED_TRACE (field.kind);
            for (const auto& typed : texts)
            {
                SCOPED_TRACE ("\"" + typed.text.toStdString() + "\"");
                field.reset();
                ASSERT_EQ (field.value(), start);
                const auto shownBefore = field.shown();
                field.type (typed.text);
                const double got = field.value();
                if (typed.same == nullptr)
                {
                    // Refused: the value stays, and the field shows it again.
                    EXPECT_EQ (got, start);
                    EXPECT_EQ (field.shown(), shownBefore);
                    continue;
                }
                field.reset();
                field.type (typed.same);
                EXPECT_EQ (got, field.value()) << "as " << typed.same;
                EXPECT_NE (got, start) << "the number reached the field";
            }

            // The field's own unit after the number, with white space or
            // without, its ASCII letters in either case; no other unit.
            const auto asSeven = [&] (const juce::String& text)
            {
                field.reset();
                field.type (text);
                const double v = field.value();
                field.reset();
                field.type ("7");
                return v == field.value() && v != start;
            };
            const juce::String unit (field.unit);
            if (unit.isNotEmpty())
            {
                EXPECT_TRUE (asSeven ("7 " + unit)) << "7 " << unit;
                EXPECT_TRUE (asSeven ("7" + unit.toUpperCase())) << "7" << unit.toUpperCase();
            }
            for (const char* other : { "%", "ms", "st" })
                if (unit != other)
                {
                    field.reset();
                    field.type (juce::String ("7 ") + other);
                    EXPECT_EQ (field.value(), start) << "7 " << other;
                }
        }
    }
    testsupport::settleMessageThread();
}
