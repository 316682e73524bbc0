// The editor in the console host's window, through each module: a picture
// of every view, a click into the pitch matrix that the host sees as a
// map-point change, a click on the gear that opens the preferences panel
// (painted whole over the view) and clicks on the about panel that raise its
// messages, all without holding the host, a host closing the editor with the
// presets list open, the list's name field and its own menu used with a
// user's input through the display, and repeated opening and closing while
// audio renders.
#include "support/HostRunner.h"

#include "editor/MelvanePluginEditor.h"
#include "editor/PreferencePanel.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/settings/SettingsFile.h"
#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/components/InformationsPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <memory>

using namespace testsupport;

namespace
{
// Runs of the host in the test of closing the editor with the presets list
// open: enough that a fault which strikes in a fraction of the runs shows.
constexpr int presetsListRuns = 16;

class EditorInHost : public ::testing::TestWithParam<EditorModuleCase>
{
protected:
    ToolResult runEditor (const juce::File& png, const juce::StringArray& extra)
    {
        juce::StringArray arguments { "editor", GetParam().path(), png.getFullPathName(),
                                      juce::String ("--window-at=") + GetParam().windowAt };
        arguments.addArray (extra);
        return runHost (arguments);
    }

    TempFolder temp;
};

// Runs the message loop until everything posted before the call (the
// editor's deferred clean-up) has been delivered.
void deliverPosted()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    EXPECT_TRUE (pumpUntil ([delivered] { return *delivered; }, 10000));
}

// The plug-in's editor of a view, built in this test from the same code as
// the modules' (never shown), to find where things sit.
struct BuiltEditor
{
    explicit BuiltEditor (int view)
    {
        processor.pluginState.selectedView.setValue (view);
        editor.reset (processor.createEditorIfNeeded());
        peer = dynamic_cast<MelvanePluginEditor&> (*editor).getPeer();
    }
    ~BuiltEditor()
    {
        editor.reset();
        deliverPosted();
    }

    // The centre of a component, in the editor (and so the host's window).
    juce::Point<int> centreOf (juce::Component& c) const
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }
    juce::Point<int> centreOf (const char* name) const
    {
        return centreOf (*peer->getComponentFactory().get<juce::Component> (name));
    }

    TemporaryHome home;
    MelvanePlugin processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Peer* peer = nullptr;
};

// The centre of a pitch-matrix cell in the editor of the normal view.
juce::Point<int> cellCentre (int inputDegree, int outputDegree)
{
    BuiltEditor e (1);
    return e.centreOf (*e.peer->getPitchMatrix().findCell (inputDegree, outputDegree));
}

// Where the preferences button sits in the editor of a view and where the
// preferences panel it opens shows bare parts of its header and footer bars
// (beside the logo and title, above the buttons) and of its body (beside
// its rows of controls), from the same editor and panel code built into
// this test.
struct PreferencesLayout
{
    juce::Point<int> gear;
    juce::Rectangle<int> bareHeader, bareFooter, bareBodyLeft, bareBodyRight;
};

PreferencesLayout preferencesLayout (int view)
{
    BuiltEditor e (view);
    auto& editor = e.editor;
    PreferencesLayout layout;
    layout.gear = e.centreOf ("PreferencesButton");
    {
        // Placed as the command places it, without the modal state.
        vantrel::melvane::PreferencePanel panel (e.processor.pluginState, editor.get());
        panel.show (editor->getLocalBounds());
        const auto area = [&] (const char* name)
        {
            auto* c = panel.getFactory().get<juce::Component> (name);
            return editor->getLocalArea (c, c->getLocalBounds());
        };
        // The largest strip of a bar beside or above what sits on it.
        const auto bare = [&] (const char* bar, std::initializer_list<const char*> onIt)
        {
            const auto b = area (bar);
            juce::Rectangle<int> used;
            for (auto* name : onIt)
                used = used.isEmpty() ? area (name) : used.getUnion (area (name));
            juce::Rectangle<int> best;
            for (auto strip : { b.withRight (used.getX()), b.withLeft (used.getRight()), b.withBottom (used.getY()),
                                b.withTop (used.getBottom()) })
                if (strip.getWidth() * strip.getHeight() > best.getWidth() * best.getHeight())
                    best = strip;
            return best.reduced (3);
        };
        layout.bareHeader = bare ("HeaderBackground", { "Logo", "PreferencesLabel" });
        layout.bareFooter = bare ("FooterBackground", { "OkButton", "ApplyButton", "CancelButton" });
        // The body between the bars, left of the labels and right of the
        // controls (clear of the rounded outline).
        const auto header = area ("HeaderBackground"), footer = area ("FooterBackground");
        const auto label = area ("MidiQuantizationRangeLabel"), box = area ("MidiQuantizationRangeComboBox");
        const auto panelArea = editor->getLocalArea (&panel, panel.getLocalBounds());
        const auto body = juce::Rectangle<int>::leftTopRightBottom (panelArea.getX() + 6, header.getBottom() + 2,
                                                                    panelArea.getRight() - 6, footer.getY() - 2);
        layout.bareBodyLeft = body.withRight (label.getX() - 2);
        layout.bareBodyRight = body.withLeft (box.getRight() + 2);
    }
    return layout;
}

int countNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                 && std::abs (p.getBlue() - colour.getBlue()) <= tolerance;
        }
    return n;
}
} // namespace

TEST_P (EditorInHost, ShowsEveryViewAtItsSize)
{
    struct Case
    {
        int view, width, height;
    };
    for (auto c : { Case { 0, 393, 127 }, Case { 1, 393, 453 }, Case { 2, 474, 453 }, Case { 3, 474, 453 } })
    {
        const auto png = temp.file ("view" + juce::String (c.view) + ".png");
        const auto result = runEditor (png, { "--view=" + juce::String (c.view) });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ ((int) result.json["width"], c.width) << c.view;
        EXPECT_EQ ((int) result.json["height"], c.height) << c.view;

        // What the display shows: the whole window, drawn in the product's
        // palette (its background and its accent), not left black.
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << c.view;
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
        const int pixels = c.width * c.height;
        EXPECT_GT (countNear (image, juce::Colour (0xff363636u), 2), pixels / 4) << c.view;
        EXPECT_GT (countNear (image, juce::Colour (0xffa5d2ffu), 24), 40) << c.view;
        EXPECT_LT (countNear (image, juce::Colours::black, 8), pixels / 50) << c.view;
    }
}

TEST_P (EditorInHost, BelowTheLowestSampleRateTheWarningCoversTheWindow)
{
    struct Case
    {
        const char* rate;
        bool warned;
    };
    for (auto c : { Case { "8000", true }, Case { "44100", false } })
    {
        const auto png = temp.file (juce::String ("rate") + c.rate + ".png");
        const auto result = runEditor (png, { "--view=2", juce::String ("--sample-rate=") + c.rate });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());

        // The controls of the upper part fade behind the page; the page's
        // text is drawn in the accent colour across the middle.
        float brightest = 0.0f;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
        EXPECT_EQ (brightest < 0.45f, c.warned) << c.rate << ": " << brightest;
        if (c.warned)
            EXPECT_GT (countNear (image.getClippedImage ({ 0, 190, image.getWidth(), 70 }), juce::Colour (0xffa5d2ffu), 24),
                       100);
    }
}

TEST_P (EditorInHost, ClickOnAMatrixCellMovesTheMapPointTheHostSees)
{
    // Input degree 0 maps onto itself; a click on its cell of output degree 2
    // moves the target there.
    const auto at = cellCentre (0, 2);
    const auto result = runEditor (temp.file ("click.png"),
                                   { "--view=1", "--click=" + juce::String (at.x) + "," + juce::String (at.y) });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto& before = result.json["mapPointsBefore"];
    const auto& after = result.json["mapPointsAfter"];
    ASSERT_EQ (before.size(), 12) << result.output;
    ASSERT_EQ (after.size(), 12) << result.output;
    EXPECT_NEAR ((double) before[0]["value"], 0.0, 1.0e-6);
    EXPECT_NEAR ((double) after[0]["value"], 2.0 / 11.0, 1.0e-4) << result.output;
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ ((double) after[i]["value"], (double) before[i]["value"]) << i;
}

// A click on the gear opens the preferences panel over the editor without
// holding the host: the host's click returns, its picture shows the panel,
// its bars and its body painted over what lies behind, and it closes the
// editor with the panel still up. In the advanced and the microtuning view.
TEST_P (EditorInHost, GearClickReturnsWithThePreferencesPanelShown)
{
    for (const int view : { 2, 3 })
    {
        SCOPED_TRACE ("view " + juce::String (view));
        const auto layout = preferencesLayout (view);
        const juce::Rectangle<int> bars[] = { layout.bareHeader, layout.bareFooter };
        const juce::Rectangle<int> body[] = { layout.bareBodyLeft, layout.bareBodyRight };
        for (const auto& strip : { layout.bareHeader, layout.bareFooter, layout.bareBodyLeft, layout.bareBodyRight })
            ASSERT_GT (strip.getHeight() * strip.getWidth(), 500) << strip.toString();
        // The share of a strip in a colour, exactly: the matrix behind the
        // panel has cells of nearly the same greys, but never a whole strip
        // of one.
        const auto share = [] (const juce::Image& image, juce::Rectangle<int> strip, juce::Colour colour)
        {
            return (double) countNear (image.getClippedImage (strip), colour, 1)
                   / (double) (strip.getWidth() * strip.getHeight());
        };

        for (const bool clicked : { false, true })
        {
            SCOPED_TRACE (clicked ? "gear clicked" : "no click");
            const auto png = temp.file (clicked ? "gear.png" : "plain.png");
            juce::StringArray arguments { "editor", GetParam().path(), png.getFullPathName(),
                                          juce::String ("--window-at=") + GetParam().windowAt,
                                          "--view=" + juce::String (view) };
            if (clicked)
                arguments.add ("--click=" + juce::String (layout.gear.x) + "," + juce::String (layout.gear.y));
            const auto result = runHost (arguments, 120000);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto image = juce::ImageFileFormat::loadFrom (png);
            ASSERT_TRUE (image.isValid());
            for (const auto& strip : { layout.bareHeader, layout.bareFooter, layout.bareBodyLeft, layout.bareBodyRight })
                ASSERT_TRUE (image.getBounds().contains (strip)) << strip.toString();
            // The bars in their colour, the body in every panel's.
            for (const auto& strip : bars)
            {
                if (clicked)
                    EXPECT_GT (share (image, strip, juce::Colour (0xff2e2e2eu)), 0.9)
                        << strip.toString() << (result.json["focusHeldAtClose"] ? "" : " (another program had the focus)");
                else
                    EXPECT_LT (share (image, strip, juce::Colour (0xff2e2e2eu)), 0.5) << strip.toString();
            }
            for (const auto& strip : body)
            {
                if (clicked)
                    EXPECT_EQ (share (image, strip, juce::Colour (0xff333333u)), 1.0) << strip.toString();
                else
                    EXPECT_LT (share (image, strip, juce::Colour (0xff333333u)), 0.5) << strip.toString();
            }
        }
    }
}

// Where the help button sits in the editor of the advanced view, where the
// about panel it opens shows its manual and system-information buttons, and
// the area of the manual's message dialog over it, from the same editor and
// panel code built into this test.
struct AboutLayout
{
    juce::Point<int> help, manual, copy;
    juce::Rectangle<int> dialog;
};

AboutLayout aboutLayout()
{
    BuiltEditor e (2);
    auto& editor = e.editor;
    AboutLayout layout;
    layout.help = e.centreOf ("HelpButton");
    {
        // Placed as the help command places it, without the modal state.
        vantrel::InformationsPanel::Options options;
        options.owner = editor.get();
        vantrel::InformationsPanel panel (options);
        panel.show ({});
        layout.manual = e.centreOf (panel.getManualButton());
        layout.copy = e.centreOf (panel.getCopyButton());
        vantrel::Dialog dialog ("Open user manual",
                                "Could not open user manual.\nPlease download the manual from our website\n"
                                    + juce::String (vantrel::InformationsPanel::defaultWebsiteAddress) + ".",
                                vantrel::Dialog::error, &panel);
        dialog.addButton ("Open website", 1);
        dialog.addButton ("Cancel", 0);
        dialog.show ({});
        layout.dialog = editor->getLocalArea (&dialog, dialog.getLocalBounds()).reduced (4);
    }
    return layout;
}

// The about panel's messages (the manual that is not found, the system
// information copied) come up over the panel without holding the host: each
// click returns, the picture shows the message, and the host closes the
// editor and unloads the module with the message still up. (The host holds
// the display's clipboard meanwhile, as another program would.)
TEST_P (EditorInHost, AboutPanelMessagesShowWithoutHoldingTheHost)
{
    const auto layout = aboutLayout();
    const auto point = [] (juce::Point<int> p) { return juce::String (p.x) + "," + juce::String (p.y); };

    bool clipboardHeld = false;
    const auto picture = [&] (const juce::String& clicks, const char* name)
    {
        const auto png = temp.file (name);
        const auto result = runEditor (png, { "--view=2", "--click=" + clicks, "--clipboard=the host's" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        clipboardHeld = (bool) result.json["clipboardHeld"];
        return juce::ImageFileFormat::loadFrom (png);
    };
    const auto aboutOnly = picture (point (layout.help), "about.png");
    EXPECT_TRUE (clipboardHeld);
    ASSERT_TRUE (aboutOnly.isValid());
    ASSERT_TRUE (aboutOnly.getBounds().contains (layout.dialog));

    for (const auto& [what, button] : { std::pair { "manual", layout.manual }, std::pair { "copy", layout.copy } })
    {
        SCOPED_TRACE (what);
        const auto withMessage = picture (point (layout.help) + ";" + point (button), "message.png");
        ASSERT_TRUE (withMessage.isValid());
        // The message covers the middle of the panel.
        int differing = 0;
        const auto centre = layout.dialog.withSizeKeepingCentre (layout.dialog.getWidth(), 30);
        for (int y = centre.getY(); y < centre.getBottom(); ++y)
            for (int x = centre.getX(); x < centre.getRight(); ++x)
                differing += aboutOnly.getPixelAt (x, y) != withMessage.getPixelAt (x, y);
        EXPECT_GT (differing, centre.getWidth() * centre.getHeight() / 4);
    }
}

// A host that closes the editor while the presets list is open (a user
// closing the plug-in's window with the list up) and then unloads the
// module, run after run: every run ends normally. The list is a window of
// its own, straight under the box and as wide, that goes with the editor at
// once; the host's pictures show only the editor's window, so the host says
// which windows were up when it closed the editor: the list was, every run.
TEST_P (EditorInHost, ClosingTheEditorWithThePresetsListOpenEndsNormally)
{
    const auto box = [] {
        BuiltEditor e (3);
        auto& presets = e.peer->getMicrotuningEditor().getPresetsBox();
        return e.editor->getLocalArea (&presets, presets.getLocalBounds());
    }();
    const auto at = juce::StringArray::fromTokens (GetParam().windowAt, ",", "");
    const auto onScreen = box.translated (at[0].getIntValue(), at[1].getIntValue());
    const auto isTheList = [&] (const juce::var& w)
    {
        return (int) w["x"] == onScreen.getX() && (int) w["y"] == onScreen.getBottom()
               && (int) w["width"] == onScreen.getWidth() && (int) w["height"] > 0;
    };

    // A fresh home: the list opens, not a message about the stored presets.
    TemporaryHome home;
    for (int run = 0; run < presetsListRuns; ++run)
    {
        const auto click = box.getCentre();
        const auto result = runEditor (temp.file ("list.png"),
                                       { "--view=3", "--click=" + juce::String (click.x) + "," + juce::String (click.y) });
        ASSERT_EQ (result.exitCode, 0) << "run " << run << ": " << result.output;
        const auto* shown = result.json["windowsShownAtClose"].getArray();
        ASSERT_NE (shown, nullptr) << "run " << run << ": " << result.output;
        const bool listUp = std::count_if (shown->begin(), shown->end(), isTheList) == 1;
        EXPECT_TRUE (listUp) << "run " << run << ": no list at x " << onScreen.getX() << ", y " << onScreen.getBottom()
                             << ", " << onScreen.getWidth() << " wide among the windows up: "
                             << juce::JSON::toString (result.json["windowsShownAtClose"], true)
                             << (result.json["focusHeldAtClose"] ? "" : " (another program had the focus)");
    }
}

// Where the presets list of the microtuning view and its parts sit in the
// editor's window once the user has pressed Add (the list is a window of
// its own under the box), from the same editor and list code built into
// this test, laid out as the box lays out its list.
struct PresetsListLayout
{
    juce::Rectangle<int> box, list;
    juce::Point<int> add, field;
    int rowHeight = 0;
    // The border of the menus drawn in the list's look, and the list's
    // text and background colours.
    int menuBorder = 0;
    juce::Colour text, background;
};

PresetsListLayout presetsListLayout()
{
    BuiltEditor e (3);
    auto& box = e.peer->getMicrotuningEditor().getPresetsBox();
    e.peer->getMicrotuningEditor().refreshItems (box);
    PresetsListLayout layout;
    layout.box = e.editor->getLocalArea (&box, box.getLocalBounds());
    vantrel::EditableComboBox::ListenerList noListeners;
    vantrel::EditablePopupMenu list (box, noListeners);
    list.setLookAndFeel (&box.getLookAndFeel());
    layout.rowHeight = list.getItemHeight();
    layout.menuBorder = box.getLookAndFeel().getPopupMenuBorderSize();
    layout.text = box.findColour (juce::PopupMenu::textColourId);
    layout.background = box.findColour (juce::PopupMenu::backgroundColourId);
    layout.list = { layout.box.getX(), layout.box.getBottom(), box.getWidth(), box.getPopupHeight (layout.rowHeight) };
    list.setBounds (layout.list);
    const auto inWindow = [&] (juce::Component& c)
    {
        return layout.list.getPosition() + list.getLocalArea (&c, c.getLocalBounds()).getCentre();
    };
    layout.add = inWindow (list.getAddButton());
    list.startAdding();
    layout.field = inWindow (list.getNameEditor());
    list.setLookAndFeel (nullptr);
    return layout;
}

juce::String pointText (juce::Point<int> p)
{
    return juce::String (p.x) + "," + juce::String (p.y);
}

// The presets stored in the settings file of the home the host ran with.
juce::StringArray storedPresetNames()
{
    juce::StringArray names;
    juce::PropertiesFile file (vantrel::melvane::getSettingsOptions (true));
    if (auto xml = file.getXmlValue ("MicrotuningPresets"))
        for (auto* preset : xml->getChildIterator())
            names.add (preset->getStringAttribute ("Name"));
    return names;
}

// The items of a text field's own right-click menu, in order: their texts,
// empty for a separator.
juce::StringArray fieldMenuItems()
{
    struct Field : juce::TextEditor
    {
        using juce::TextEditor::addPopupMenuItems;
    } field;
    juce::PopupMenu menu;
    field.addPopupMenuItems (menu, nullptr);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        items.add (i.getItem().isSeparator ? juce::String() : i.getItem().text);
    return items;
}

// The name field's own right-click menu, with a user's input through the
// display: a name typed into the field of the presets list (capitals, digits
// and punctuation, with Shift where the keyboard needs it), the menu opened
// with the right button shows its items at the height of the list's rows, in
// the list's colours; a click on Paste whose press and release arrive
// together (a quick click, a tap on a touchpad) pastes into the field and
// leaves the list open; Return then saves the whole name.
TEST_P (EditorInHost, TheNameFieldsMenuShowsItsItemsAndAQuickClickOnThemKeepsTheList)
{
    const auto layout = presetsListLayout();
    ASSERT_GT (layout.rowHeight, 10);
    const auto items = fieldMenuItems();
    const int paste = items.indexOf ("Paste");
    ASSERT_GT (paste, 0);
    for (int i = 0; i < paste; ++i)
        ASSERT_TRUE (items[i].isNotEmpty()) << "rows of text only above Paste";
    const int separators = (int) std::count (items.begin(), items.end(), juce::String());
    const int textRows = items.size() - separators;

    // Paste, in the menu that opens where the field is right-clicked: a
    // row's height below the rows above it, beside its left end.
    const juce::Point<int> onPaste (layout.menuBorder + layout.rowHeight,
                                    layout.menuBorder + paste * layout.rowHeight + layout.rowHeight / 2);
    const juce::StringArray steps { "click:" + pointText (layout.box.getCentre()),
                                    "click:" + pointText (layout.add),
                                    "type:My Bass (2)",
                                    "right:" + pointText (layout.field),
                                    "tap:opened+" + pointText (onPaste),
                                    "key:return" };
    const juce::Point<int> at (40, 560);
    const auto listOnScreen = layout.list + at;
    const auto listUp = [&] (const juce::var& step)
    {
        const auto* shown = step["windows"].getArray();
        return shown != nullptr
               && std::any_of (shown->begin(), shown->end(), [&] (const juce::var& w)
                               { return juce::Rectangle<int> (w["x"], w["y"], w["width"], w["height"]) == listOnScreen; });
    };

    // The test runs on a display of its own: nothing but the host takes the
    // keyboard focus or the clipboard, or opens a window where the clicks
    // go. The list holds the focus from its opening until the quick click.
    TemporaryHome home;
    const auto png = temp.file ("menu.png");
    const auto result = runHost ({ "editor", GetParam().path(), png.getFullPathName(), "--window-at=" + pointText (at),
                                   "--view=3", "--clipboard= tuning", "--steps=" + steps.joinIntoString (";") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_TRUE ((bool) result.json["clipboardHeld"]) << "another program took the clipboard: " << result.output;
    ASSERT_FALSE ((bool) result.json["othersInterfered"])
        << "another program's window had the focus or lay under the pointer: " << result.output;
    ASSERT_TRUE (result.json["stepsStopped"].isVoid()) << result.output;
    const auto* record = result.json["steps"].getArray();
    ASSERT_TRUE (record != nullptr && record->size() == steps.size()) << result.output;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE ((bool) record->getReference (i)["focusHeld"]) << "step " << i << ": " << result.output;
    const auto& [openList, add, type, right, tap, enter] = std::tie (record->getReference (0), record->getReference (1),
                                                                     record->getReference (2), record->getReference (3),
                                                                     record->getReference (4), record->getReference (5));
    ASSERT_TRUE (listUp (openList) && listUp (add) && listUp (type)) << result.output;

    // The menu: a window at the pointer as tall as its rows of text at
    // the list's row height (and its separators), drawn in the list's
    // colours, its text readable in Paste's row.
    const auto& menu = right["opened"];
    ASSERT_TRUE (menu.isObject()) << "the right button opened no window: " << result.output;
    const int minimum = 2 * layout.menuBorder + textRows * layout.rowHeight;
    EXPECT_GE ((int) menu["height"], minimum) << result.output;
    EXPECT_LE ((int) menu["height"], minimum + separators * layout.rowHeight) << result.output;
    EXPECT_GE ((int) menu["width"], 2 * layout.rowHeight);
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (right["openedPicture"].toString()));
    ASSERT_TRUE (picture.isValid()) << result.output;
    const juce::Rectangle<int> pasteRow (0, onPaste.y - layout.rowHeight / 2, picture.getWidth(), layout.rowHeight);
    const auto row = picture.getClippedImage (pasteRow);
    EXPECT_GT (countNear (row, layout.background, 8), row.getWidth() * row.getHeight() / 2);
    EXPECT_GT (countNear (row, layout.text, 24), 15) << "Paste is drawn";

    // The quick click on Paste: the menu has gone, the list is up.
    EXPECT_TRUE (listUp (tap)) << result.output;
    EXPECT_TRUE (tap["opened"].isVoid());
    const auto* afterTap = tap["windows"].getArray();
    ASSERT_NE (afterTap, nullptr);
    EXPECT_EQ (afterTap->size(), 2) << "the editor and the list: " << result.output;

    // Return saves the whole name, the pasted text after the typed, and
    // closes the list.
    EXPECT_FALSE (listUp (enter)) << result.output;
    EXPECT_TRUE (storedPresetNames().contains ("My Bass (2) tuning")) << storedPresetNames().joinIntoString (", ");
}

TEST_P (EditorInHost, OpensAndClosesFiftyTimesWhileRendering)
{
    const auto result = runEditor (temp.file ("cycles.png"), { "--view=3", "--cycles=50" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ ((int) result.json["cycles"], 50);
    EXPECT_GT ((int) result.json["blocks"], 50) << "audio ran the whole time";
    // The host counts the windows of its own process on the display.
    EXPECT_GT ((int) result.json["windowsOpen"], (int) result.json["windowsBefore"]);
    EXPECT_EQ ((int) result.json["windowsAfter"], (int) result.json["windowsBefore"]) << "no window is left behind";
}

// The transposition field with a user's input through the display, in a
// host whose whole locale has a decimal comma: a double-click opens the
// field, "12,75" and Return set 12.75 (it was cut to 12 without a word);
// "1,234.5" then is refused and the field keeps 12.75 (it became 1).
TEST_P (EditorInHost, TheTranspositionFieldReadsTypedNumbersByOneRule)
{
    const auto field = []
    {
        BuiltEditor e (2);
        return e.centreOf ("TransposeEditor");
    }();
    const juce::StringArray steps { "double:" + pointText (field), "type:12,75", "key:return",
                                    "double:" + pointText (field), "type:1,234.5", "key:return" };
    TemporaryHome home;
    const auto png = temp.file ("transpose.png");
    const auto result = runTool ({ "env", "LC_ALL=de_DE.UTF-8", MELVANE_HOST_PATH, "editor", GetParam().path(),
                                   png.getFullPathName(), juce::String ("--window-at=") + GetParam().windowAt, "--view=2",
                                   "--steps=" + steps.joinIntoString (";") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_FALSE ((bool) result.json["othersInterfered"])
        << "another program's window had the focus or lay under the pointer: " << result.output;
    ASSERT_TRUE (result.json["stepsStopped"].isVoid()) << result.output;
    EXPECT_EQ (result.json["parametersAfter"]["Transpose"].toString().toStdString(), "12.75") << result.output;
}

INSTANTIATE_TEST_SUITE_P (Modules, EditorInHost,
                          ::testing::Values (EditorModuleCase { "VST3", &vst3ModulePath, "600,40" },
                                             EditorModuleCase { "VST2", &vst2ModulePath, "1120,40" }),
                          [] (const auto& info) { return juce::String (info.param.label).toStdString(); });
