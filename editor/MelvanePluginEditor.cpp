#include "editor/MelvanePluginEditor.h"

#include "model/plugin/MelvanePlugin.h"

MelvanePluginEditor::MelvanePluginEditor (MelvanePlugin& processor) : juce::AudioProcessorEditor (processor)
{
    // The plug-in's look, the framework's default from the first editor on,
    // before any of the editor's components asks for it.
    vantrel::RobotoTypefaceLookAndFeel::installAsDefault (processor.getSharedLookAndFeel());
    peer.emplace (processor);
    addAndMakeVisible (&*peer, -1);
    setSize (peer->getWidth(), peer->getHeight());
}

MelvanePluginEditor::~MelvanePluginEditor()
{
    peer.reset();
}

void MelvanePluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000u));
}

void MelvanePluginEditor::resized()
{
    if (peer)
        peer->setSize (getWidth(), getHeight());
}

void MelvanePluginEditor::childBoundsChanged (juce::Component* child)
{
    if (peer && child == &*peer)
        setSize (peer->getWidth(), peer->getHeight());
}

void MelvanePluginEditor::processorGoing()
{
    peer.reset();
}
