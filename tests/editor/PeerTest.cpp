#include "editor/MelvanePluginEditor.h"
#include "editor/Peer.h"

#include "EditorTestSupport.h"
#include "editor/GuiConstants.h"
#include "editor/EditorCommands.h"
#include "editor/ImageWidgets.h"
#include "editor/PreferencePanel.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/settings/SettingsFileMaker.h"
#include "support/TemporaryHome.h"
#include "support/ShownDialog.h"
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/components/InformationsPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;

namespace
{
// Runs the message loop until everything posted before the call has been
// delivered.
void deliverPosted()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    EXPECT_TRUE (pumpUntil ([delivered] { return *delivered; }, 10000));
}

// Runs the message loop until timers of the given interval have fired the
// given number of times, so that the editor's own timers ran meanwhile.
void letTimersRun (int ticks, int intervalMs = 25)
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticker;
    ticker.startTimer (intervalMs);
    EXPECT_TRUE (pumpUntil ([&] { return ticker.count >= ticks; }, 10000));
}

PreferencePanel* openPreferencePanel (juce::Component* editor)
{
    return editor != nullptr ? findOpenPreferencePanel (editor) : nullptr;
}

// A processor with its editor open in a desktop window, as a host shows it.
class PeerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editor.reset();
        deliverPosted();
    }

    MelvanePluginEditor& open()
    {
        editor.reset (dynamic_cast<MelvanePluginEditor*> (processor->createEditorIfNeeded()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        deliverPosted();
        return *editor;
    }

    Peer& peer() { return *editor->getPeer(); }
    PluginState& state() { return processor->pluginState; }

    template <typename T = juce::Component>
    T* get (const char* name) { return peer().getComponentFactory().get<T> (name); }

    juce::Component* sectionComponent (const char* path)
    {
        auto* s = peer().getRootSection()->findSection (path);
        return s != nullptr ? s->getComponent() : nullptr;
    }

    void click (const char* name)
    {
        get<juce::Button> (name)->triggerClick();
        deliverPosted(); // the click has been handled
    }

    int scaleIndex (const char* name) { return processor->scaleList.indexOfName (name); }

    testsupport::TemporaryHome home;
    std::unique_ptr<MelvanePlugin> processor = std::make_unique<MelvanePlugin>();
    std::unique_ptr<MelvanePluginEditor> editor;
};

// Every visible component of the window lies inside it.
void expectNothingOutside (juce::Component& root)
{
    for (auto* c : root.getChildren())
        if (c->isVisible())
            EXPECT_TRUE (root.getLocalBounds().contains (c->getBounds()))
                << c->getName() << " " << c->getBounds().toString() << " outside " << root.getLocalBounds().toString();
}
} // namespace

//==============================================================================
// Each view at its size, with the editor following, from the stored value
// and on a switch; the content cell shows what the view needs.
TEST_F (PeerTest, ViewsHaveTheirSizesAndContent)
{
    struct Case
    {
        int view, width, height;
        const char* content;      // what "*/Content/MainContent/Component" shows
        bool advanced, microtuning;
    };
    const Case cases[] {
        { 0, 393, 127, "LogoSimpleView", false, false },
        { 1, 393, 453, "pitchMatrix", false, false },
        { 2, 474, 453, "pitchMatrix", true, false },
        { 3, 474, 453, "pitchMatrix", false, true },
    };

    const auto check = [this] (const Case& c)
    {
        SCOPED_TRACE (c.view);
        EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_EQ (peer().getBounds(), juce::Rectangle<int> (c.width, c.height));
        auto* shown = sectionComponent ("*/Content/MainContent/Component");
        EXPECT_EQ (shown, juce::String (c.content) == "pitchMatrix" ? &peer().getPitchMatrix() : get (c.content));
        EXPECT_TRUE (shown->isShowing());
        EXPECT_EQ (get ("SensitivitySlider")->isShowing(), c.advanced);
        EXPECT_EQ (get ("HelpButton")->isShowing(), c.advanced || c.microtuning);
        EXPECT_EQ (peer().getMicrotuningEditor().isShowing(), c.microtuning);
        // The border frames the main cell, or the whole content row in the
        // microtuning view.
        EXPECT_EQ (sectionComponent (c.microtuning ? "*/Content" : "*/Content/MainContent"), get ("ContentBorder"));
        expectNothingOutside (*get ("layoutRoot"));
    };

    for (const auto& c : cases)
    {
        state().selectedView.setValue (c.view);
        open();
        check (c);
        editor.reset();
    }

    open();
    for (int from = 0; from < 4; ++from)
        for (const auto& c : cases)
        {
            state().selectedView.setValue (from);
            state().selectedView.setValue (c.view);
            check (c);
        }

    // A value that is no view changes nothing.
    state().selectedView.setValue (1);
    peer().selectedViewChanged ({});
    EXPECT_EQ (peer().getViewSize (7), juce::Rectangle<int>());
}

TEST_F (PeerTest, EditorAndViewFollowEachOther)
{
    state().selectedView.setValue (0);
    auto& e = open();
    e.setSize (500, 500);
    EXPECT_EQ (peer().getBounds(), juce::Rectangle<int> (0, 0, 500, 500));
    EXPECT_EQ (get ("layoutRoot")->getBounds(), juce::Rectangle<int> (0, 0, 500, 500));

    juce::Component other;
    e.addAndMakeVisible (other);
    other.setBounds (0, 0, 20, 20);
    EXPECT_EQ (e.getLocalBounds(), juce::Rectangle<int> (500, 500)) << "another child's bounds are not followed";
    e.removeChildComponent (&other);

    state().selectedView.setValue (1);
    EXPECT_EQ (e.getLocalBounds(), juce::Rectangle<int> (393, 453));
}

TEST_F (PeerTest, CombosListRootsAndScales)
{
    open();
    auto* root = get<juce::ComboBox> ("InputScaleRootComboBox");
    ASSERT_EQ (root->getNumItems(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (root->getItemText (i), pitchClassNames[(size_t) i]);
        EXPECT_EQ (root->getItemId (i), i + 1);
    }

    for (auto* name : { "InputScaleComboBox", "OutputScaleComboBox" })
    {
        auto* box = get<juce::ComboBox> (name);
        ASSERT_EQ (box->getNumItems(), processor->scaleList.size()) << name;
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), processor->scaleList.getName (i));
            EXPECT_EQ (box->getItemId (i), i + 1);
        }
    }

    state().inputScaleRoot.setValue (0);
    EXPECT_EQ (root->getText(), "C");
    state().inputScale.setValue (-1);
    EXPECT_EQ (get<juce::ComboBox> ("InputScaleComboBox")->getSelectedItemIndex(), -1);
    EXPECT_EQ (get<juce::ComboBox> ("InputScaleComboBox")->getText(), "");
}

//==============================================================================
// Every control shows its binding's value and writes back what the user does.
TEST_F (PeerTest, EveryBindingRoundTripsThroughItsControl)
{
    open();

    struct SliderCase
    {
        const char* name;
        DataBinding::Binding<float>& binding;
        float shown, edited;
    };
    const SliderCase sliders[] {
        { "SensitivitySlider", state().sensitivity, 37.0f, 81.0f },
        { "TransientsSlider", state().transients, 120.0f, 12.0f },
        { "SmoothingSlider", state().smoothing, 200.0f, 5.0f },
        { "DryWetSlider", state().dryWet, 60.0f, 30.0f },
        { "PitchCorrectSlider", state().pitchCorrect, 75.0f, 25.0f },
    };
    for (const auto& c : sliders)
    {
        auto* slider = get<juce::Slider> (c.name);
        c.binding.setValue (c.shown);
        EXPECT_FLOAT_EQ ((float) slider->getValue(), c.shown) << c.name;
        slider->setValue (c.edited, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.binding.getValue(), c.edited) << c.name;
    }

    struct ComboCase
    {
        const char* name;
        DataBinding::Binding<int>& binding;
        int shown, edited;
    };
    const ComboCase combos[] {
        { "InputScaleRootComboBox", state().inputScaleRoot, 4, 9 },
        { "InputScaleComboBox", state().inputScale, 3, 5 },
        { "OutputScaleComboBox", state().outputScale, 2, 6 },
    };
    for (const auto& c : combos)
    {
        auto* box = get<juce::ComboBox> (c.name);
        c.binding.setValue (c.shown);
        EXPECT_EQ (box->getSelectedItemIndex(), c.shown) << c.name;
        box->setSelectedItemIndex (c.edited, juce::sendNotificationSync);
        EXPECT_EQ (c.binding.getValue(), c.edited) << c.name;
    }

    // Transposition: shown with its unit, typed as a number.
    auto* transpose = get<juce::Label> ("TransposeEditor");
    state().transpose.setValue (2.0f);
    EXPECT_EQ (transpose->getText(), "+2.00 st");
    transpose->setText ("-3", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state().transpose.getValue(), -3.0f);

    // The output root is shown by name; the pitch matrix follows both roots.
    state().outputScaleRoot.setValue (5);
    EXPECT_EQ (get<juce::Label> ("OutputScaleRootLabel")->getText(), "F");
    EXPECT_EQ (peer().getPitchMatrix().getOutputRoot(), 5);
    state().inputScaleRoot.setValue (7);
    EXPECT_EQ (peer().getPitchMatrix().getInputRoot(), 7);

    // Buttons: a click from a value gives a value.
    struct ButtonCase
    {
        const char* name;
        std::function<void (float)> set;
        std::function<float()> read;
        float before, after;
    };
    const auto view = [this] (float v) { state().selectedView.setValue ((int) v); };
    const auto readView = [this] { return (float) state().selectedView.getValue(); };
    const auto trans = [this] (float v) { state().transpose.setValue (v); };
    const auto readTrans = [this] { return state().transpose.getValue(); };
    const auto root = [this] (float v) { state().inputScaleRoot.setValue ((int) v); };
    const auto readRoot = [this] { return (float) state().inputScaleRoot.getValue(); };
    const ButtonCase buttons[] {
        { "SimpleViewButton", view, readView, 2, 0 },
        { "NormalViewButton", view, readView, 0, 1 },
        { "AdvancedViewButton", view, readView, 1, 2 },
        { "AdvancedViewButton", view, readView, 3, 2 },
        { "TransposeUpButton", trans, readTrans, 1.5f, 2 },
        { "TransposeDownButton", trans, readTrans, 1.5f, 1 },
        { "InputScaleRootUpButton", root, readRoot, 4, 5 },
        { "InputScaleRootDownButton", root, readRoot, 4, 3 },
    };
    for (const auto& c : buttons)
    {
        c.set (c.before);
        click (c.name);
        EXPECT_FLOAT_EQ (c.read(), c.after) << c.name << " from " << c.before;
    }

    // The view buttons light for their views; the advanced one for both
    // the advanced and the microtuning view.
    for (int v = 0; v < 4; ++v)
    {
        state().selectedView.setValue (v);
        EXPECT_EQ (get<juce::Button> ("SimpleViewButton")->getToggleState(), v == 0);
        EXPECT_EQ (get<juce::Button> ("NormalViewButton")->getToggleState(), v == 1);
        EXPECT_EQ (get<juce::Button> ("AdvancedViewButton")->getToggleState(), v >= 2);
    }

    // The footer buttons trigger the two editor commands.
    EXPECT_EQ (get<juce::Button> ("PreferencesButton")->getCommandID(), 90001);
    EXPECT_EQ (get<juce::Button> ("HelpButton")->getCommandID(), 90002);
    EXPECT_NE (peer().getCommandManager().getCommandForID (90001), nullptr);
    EXPECT_NE (peer().getCommandManager().getCommandForID (90002), nullptr);
}

//==============================================================================
TEST_F (PeerTest, LearnKeyAreaFollowsTheKeyDetectionState)
{
    state().selectedView.setValue (0);
    open();
    auto* start = get ("KeyDetectionStartButton");
    auto* animation = get<AnimatedImageComponent> ("KeyDetectionAnimation");
    auto* cancel = get ("KeyDetectionCancelButton");
    auto* apply = get ("KeyDetectionApplyButton");
    auto* discard = get ("KeyDetectionDiscardButton");
    auto* label = get<juce::Label> ("KeyDetectionResultLabel");
    const juce::Component* all[] { start, animation, cancel, apply, discard, label };
    const auto shown = [&all]
    {
        std::vector<const juce::Component*> v;
        for (auto* c : all)
            if (c->isShowing())
                v.push_back (c);
        return v;
    };
    using Shown = std::vector<const juce::Component*>;

    EXPECT_EQ (shown(), Shown ({ start }));
    EXPECT_EQ (start->getParentComponent(), get ("layoutRoot"));

    state().keyDetectionState.setValue (1);
    EXPECT_EQ (shown(), Shown ({ animation, cancel }));
    EXPECT_TRUE (animation->isAnimating());

    state().keyDetectionState.setValue (0);
    EXPECT_EQ (shown(), Shown ({ start }));
    EXPECT_FALSE (animation->isAnimating());

    // A result: its text, and Apply only when there is a key to apply.
    struct Case
    {
        int root, scale;
        const char* text;
    };
    const int minor = scaleIndex ("minor");
    const Case cases[] {
        { 9, minor, "A minor" }, { -1, minor, "-" }, { 12, minor, "-" }, { 9, processor->scaleList.size(), "-" },
    };
    for (const auto& c : cases)
    {
        state().keyDetectionState.setValue (0);
        state().keyDetectionResultRoot.setValue (c.root);
        state().keyDetectionResultScale.setValue (c.scale);
        state().keyDetectionState.setValue (2);
        EXPECT_EQ (label->getText(), c.text);
        if (juce::String (c.text) == "-")
            EXPECT_EQ (shown(), Shown ({ discard, label })) << c.root << " " << c.scale;
        else
            EXPECT_EQ (shown(), Shown ({ apply, discard, label }));
        expectNothingOutside (*get ("layoutRoot"));
    }

    // The transient apply state leaves the area empty.
    state().keyDetectionState.setValue (3);
    EXPECT_EQ (shown(), Shown());

    // Apply sets the key; the processor then returns to idle.
    state().keyDetectionState.setValue (0);
    state().inputScaleRoot.setValue (0);
    state().inputScale.setValue (0);
    state().keyDetectionResultRoot.setValue (9);
    state().keyDetectionResultScale.setValue (minor);
    state().keyDetectionState.setValue (2);
    click ("KeyDetectionApplyButton");
    EXPECT_TRUE (pumpUntil ([this] { return state().keyDetectionState.getValue() == 0; }));
    EXPECT_EQ (state().inputScaleRoot.getValue(), 9);
    EXPECT_EQ (state().inputScale.getValue(), minor);
    EXPECT_EQ (shown(), Shown ({ start }));

    // Discard drops a result.
    state().keyDetectionState.setValue (2);
    click ("KeyDetectionDiscardButton");
    EXPECT_EQ (state().keyDetectionState.getValue(), 0);
}

//==============================================================================
// The warning covers the whole view, in every view and after a switch, and
// is legible under the look-and-feel the editor runs with.
TEST_F (PeerTest, SampleRateWarningCoversTheView)
{
    state().selectedView.setValue (2);
    auto& e = open();
    auto& page = peer().getSampleRateWarningPage();
    EXPECT_FALSE (page.isVisible());
    EXPECT_EQ (page.getParentComponent(), &peer());
    EXPECT_EQ (peer().getChildren().getLast(), &page) << "in front of every control";

    for (int view : { 2, 0, 1, 3 })
    {
        state().sampleRateWarningState.setValue (view == 2);
        state().selectedView.setValue (view);
        state().sampleRateWarningState.setValue (true);
        EXPECT_TRUE (page.isVisible());
        EXPECT_EQ (page.getBounds(), peer().getLocalBounds()) << view;
        // Switching afterwards: still the whole view.
        state().selectedView.setValue ((view + 1) % 4);
        EXPECT_EQ (page.getBounds(), peer().getLocalBounds()) << view;
    }

    const auto image = e.createComponentSnapshot (e.getLocalBounds());
    const juce::Colour text (SampleRateWarningPage::fallbackTextColour);
    int textPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            EXPECT_LT (p.getBrightness(), 0.45f + text.getBrightness()) << x << "," << y;
            textPixels += std::abs (p.getRed() - text.getRed()) < 16 && std::abs (p.getBlue() - text.getBlue()) < 16;
        }
    EXPECT_GT (textPixels, 200) << "the text is drawn in the light text colour";
    // The page darkens what lies below it: the view's bright parts fade.
    EXPECT_LT (image.getPixelAt (2, 2).getBrightness(), 0.25f);

    state().sampleRateWarningState.setValue (false);
    EXPECT_FALSE (page.isVisible());
}

//==============================================================================
// Teardown: nothing of the editor runs or stays attached once it has gone,
// whether it goes before the processor, after releaseResources or after the
// processor itself.
TEST_F (PeerTest, EditorClosedAfterReleaseResources)
{
    std::vector<DataBinding::Binding<int>*> bindings { &state().selectedView, &state().keyDetectionState,
                                                        &state().inputScaleRoot, &state().outputScaleRoot,
                                                        &state().inputScale, &state().outputScale };
    std::vector<int> attached;
    for (auto* b : bindings)
        attached.push_back (b->getNumProviders());

    processor->prepareToPlay (44100.0, 512);
    state().selectedView.setValue (2);
    open();
    state().keyDetectionState.setValue (1);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    processor->releaseResources();
    // Timers (the learn-key animation's among them) and posted repaints run
    // against the released processor.
    auto* animation = get<AnimatedImageComponent> ("KeyDetectionAnimation");
    ASSERT_TRUE (animation->isAnimating());
    letTimersRun (2, animation->getTimerIntervalMs());
    deliverPosted();
    EXPECT_GT (state().selectedView.getNumProviders(), attached[0]);
    editor.reset();
    deliverPosted();
    for (size_t i = 0; i < bindings.size(); ++i)
        EXPECT_EQ (bindings[i]->getNumProviders(), attached[i]) << bindings[i]->getName();
}

TEST_F (PeerTest, ProcessorGoingFirstDetachesTheEditor)
{
    state().selectedView.setValue (3);
    open();
    state().keyDetectionState.setValue (1);
    auto* animation = get<AnimatedImageComponent> ("KeyDetectionAnimation");
    const int interval = animation->getTimerIntervalMs();
    letTimersRun (2, interval);
    processor.reset();
    EXPECT_EQ (editor->getPeer(), nullptr);
    // Timers, posted repaints and deferred deletions find nothing of the
    // processor (AddressSanitizer watches this).
    letTimersRun (3, interval);
    deliverPosted();
    editor->repaint();
    deliverPosted();
    editor.reset();
    deliverPosted();
}

// The gear button opens the preferences panel over the editor and the
// message loop runs on. The panel stages values for this processor's state:
// whether the host closes the editor or the processor goes first, the panel
// goes at once and writes nothing (AddressSanitizer watches that nothing
// touches the gone editor, view or state afterwards).
TEST_F (PeerTest, PreferencePanelGoesWithTheEditorOrTheProcessor)
{
    for (const bool processorFirst : { false, true })
    {
        SCOPED_TRACE (processorFirst ? "processor goes first" : "editor closes");
        if (processor == nullptr)
            processor = std::make_unique<MelvanePlugin>();
        state().midiQuantizationRange.setValue (3, 0);
        state().midiInputIsActive.setValue (true, 0);
        open();

        click ("PreferencesButton");
        ASSERT_TRUE (pumpUntil ([this] { return openPreferencePanel (editor.get()) != nullptr; }, 10000));
        juce::Component::SafePointer<PreferencePanel> panel (openPreferencePanel (editor.get()));
        EXPECT_EQ (panel->getParentComponent(), editor.get());
        EXPECT_EQ (panel->getBounds().getCentre(), editor->getLocalBounds().getCentre());
        auto& factory = panel->getFactory();
        factory.get<juce::ComboBox> ("MidiQuantizationRangeComboBox")->setSelectedId (6, juce::sendNotificationSync);
        factory.get<juce::Button> ("MIDIInputButton")->setToggleState (false, juce::sendNotificationSync);

        if (processorFirst)
        {
            processor.reset();
            EXPECT_EQ (panel, nullptr);
            EXPECT_EQ (editor->getPeer(), nullptr);
            EXPECT_EQ (editor->getNumChildComponents(), 0);
            deliverPosted();
            editor.reset();
        }
        else
        {
            editor.reset();
            EXPECT_EQ (panel, nullptr);
            EXPECT_EQ (state().midiQuantizationRange.getValue(), 3);
            EXPECT_TRUE (state().midiInputIsActive.getValue());
        }
        deliverPosted();
    }
}

// Every dialog the editor can raise (the about panel's manual and
// system-information messages, the presets' messages) is modal over the
// editor alone, never in the framework's modal state, and goes at once when
// the host closes the editor or the processor goes first (AddressSanitizer
// watches that nothing touches them afterwards).
TEST_F (PeerTest, EveryDialogGoesWithTheEditorOrTheProcessor)
{
    const auto aboutPanel = [this]() -> vantrel::InformationsPanel*
    {
        for (auto* child : editor->getChildren())
            if (auto* p = dynamic_cast<vantrel::InformationsPanel*> (child); p != nullptr && p->isUp())
                return p;
        return nullptr;
    };
    const auto fromAboutPanel = [&] (std::function<juce::Button& (vantrel::InformationsPanel&)> button)
    {
        return [this, aboutPanel, button]
        {
            click ("HelpButton");
            ASSERT_TRUE (pumpUntil ([&] { return aboutPanel() != nullptr; }, 10000));
            button (*aboutPanel()).triggerClick();
        };
    };
    const auto settingsFile = getSettingsOptions (true).getDefaultFile();

    struct Case
    {
        const char* what;
        std::function<void()> raise;
        const char* firstButton;
    };
    const std::vector<Case> cases {
        { "manual not found",
          fromAboutPanel ([] (vantrel::InformationsPanel& p) -> juce::Button& { return p.getManualButton(); }), "Open website" },
        { "system information",
          fromAboutPanel ([] (vantrel::InformationsPanel& p) -> juce::Button& { return p.getCopyButton(); }), "OK" },
        { "presets unreadable", [&]
          {
              // A settings file of more keys than the screen reads.
              ASSERT_TRUE (testsupport::settingsfiles::write (settingsFile, testsupport::settingsfiles::manyKeys (2000)));
              editor->getPeer()->getMicrotuningEditor().getPresetsBox().showPopup();
          }, "OK" },
    };

    for (const auto& c : cases)
        for (const bool processorFirst : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (processorFirst ? ", processor goes first" : ", editor closes"));
            if (processor == nullptr)
                processor = std::make_unique<MelvanePlugin>();
            settingsFile.deleteFile();
            state().selectedView.setValue (Peer::microtuningView);
            open();

            c.raise();
            ASSERT_TRUE (pumpUntil ([&] { return testsupport::findShownDialog (*editor) != nullptr; }, 10000));
            juce::Component::SafePointer<vantrel::Dialog> dialog (testsupport::findShownDialog (*editor));
            juce::Component::SafePointer<vantrel::InformationsPanel> about (aboutPanel());
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "modal over the editor alone";
            EXPECT_EQ (dialog->getButton (0)->getButtonText(), c.firstButton);

            if (processorFirst)
            {
                processor.reset();
                EXPECT_EQ (editor->getNumChildComponents(), 0);
            }
            else
            {
                editor.reset();
            }
            EXPECT_EQ (dialog, nullptr) << "gone at once";
            EXPECT_EQ (about, nullptr);
            deliverPosted();
            editor.reset();
            deliverPosted();
        }
}

// The presets list is an ordinary window over the editor, never in the
// framework's modal state, and goes at once when the host closes the editor
// or the processor goes first (AddressSanitizer watches that nothing
// touches it afterwards).
TEST_F (PeerTest, PresetsListGoesWithTheEditorOrTheProcessor)
{
    for (const bool processorFirst : { false, true })
    {
        SCOPED_TRACE (processorFirst ? "processor goes first" : "editor closes");
        if (processor == nullptr)
            processor = std::make_unique<MelvanePlugin>();
        state().selectedView.setValue (Peer::microtuningView);
        open();

        auto& box = peer().getMicrotuningEditor().getPresetsBox();
        editortest::Window::clickOn (box);
        ASSERT_TRUE (pumpUntil ([&box] { return box.getPopup() != nullptr; }, 10000));
        juce::Component::SafePointer<EditablePopupMenu> popup (box.getPopup());
        EXPECT_TRUE (popup->isOnDesktop());
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

        if (processorFirst)
            processor.reset();
        else
            editor.reset();
        EXPECT_EQ (popup, nullptr) << "gone at once";
        deliverPosted();
        editor.reset();
        deliverPosted();
    }
}

// OK on the panel that the gear opened writes the staged values into this
// processor's state; the gear opens it again afterwards.
TEST_F (PeerTest, PreferencePanelOkWritesTheState)
{
    state().midiQuantizationRange.setValue (3, 0);
    open();
    for (const int range : { 4, 2 })
    {
        click ("PreferencesButton");
        ASSERT_TRUE (pumpUntil ([this] { return openPreferencePanel (editor.get()) != nullptr; }, 10000));
        juce::Component::SafePointer<PreferencePanel> panel (openPreferencePanel (editor.get()));
        panel->getFactory().get<juce::ComboBox> ("MidiQuantizationRangeComboBox")->setSelectedId (range,
                                                                                             juce::sendNotificationSync);
        panel->getFactory().get<juce::Button> ("OkButton")->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return panel == nullptr; }, 10000));
        EXPECT_EQ (state().midiQuantizationRange.getValue(), range);
    }
}

// A project restored while the editor is open keeps the offsets it stored,
// whatever preset now sits at the position it remembers (the preset list is
// per user and changes between sessions and machines).
TEST_F (PeerTest, RestoreWhileOpenKeepsTheProjectsOffsets)
{
    open();
    const auto setOffsets = [this] (float cents)
    {
        for (int d = 0; d < PluginState::numMicrotunings; ++d)
            state().getMicrotuning (d)->setValue (cents);
    };
    state().microtuningPreset.setValue (1);
    setOffsets (7.0f); // applied by code: the remembered preset stays
    ASSERT_EQ (state().microtuningPreset.getValue(), 1);
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    setOffsets (0.0f);
    state().microtuningPreset.setValue (-1);
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (pumpUntil ([this]
    {
        return state().microtuningPreset.getValue() == 1 && state().getMicrotuning (0)->getValue() == 7.0f
               && peer().getMicrotuningEditor().getSlider (0)->getValue() == 7.0;
    }, 10000));
    deliverPosted(); // nothing posted meanwhile overrides it

    EXPECT_EQ (state().microtuningPreset.getValue(), 1);
    for (int d = 0; d < PluginState::numMicrotunings; ++d)
    {
        EXPECT_EQ (state().getMicrotuning (d)->getValue(), 7.0f) << d;
        EXPECT_EQ (peer().getMicrotuningEditor().getSlider (d)->getValue(), 7.0) << d;
    }
}
