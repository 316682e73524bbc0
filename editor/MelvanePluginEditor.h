// The content of the host's plug-in window: the main view and nothing else.
// The editor always takes the main view's size, so a view switch resizes the
// host's window; a resize from the host stretches the main view.
//
// Threads: message thread only. The editor keeps no timer, listener or
// thread of its own; its main view holds every attachment to the processor.
// A processor that goes while its editor is still open (a host may unload
// the plug-in without closing the window first) calls processorGoing, which
// tears the main view down at once; the editor is then an empty black
// window until the host deletes it.
#pragma once

#include "editor/Peer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class MelvanePlugin;

class MelvanePluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit MelvanePluginEditor (MelvanePlugin& processor);
    ~MelvanePluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // Detaches everything the editor attached to the processor (called by
    // the processor's destructor while the editor still exists).
    void processorGoing();

    // The main view; null once the processor has gone.
    Peer* getPeer() noexcept { return peer ? &*peer : nullptr; }

private:
    std::optional<Peer> peer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MelvanePluginEditor)
};
