// The plug-in's factory: every host-facing client creates its processor here.
#include "model/plugin/MelvanePlugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MelvanePlugin();
}
