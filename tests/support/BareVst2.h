// The VST2 side of the test hosts built on no framework (BareEditorHost,
// SymbolClashHost): the plug-in's structure and the interface's standard
// numbers (not those of the system's VST2 header, which gives the numbers it
// does not know placeholders), and a plug-in made through a module's entry
// point.
#pragma once

#include "BareHostCommon.h"

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace barehost
{
struct AEffect;
using Dispatcher = intptr_t (*) (AEffect*, int32_t, int32_t, intptr_t, void*, float);
using HostCallback = intptr_t (*) (AEffect*, int32_t, int32_t, intptr_t, void*, float);

struct AEffect
{
    int32_t magic;
    Dispatcher dispatcher;
    void* process;
    void* setParameter;
    void* getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t reserved1, reserved2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID, version;
    void (*processReplacing) (AEffect*, float**, float**, int32_t);
    void* processDoubleReplacing;
    char future[56];
};

struct ERect
{
    int16_t top, left, bottom, right;
};

enum : int32_t
{
    effOpen = 0, effClose = 1, effGetParamDisplay = 7, effGetParamName = 8, effSetSampleRate = 10,
    effSetBlockSize = 11, effMainsChanged = 12, effEditGetRect = 13, effEditOpen = 14, effEditClose = 15,
    effEditIdle = 19, effStartProcess = 71, effStopProcess = 72
};
enum : int32_t
{
    audioMasterVersion = 1, audioMasterSizeWindow = 15, audioMasterGetSampleRate = 16, audioMasterGetBlockSize = 17
};
constexpr int32_t effFlagsHasEditor = 1;
constexpr int32_t vstMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// What the module's entry point <entryName> makes for a host with
// <callback> (nullptr if it makes nothing); exit code 3 when the module has
// no such entry point.
inline AEffect* makeVst2Plugin (void* module, const char* entryName, HostCallback callback)
{
    auto* entry = reinterpret_cast<AEffect* (*) (HostCallback)> (dlsym (module, entryName));
    if (entry == nullptr)
        fail (3, std::string ("the module has no ") + entryName);
    return entry (callback);
}
} // namespace barehost
