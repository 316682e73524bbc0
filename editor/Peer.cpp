/*
 * Builds the plugin editor's main view and keeps it in step with the plugin state. The constructor
 * lays out named sections from layoutMarkup, the create steps register every widget with
 * componentFactory by name and put most of them into cells, and attachProviders binds those
 * widgets to pluginState through providers kept in the providers array. Three state callbacks then
 * reshape the view: selectedViewChanged moves components between cells, shows or collapses
 * sections and resizes the editor; keyDetectionStateChanged rebuilds the learn-key cell;
 * sampleRateChanged shows or hides a page that covers the whole view. The destructor takes this
 * down in reverse: providers first, then command links, the layout tree, and last the factory's
 * components.
 */
#include "editor/Peer.h"

#include "editor/EditorArtwork.h"
#include "editor/EditorCommands.h"
#include "editor/ControlStyles.h"
#include "editor/GuiConstants.h"
#include "editor/ImageWidgets.h"
#include "editor/PitchClassNameConverter.h"
#include "compat/JuceCompat.h"
#include "editor/PitchMatrixRootProvider.h"
#include "editor/TransposeConverter.h"
#include "model/databinding/ButtonProviders.h"
#include "model/databinding/ComboBoxProviders.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/LabelProvider.h"
#include "model/databinding/SliderProvider.h"
#include "model/plugin/MelvanePlugin.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"
#include "uikit/lookandfeel/DrawHelpers.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include <cmath>

using namespace vantrel;
using namespace vantrel::melvane;
using vantrel::Layout::Section;
using vantrel::Layout::Visibility;

namespace
{
// These are ARGB colours turned into juce::Colour below: greyText for the plain labels, accentText
// for the combo boxes and the values the user edits, groupBackground behind the two advanced
// rotary groups.
constexpr juce::uint32 greyText = 0xff9c9c9cu;
constexpr juce::uint32 accentText = 0xffa5d2ffu;
constexpr juce::uint32 groupBackground = 0xff2e2e2eu;

// One pass of the learn-key animation.
constexpr int learnKeyPeriodMs = 2000;
} // namespace

// The "Main" section under the layout root.
const char* const Peer::layoutMarkup =
    "\n"
    "                          Header arrange = horizontal height = headerHeight{\n"
    "                              ViewSelector arrange = horizontal width = 75 { Simple, Normal, Advanced },\n"
    "                              spacer1,\n"
    "                              InputScale arrange = horizontal childSpacerSize = 2 {\n"
    "                                  Label,\n"
    "                                  Root width = 50 {\n"
    "                                      UpDown justification = left width = 12 padding = 2 childSpacerSize = 1 { Up, Down } },\n"
    "                                  Scale width = 80 },\n"
    "                              LearnKey width = 120 { Component margin = [0 30 0 0] },\n"
    "                              Logo width = advancedWidth margin = [0 advancedMargin 0 0] },\n"
    "                          Content arrange = horizontal{ MainContent{ Component }, Advanced width = advancedWidth margin = [0 advancedMargin 0 0] childSpacerSize = 2 { Group1 padding = [0 spacerSize] childSpacerPlacement = inBetween{ Sensitivity{ Label height = labelHeight, Slider size = rotarySize }, Transients{ Label height = labelHeight, Slider size = rotarySize }, Smoothing{ Label height = labelHeight, Slider size = rotarySize } }, Group2 padding = [0 spacerSize]{ DryWet{ Label height = labelHeight, Slider size = rotarySize } } }, Microtuning width = <advancedWidth + advancedMargin> },\n"
    "                          Footer arrange = horizontal height = footerHeight{ PitchCorrect width = 75, spacer1, OutputScale arrange = horizontal childSpacerSize = 2 { Label, Root width = 50 { Label }, Scale width = 80 }, Transpose arrange = horizontal childSpacerSize = 2 width = 120 { Label, Value arrange = horizontal{ UpDown width = 12 padding = 2 childSpacerSize = 1 { Up, Down }, Editor width = 60 } }, ProductInformation width = advancedWidth margin = [0 advancedMargin 0 0] arrange = horizontal height = footerHeight{ Preferences, Help } }"
;

// Gives the editor size for a view number. The advanced and microtuning views share the wider
// size. Any other number gives an empty rectangle, and selectedViewChanged then returns without
// changing anything.
juce::Rectangle<int> Peer::getViewSize (int view)
{
    switch (view)
    {
        case simpleView: return { 393, 127 };
        case normalView: return { 393, 453 };
        case advancedView:
        case microtuningView: return { 474, 453 };
        default: return {};
    }
}

// Builds the learn-key result text. For example, root 2 and scale 0 give pitchClassNames[2], then
// a space, then scaleNames[0]. A root outside 0..11 or a scale index outside the names list gives
// "-", and keyDetectionStateChanged reads that as "no key" and leaves out the apply button.
juce::String Peer::describeKey (int root, int scale, const juce::StringArray& scaleNames)
{
    if (root < 0 || root > 11 || scale < 0 || scale >= scaleNames.size())
        return "-";
    return pitchClassNames[(size_t) root] + " " + scaleNames[scale];
}

//==============================================================================
Peer::Peer (MelvanePlugin& p)
    : pitchMatrix (p.mappingManager, p.chromaSnapshot, p.pluginState.selectedView, p.pluginState.microtunings),
      microtuningEditor (p.mappingManager, p.pluginState, p.settings),
      processor (p)
{
    // The product's texts, handed to the help command.
    ProductInformation information { productName, versionText, websiteAddress,
                                     "C:/ProgramData/vantrel/Melvane/Melvane Manual.pdf", manualAddress };

    // The layout root is owned by the factory and found by name again in resized. It is the
    // component that every section of rootSection lays out within.
    componentFactory.add ("layoutRoot", new juce::Component());
    auto* layoutRoot = componentFactory.get<juce::Component> ("layoutRoot");
    if (layoutRoot != nullptr)
        addAndMakeVisible (layoutRoot, -1);

    // Every path lookup in this class goes through rootSection, so it must exist before any create
    // step places a component.
    rootSection = std::make_unique<Section> ("Root", layoutRoot);

    // These are the names layoutMarkup refers to. rotarySize holds a width and a height, and the
    // Microtuning column's width expression adds advancedWidth and advancedMargin, here 70 and 11.
    MarkupConstants constants {
        { "headerHeight", "23" },  { "footerHeight", "23" },  { "labelHeight", "24" },
        { "advancedWidth", "70" }, { "advancedMargin", "11" }, { "rotarySize", "[48 51]" },
        { "spacerSize", "7" },
    };

    // Main holds the markup's three top sections, Header, Content and Footer, stacked vertically
    // inside 10 px of padding.
    auto* main = rootSection->addSection ("Main");
    main->setPadding (10);
    main->setVerticalArrangement (7);
    main->applyMarkup (layoutMarkup, constants);

    // The root-combo cell keeps its width whatever its step buttons ask for.
    if (auto* rootCell = rootSection->getSection ("*/InputScale/Root"))
        rootCell->setSizeFromContent (false, Section::width);

    // The "In" and "Out" labels ask for room for the wider of the two texts,
    // so both scale groups show their label and stay aligned above each
    // other (otherwise the free header and footer space all goes to the
    // spacers and the labels get none).
    const auto labelFont = compat::makeFont ("Roboto", "Regular", 15.0f);
    // For example, if "Out" measures 22.3 px and "In" is narrower, std::ceil gives 23 and the
    // extra 2 px make labelWidth 25. Both labels get this same minimum width.
    const int labelWidth = (int) std::ceil (juce::jmax (labelFont.getStringWidthFloat ("In"),
                                                        labelFont.getStringWidthFloat ("Out"))) + 2;
    for (auto* path : { "*/InputScale/Label", "*/OutputScale/Label" })
        if (auto* label = rootSection->getSection (path))
            label->setMinWidth (labelWidth);

    // The create steps only register and place components. attachProviders looks them up by name
    // and dereferences the results, so it must run after all four. The learn-key components are
    // registered here but not placed: keyDetectionStateChanged places them later.
    createHeader();
    createLearnKeyComponents();
    createFooter();
    createContent();
    attachProviders();

    // Both commands are added to the target before registerAllCommandsForTarget reads it. The
    // footer buttons created in createContent are then tied to the commands by ID.
    commandTarget.addCommand (std::make_unique<ShowPreferencePanelCommand> (processor.pluginState));
    commandTarget.addCommand (std::make_unique<ShowInfoPanelCommand> (information));
    commandManager.registerAllCommandsForTarget (&commandTarget);
    commandManager.setFirstCommandTarget (&commandTarget);

    if (auto* b = componentFactory.get<juce::Button> ("PreferencesButton"))
        b->setCommandToTrigger (&commandManager, ShowPreferencePanelCommand::commandID, false);
    if (auto* b = componentFactory.get<juce::Button> ("HelpButton"))
        b->setCommandToTrigger (&commandManager, ShowInfoPanelCommand::commandID, false);

    // The warning page starts hidden. sampleRateChanged shows it, and since it is added last at
    // the front of the child order, it covers the layout root when shown.
    addChildComponent (sampleRateWarningPage, -1);
}

Peer::~Peer()
{
    // Providers first, last attached first: none may outlive the components
    // and bindings it watches, and no callback may run on a half-destroyed view.
    providers.clear (true);

    // pitchMatrix and the warning page are members, not factory components, so they are detached
    // from this view before the members themselves are destroyed.
    removeChildComponent (&pitchMatrix);
    removeChildComponent (&sampleRateWarningPage);

    // The footer buttons listen to the command manager, which goes before them.
    for (auto* name : { "PreferencesButton", "HelpButton" })
        if (auto* b = componentFactory.get<juce::Button> (name))
            b->setCommandToTrigger (nullptr, 0, false);

    // The members go in reverse order: the page, the commands, the layout
    // tree, the microtuning editor, the pitch matrix, then the registered
    // components and the (empty) provider array.
    commandManager.setFirstCommandTarget (nullptr);
    // The section tree refers to components the factory owns. It is dropped while those components
    // still exist, and only then does the factory destroy them.
    rootSection.reset();
    componentFactory.destroyComponents();
}

// The view is filled with one colour. Any area that no component covers shows this colour.
void Peer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

// The layout root always fills the whole view, so every section is laid out within the current
// view size.
void Peer::resized()
{
    if (auto* layoutRoot = componentFactory.get<juce::Component> ("layoutRoot"))
        layoutRoot->setBounds (0, 0, getWidth(), getHeight());

    // A shown warning keeps covering the whole view, whatever its size.
    if (sampleRateWarningPage.isVisible())
        sampleRateWarningPage.setBounds (getLocalBounds());
}

//==============================================================================
void Peer::placeComponent (const juce::String& path, juce::Component* component)
{
    // A placement made before rootSection exists does nothing. A path that matches no section is
    // ignored.
    if (rootSection == nullptr)
        return;
    if (auto* section = rootSection->findSection (path))
        section->setComponent (component);
}

// The factory takes the component under the given name before it goes into its cell, so the
// destructor's destroyComponents also frees components placed this way.
void Peer::addAndPlace (const juce::String& path, const juce::String& name, juce::Component* component)
{
    componentFactory.add (name, component);
    placeComponent (path, component);
}

// Places a component that was registered earlier. selectedViewChanged and keyDetectionStateChanged
// use this to move the same components from cell to cell.
void Peer::placeRegistered (const juce::String& path, const juce::String& name)
{
    placeComponent (path, componentFactory.get<juce::Component> (name));
}

// This uses rootSection without a null check, so it may only be called once the constructor has
// built the tree. A path that matches no section is ignored.
void Peer::setSectionVisibility (const juce::String& path, Visibility visibility)
{
    if (auto* section = rootSection->getSection (path))
        section->setVisibility (visibility);
}

void Peer::setSectionInset (const juce::String& path, juce::BorderSize<int> inset)
{
    if (auto* section = rootSection->getSection (path))
        section->setComponentInset (inset);
}

//==============================================================================
void Peer::createHeader()
{
    // The three view buttons are registered in one loop and set up in a second. Radio group 1
    // makes them mutually exclusive, and clicking toggles their state. ViewSelectorStyle is then
    // given all three together.
    auto& f = componentFactory;
    juce::TextButton* viewButtons[3] {};
    const char* names[3] { "SimpleViewButton", "NormalViewButton", "AdvancedViewButton" };
    const char* paths[3] { "*/ViewSelector/Simple", "*/ViewSelector/Normal", "*/ViewSelector/Advanced" };
    for (int i = 0; i < 3; ++i)
    {
        viewButtons[i] = new juce::TextButton();
        f.add (names[i], viewButtons[i]);
    }
    for (int i = 0; i < 3; ++i)
    {
        viewButtons[i]->setRadioGroupId (1);
        viewButtons[i]->setClickingTogglesState (true);
        placeComponent (paths[i], viewButtons[i]);
    }
    ViewSelectorStyle::apply (*viewButtons[0], *viewButtons[1], *viewButtons[2]);

    placeComponent ("*/InputScale/Label",
                    f.createLabel ("InputScaleLabel", "In", juce::Justification::right, 15.0f, juce::Colour (greyText),
                                   false, {}));
    // The root combo is drawn connected on its right side, which joins it to the up/down buttons
    // placed beside it in the same Root cell.
    placeComponent ("*/InputScale/Root",
                    f.createComboBox ("InputScaleRootComboBox", DrawHelpers::connectedRight, { 1, 9, 1, 0 }, 15.0f,
                                      juce::Colour (accentText)));
    // The step buttons go into the UpDown subsection of the Root cell through the wildcard path.
    // Their style is applied once both exist.
    auto* up = new juce::TextButton();
    auto* down = new juce::TextButton();
    addAndPlace ("*/InputScale/Root/*/Up", "InputScaleRootUpButton", up);
    addAndPlace ("*/InputScale/Root/*/Down", "InputScaleRootDownButton", down);
    placeComponent ("*/InputScale/Scale",
                    f.createComboBox ("InputScaleComboBox", DrawHelpers::connectedLeft, { 0, 0, 0, 0 }, 14.0f,
                                      juce::Colour (accentText)));
    UpDownButtonsStyle::apply (*up, *down);
}

void Peer::createLearnKeyComponents()
{
    auto& f = componentFactory;

    // The start button is shown while key detection is idle (state 0). The provider in
    // attachProviders ties it to state 1.
    auto* start = new juce::TextButton();
    f.add ("KeyDetectionStartButton", start);
    ComponentFactory::styleTextButton (*start);
    start->setButtonText ("Learn key");

    // One image strip gives both images. The animation uses createSubSequence (size − 2), and the
    // result image uses the strip's last frame, with one pass of the animation lasting
    // learnKeyPeriodMs.
    auto strip = loadLearnKeyAnimation();
    auto* animation = new AnimatedImageComponent (strip->createSubSequence (strip->size() - 2), learnKeyPeriodMs);
    animation->setImagePlacement (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit));
    f.add ("KeyDetectionAnimation", animation);

    auto* result = new juce::ImageComponent (juce::String());
    result->setImage (strip->getImage (strip->size() - 1), juce::RectanglePlacement::stretchToFit);
    f.add ("KeyDetectionResult", result);

    // The result label is registered with empty text. keyDetectionStateChanged places it over the
    // result image and writes describeKey's text into it.
    f.createLabel ("KeyDetectionResultLabel", {}, juce::Justification::centred, 14.0f, juce::Colour (accentText),
                   false, {});

    // Cancel and discard share one image but are separate components. Cancel appears while
    // detection runs (state 1) and discard next to a result (state 2). Both set state 0 through
    // their providers.
    const auto centred = (int) juce::RectanglePlacement::centred;
    f.add ("KeyDetectionCancelButton", new SimpleImageButton (EditorArtwork::loadCancelImage(), centred, {}));
    f.add ("KeyDetectionDiscardButton", new SimpleImageButton (EditorArtwork::loadCancelImage(), centred, {}));
    f.add ("KeyDetectionApplyButton", new SimpleImageButton (EditorArtwork::loadApplyImage(), centred, {}));
}

void Peer::createFooter()
{
    auto& f = componentFactory;
    const juce::Colour grey (greyText), accent (accentText);

    // Footer widgets are placed into the OutputScale and Transpose cells of the markup.
    placeComponent ("*/OutputScale/Label",
                    f.createLabel ("OutputScaleLabel", "Out", juce::Justification::right, 15.0f, grey, false, {}));
    // The output root is a bordered label, not a combo box. Its text comes from outputScaleRoot
    // through a LabelProvider with a PitchClassNameConverter in attachProviders, so it is shown
    // but not chosen here.
    placeComponent ("*/OutputScale/Root", f.createRoundedBorder ("OutputScaleRootBorder", false, DrawHelpers::connectedRight));
    placeComponent ("*/OutputScale/Root/Label",
                    f.createLabel ("OutputScaleRootLabel", {}, juce::Justification::centred, 15.0f, grey, false, {}));
    placeComponent ("*/OutputScale/Scale",
                    f.createComboBox ("OutputScaleComboBox", DrawHelpers::connectedLeft, { 0, 0, 0, 0 }, 14.0f, accent));

    // Unlike the rotary sliders, this linear slider is built by hand so that it can have its own
    // bar-drawing style with a 2 px thumb.
    auto* pitchCorrect = new juce::Slider ("PitchCorrectSlider");
    f.add ("PitchCorrectSlider", pitchCorrect);
    pitchCorrect->setSliderStyle (juce::Slider::LinearHorizontal);
    pitchCorrect->setColour (juce::Slider::textBoxTextColourId, grey);
    pitchCorrect->setColour (juce::Slider::trackColourId, accent);
    pitchCorrect->setColour (juce::Slider::thumbColourId, juce::Colours::white);
    LinearSliderLookAndFeel::Style style ("Pitch Correct", false, 0.0f, {}, {});
    style.drawBar = true;
    style.thumbWidth = 2;
    setOwnedLookAndFeel (*pitchCorrect,
                         std::make_unique<LinearSliderLookAndFeel> (ComponentFactory::createEditorDrawHelpers(), style));
    // A double-click, or a single click with Alt held, sets the slider back to 0. The range is 0
    // to 100 with interval 0, so any value in that range is allowed.
    pitchCorrect->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    pitchCorrect->setRange (0.0, 100.0, 0.0);
    placeComponent ("*/PitchCorrect", pitchCorrect);

    placeComponent ("*/Transpose/Label",
                    f.createLabel ("TransposeLabel", "Trans", juce::Justification::right, 15.0f, grey, false, {}));
    // The rounded border frames the whole Value cell, that is, the step buttons and the editor
    // together.
    placeComponent ("*/Transpose/Value", f.createRoundedBorder ("TransposeValue", true, 0));
    auto* up = new juce::TextButton();
    auto* down = new juce::TextButton();
    addAndPlace ("*/Transpose/*/Up", "TransposeUpButton", up);
    addAndPlace ("*/Transpose/*/Down", "TransposeDownButton", down);
    // The transpose editor is an editable label that starts at 0.0. The user's text is turned into
    // a transpose value by the TransposeConverter attached in attachProviders.
    placeComponent ("*/Transpose/*/Editor",
                    f.createLabel ("TransposeEditor", {}, juce::Justification::centred, 14.0f, accent, true,
                                   juce::var (0.0)));
    UpDownButtonsStyle::apply (*up, *down);
}

void Peer::createContent()
{
    auto& f = componentFactory;
    const juce::Colour grey (greyText);

    f.createRoundedBorder ("ContentBorder", false, 0);
    auto* logoSimple = new juce::ImageComponent (juce::String());
    f.add ("LogoSimpleView", logoSimple);
    logoSimple->setImage (EditorArtwork::loadProductLogo());

    auto* logo = new juce::ImageComponent (juce::String());
    addAndPlace ("*/Logo", "Logo", logo);
    // The negative top and bottom insets, 2 and 3, let the header logo reach past its cell's
    // height.
    setSectionInset ("*/Logo", { -2, 0, -3, 0 });
    logo->setImage (EditorArtwork::loadProductLogo());

    // The two background cells frame the advanced rotaries. Group1 is drawn connected at its
    // bottom edge and Group2 at its top edge, so together they look like one block.
    placeComponent ("*/Content/Advanced/Group1",
                    f.createRoundedBackground ("AdvancedContentGroup1Background", juce::Colour (groupBackground),
                                               DrawHelpers::connectedBottom));
    const auto centred = juce::Justification::centred;
    placeComponent ("*/Sensitivity/Label", f.createLabel ("SensitivityLabel", "Sensitivity", centred, 14.0f, grey, false, {}));
    placeComponent ("*/Sensitivity/Slider", f.createRotarySlider ("SensitivitySlider", "%", 0.0, 100.0, 50.0));
    placeComponent ("*/Transients/Label", f.createLabel ("TransientsLabel", "Transients", centred, 14.0f, grey, false, {}));
    placeComponent ("*/Transients/Slider", f.createRotarySlider ("TransientsSlider", "%", 0.0, 150.0, 100.0));
    placeComponent ("*/Smoothing/Label", f.createLabel ("SmoothingLabel", "Smoothing", centred, 14.0f, grey, false, {}));
    placeComponent ("*/Smoothing/Slider", f.createRotarySlider ("SmoothingSlider", "ms", 0.0, 300.0, 46.0));
    placeComponent ("*/Content/Advanced/Group2",
                    f.createRoundedBackground ("AdvancedContentGroup2Background", juce::Colour (groupBackground),
                                               DrawHelpers::connectedTop));
    placeComponent ("*/DryWet/Label", f.createLabel ("DryWetLabel", "Dry/Wet", centred, 14.0f, grey, false, {}));
    placeComponent ("*/DryWet/Slider", f.createRotarySlider ("DryWetSlider", "%", 0.0, 100.0, 100.0));

    auto* preferences = new juce::TextButton();
    auto* help = new juce::TextButton();
    addAndPlace ("*/Preferences", "PreferencesButton", preferences);
    addAndPlace ("*/Help", "HelpButton", help);
    preferences->setConnectedEdges (DrawHelpers::connectedRight);
    help->setConnectedEdges (DrawHelpers::connectedLeft);
    // Each footer button gets its own look-and-feel instance, created from fresh draw helpers.
    for (auto* b : { preferences, help })
        setOwnedLookAndFeel (*b, std::make_unique<ProductInformationLookAndFeel> (ComponentFactory::createEditorDrawHelpers()));
}

//==============================================================================
void Peer::attachProviders()
{
    using namespace vantrel::DataBinding;
    // Each provider is handed the providers array as owner, and the destructor clears that array
    // first. The button and slider lambdas dereference factory lookups directly, so every name
    // used below must have been registered by the create steps.
    auto& state = processor.pluginState;
    auto& f = componentFactory;
    auto* owner = &providers;

    const auto button = [&f] (const char* name) -> juce::Button& { return *f.get<juce::Button> (name); };
    const auto slider = [&f] (const char* name) -> juce::Slider& { return *f.get<juce::Slider> (name); };

    // The advanced button is the only one given both advancedView and microtuningView, the two
    // views that share one size in getViewSize.
    state.selectedView.addProvider (new GenericProvider<int> ("Peer::selectedViewChanged", this, &Peer::selectedViewChanged),
                                    owner, true);
    state.selectedView.addProvider (new ButtonProvider (button ("SimpleViewButton"), simpleView), owner, true);
    state.selectedView.addProvider (new ButtonProvider (button ("NormalViewButton"), normalView), owner, true);
    state.selectedView.addProvider (new ButtonProvider (button ("AdvancedViewButton"), advancedView, advancedView,
                                                        { advancedView, microtuningView }),
                                    owner, true);

    state.sensitivity.addProvider (new SliderProvider (slider ("SensitivitySlider")), owner, true);
    state.transients.addProvider (new SliderProvider (slider ("TransientsSlider")), owner, true);
    state.smoothing.addProvider (new SliderProvider (slider ("SmoothingSlider")), owner, true);
    state.dryWet.addProvider (new SliderProvider (slider ("DryWetSlider")), owner, true);
    state.pitchCorrect.addProvider (new SliderProvider (slider ("PitchCorrectSlider")), owner, true);

    auto* transposeLabel = new LabelProvider<float> (*f.get<juce::Label> ("TransposeEditor"));
    transposeLabel->setValueConverter (new TransposeConverter());
    state.transpose.addProvider (transposeLabel, owner, true);
    // Index 0 marks the step-up button and index 1 the step-down button. The same pattern is used
    // for the input root below.
    state.transpose.addProvider (new IncrementDecrementButtonProvider<float> (button ("TransposeUpButton"), 0), owner, true);
    state.transpose.addProvider (new IncrementDecrementButtonProvider<float> (button ("TransposeDownButton"), 1), owner, true);

    // Start sets state 1, cancel and discard set 0, and apply sets 3. State 2, a ready result, is
    // not set by any button here. keyDetectionStateChanged has cases only for 0, 1 and 2, so in
    // state 3 the cell stays empty.
    state.keyDetectionState.addProvider (new ButtonProvider (button ("KeyDetectionStartButton"), 1), owner, true);
    state.keyDetectionState.addProvider (new ButtonProvider (button ("KeyDetectionCancelButton"), 0), owner, true);
    state.keyDetectionState.addProvider (new ButtonProvider (button ("KeyDetectionApplyButton"), 3), owner, true);
    state.keyDetectionState.addProvider (new ButtonProvider (button ("KeyDetectionDiscardButton"), 0), owner, true);
    state.keyDetectionState.addProvider (
        new GenericProvider<int> ("Peer::keyDetectionStateChanged", this, &Peer::keyDetectionStateChanged), owner, true);

    auto* rootBox = f.get<juce::ComboBox> ("InputScaleRootComboBox");
    // Item IDs are index + 1 because a combo box uses ID 0 for "nothing selected". Roots 0..11
    // become IDs 1..12.
    for (int i = 0; i < 12; ++i)
        rootBox->addItem (pitchClassNames[(size_t) i], i + 1);
    state.inputScaleRoot.addProvider (new ComboBoxProvider (*rootBox), owner, true);
    state.inputScaleRoot.addProvider (new IncrementDecrementButtonProvider<int> (button ("InputScaleRootUpButton"), 0), owner, true);
    state.inputScaleRoot.addProvider (new IncrementDecrementButtonProvider<int> (button ("InputScaleRootDownButton"), 1), owner, true);
    // The same root value also drives the pitch matrix, so a change made in the combo, on the step
    // buttons or in the matrix shows in all three.
    state.inputScaleRoot.addProvider (new PitchMatrixRootProvider (pitchMatrix, PitchMatrixRootProvider::inputRoot), owner, true);

    auto* outputRootLabel = new LabelProvider<int> (*f.get<juce::Label> ("OutputScaleRootLabel"));
    outputRootLabel->setValueConverter (new PitchClassNameConverter());
    state.outputScaleRoot.addProvider (outputRootLabel, owner, true);
    state.outputScaleRoot.addProvider (new PitchMatrixRootProvider (pitchMatrix, PitchMatrixRootProvider::outputRoot), owner, true);

    auto* inputScaleBox = f.get<juce::ComboBox> ("InputScaleComboBox");
    auto* outputScaleBox = f.get<juce::ComboBox> ("OutputScaleComboBox");
    // Both scale boxes list the same names in the same order, with IDs equal to the scaleList
    // index plus 1.
    for (int i = 0; i < processor.scaleList.size(); ++i)
    {
        inputScaleBox->addItem (processor.scaleList.getName (i), i + 1);
        outputScaleBox->addItem (processor.scaleList.getName (i), i + 1);
    }
    state.inputScale.addProvider (new ComboBoxProvider (*inputScaleBox), owner, true);
    state.outputScale.addProvider (new ComboBoxProvider (*outputScaleBox), owner, true);

    state.sampleRateWarningState.addProvider (
        new GenericProvider<bool> ("Peer::sampleRateChanged", this, &Peer::sampleRateChanged), owner, true);
}

//==============================================================================
void Peer::selectedViewChanged (const vantrel::DataBinding::ValueChangedEvent<int>&)
{
    if (rootSection == nullptr)
        return;

    // The view is read from the state, not from the event. A number that getViewSize does not know
    // leaves the layout unchanged.
    const int view = processor.pluginState.selectedView.getValue();
    const auto size = getViewSize (view);
    if (size.isEmpty())
        return;

    // In the microtuning view, ContentBorder moves out to the whole Content cell so that it frames
    // both the pitch matrix and the microtuning editor. MainContent is cleared first so the border
    // is never placed in two cells at once.
    const char* const inner = "*/Content/MainContent/Component";
    if (view == microtuningView)
    {
        placeComponent ("*/Content/MainContent", nullptr);
        placeRegistered ("*/Content", "ContentBorder");
        placeComponent (inner, &pitchMatrix);
        placeComponent ("*/Content/Microtuning", &microtuningEditor);
        setSectionInset (inner, juce::BorderSize<int> (4));
        setSectionVisibility ("*/Logo", Visibility::visible);
        setSectionVisibility ("*/ProductInformation", Visibility::visible);
        setSectionVisibility ("*/Content/Advanced", Visibility::collapsed);
        setSectionVisibility ("*/Content/Microtuning", Visibility::visible);
    }
    else
    {
        // In the other views the border moves back into MainContent and the whole Content cell is
        // cleared. The simple view puts the logo in the inner cell with a 10 px inset. Normal and
        // advanced views show the pitch matrix with a 4 px inset.
        placeComponent ("*/Content", nullptr);
        placeRegistered ("*/Content/MainContent", "ContentBorder");
        if (view == simpleView)
            placeRegistered (inner, "LogoSimpleView");
        else
            placeComponent (inner, &pitchMatrix);
        setSectionInset (inner, juce::BorderSize<int> (view == simpleView ? 10 : 4));
        const auto advanced = view == advancedView ? Visibility::visible : Visibility::collapsed;
        setSectionVisibility ("*/Logo", advanced);
        setSectionVisibility ("*/ProductInformation", advanced);
        setSectionVisibility ("*/Content/Advanced", advanced);
        setSectionVisibility ("*/Content/Microtuning", Visibility::collapsed);
    }

    // The editor takes the view's size in place. Only the two wide views then ask the section tree
    // for an explicit update.
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());
    if (view == advancedView || view == microtuningView)
        rootSection->update();
}

// The learn-key cell is rebuilt from scratch on each change: its subsections and component are
// removed before the current state's layout is built.
void Peer::keyDetectionStateChanged (const vantrel::DataBinding::ValueChangedEvent<int>&)
{
    if (rootSection == nullptr || rootSection->findSection ("*/LearnKey") == nullptr)
        return;
    auto* area = rootSection->findSection ("*/LearnKey/Component");
    if (area == nullptr)
        return;

    auto& state = processor.pluginState;
    const int keyState = state.keyDetectionState.getValue();
    area->removeAllSections();
    area->setComponent (nullptr);

    // The inset arguments follow BorderSize's order: top, left, bottom, right. Negative values
    // make a component larger than its cell.
    const auto inset = [area] (const char* path, int top, int left, int bottom, int right)
    {
        if (auto* s = area->getSection (path))
            s->setComponentInset (juce::BorderSize<int> (top, left, bottom, right));
    };

    switch (keyState)
    {
        case 0:
            placeRegistered ("*/LearnKey/Component", "KeyDetectionStartButton");
            break;

        // While detection runs, the animation sits beside a 23 px cancel button. The animation's
        // −25 right inset lets it extend under the space next to it.
        case 1:
            area->setHorizontalArrangement();
            area->applyMarkup ("Animation, Cancel size=23", MarkupConstants {});
            inset ("Cancel", -3, -5, -7, -5);
            inset ("Animation", 0, 0, 0, -25);
            placeRegistered ("*/LearnKey/Component/Animation", "KeyDetectionAnimation");
            placeRegistered ("*/LearnKey/Component/Cancel", "KeyDetectionCancelButton");
            break;

        // Scale names are gathered from scaleList on every call, so describeKey checks the scale
        // index against the current list.
        case 2:
        {
            juce::StringArray scaleNames;
            for (int i = 0; i < processor.scaleList.size(); ++i)
                scaleNames.add (processor.scaleList.getName (i));
            const auto text = describeKey (state.keyDetectionResultRoot.getValue(),
                                           state.keyDetectionResultScale.getValue(), scaleNames);

            area->setHorizontalArrangement();
            area->applyMarkup ("Apply size=23, Result { Label }, Discard size=23", MarkupConstants {});
            inset ("Discard", -3, -5, -7, -5);
            inset ("Result", 0, -23, 0, -25);
            inset ("Result/Label", 0, -10, 0, 10);
            inset ("Apply", -3, -25, -7, 15);
            // Without a key there is nothing to apply: only discarding is offered.
            if (text != "-")
                placeRegistered ("*/LearnKey/Component/Apply", "KeyDetectionApplyButton");
            placeRegistered ("*/LearnKey/Component/Result", "KeyDetectionResult");
            placeRegistered ("*/LearnKey/Component/Result/Label", "KeyDetectionResultLabel");
            placeRegistered ("*/LearnKey/Component/Discard", "KeyDetectionDiscardButton");
            if (auto* label = componentFactory.get<juce::Label> ("KeyDetectionResultLabel"))
                label->setText (text, juce::dontSendNotification);
            break;
        }

        // Any other state, including 3 set by the apply button, leaves the learn-key cell empty
        // after the clearing above.
        default:
            break;
    }
}

// The page is placed at the origin with the view's current size. resized keeps it covering the
// view while it stays visible.
void Peer::sampleRateChanged (const vantrel::DataBinding::ValueChangedEvent<bool>&)
{
    const bool tooLow = processor.pluginState.sampleRateWarningState.getValue();
    sampleRateWarningPage.setTopLeftPosition (0, 0);
    sampleRateWarningPage.setVisibleWithSize (tooLow, getWidth(), getHeight());
}
