// VST2 interface for the framework's VST2 client and host, on top of the
// system's interface headers.
//
// Those headers declare the speaker list of an arrangement as a flexible
// array, while the framework (and every host) sizes an arrangement as if it
// had room for eight speakers: with the flexible array a stereo arrangement
// is written past the end of its allocation. The arrangement is declared
// here with its room for eight speakers.
#pragma once

#define FST2VST 1
#define VstSpeakerArrangement MelvaneUnsizedSpeakerArrangement
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};
