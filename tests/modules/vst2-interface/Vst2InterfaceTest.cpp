// The VST2 interface the modules, the framework's client and host and the
// test host are built on (modules/vst2-interface): every opcode and
// constant they use has the interface's standard number, written out here.
// The system's header below it numbers what it does not know 100000 plus
// its line (a flag 0), which a host never sends or understands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vst2
{
#include "modules/vst2-interface/pluginterfaces/vst2.x/aeffect.h"
#include "modules/vst2-interface/pluginterfaces/vst2.x/aeffectx.h"
} // namespace Vst2

namespace
{
// One row of the check: what the header says a name stands for, next to the number the interface
// gives it, with the name kept for the failure message.
struct Number
{
    // The identifier as written in the list, stringized by the macro, so a failing row names
    // itself (for example "effEditIdle") instead of showing only two numbers.
    const char* name;
    // The header's value, cast to long long so that enumerators, flag constants and negative
    // arrangements such as -2 all compare against a plain integer without narrowing or losing
    // their sign.
    long long value;
    // The number written out here; flags are given as shifts, so 1 << 12 stands for 4096 and 1 <<
    // 0 for 1.
    long long standard;
};

// Builds one row: #name keeps the spelling, and Vst2::name looks the same identifier up inside the
// namespace that wraps the two headers. A name that is not declared there stops the build rather
// than failing the test, so every listed name must be an enumerator or constant of those headers.
// The macro is undefined right after the lists, so it reaches nothing beyond them.
#define MELVANE_NUMBER(name, standard) Number { #name, (long long) Vst2::name, standard }

// Opcodes the host passes to the plug-in's dispatcher. The numbers skipped here (9, 18, 28, 30 and
// others) are simply not checked; the rows run in ascending order only for reading, since the test
// checks each row on its own.
const std::vector<Number> pluginOpcodes {
    MELVANE_NUMBER (effOpen, 0), MELVANE_NUMBER (effClose, 1), MELVANE_NUMBER (effSetProgram, 2),
    MELVANE_NUMBER (effGetProgram, 3), MELVANE_NUMBER (effSetProgramName, 4), MELVANE_NUMBER (effGetProgramName, 5),
    MELVANE_NUMBER (effGetParamLabel, 6), MELVANE_NUMBER (effGetParamDisplay, 7), MELVANE_NUMBER (effGetParamName, 8),
    MELVANE_NUMBER (effSetSampleRate, 10), MELVANE_NUMBER (effSetBlockSize, 11), MELVANE_NUMBER (effMainsChanged, 12),
    MELVANE_NUMBER (effEditGetRect, 13), MELVANE_NUMBER (effEditOpen, 14), MELVANE_NUMBER (effEditClose, 15),
    MELVANE_NUMBER (effEditDraw, 16), MELVANE_NUMBER (effEditMouse, 17), MELVANE_NUMBER (effEditIdle, 19),
    MELVANE_NUMBER (effEditTop, 20), MELVANE_NUMBER (effEditSleep, 21), MELVANE_NUMBER (effIdentify, 22),
    MELVANE_NUMBER (effGetChunk, 23), MELVANE_NUMBER (effSetChunk, 24), MELVANE_NUMBER (effProcessEvents, 25),
    MELVANE_NUMBER (effCanBeAutomated, 26), MELVANE_NUMBER (effString2Parameter, 27),
    MELVANE_NUMBER (effGetProgramNameIndexed, 29), MELVANE_NUMBER (effConnectInput, 31),
    MELVANE_NUMBER (effConnectOutput, 32), MELVANE_NUMBER (effGetInputProperties, 33),
    MELVANE_NUMBER (effGetOutputProperties, 34), MELVANE_NUMBER (effGetPlugCategory, 35),
    MELVANE_NUMBER (effSetSpeakerArrangement, 42), MELVANE_NUMBER (effSetBypass, 44),
    MELVANE_NUMBER (effGetEffectName, 45), MELVANE_NUMBER (effGetVendorString, 47),
    MELVANE_NUMBER (effGetProductString, 48), MELVANE_NUMBER (effGetVendorVersion, 49),
    MELVANE_NUMBER (effVendorSpecific, 50), MELVANE_NUMBER (effCanDo, 51), MELVANE_NUMBER (effGetTailSize, 52),
    MELVANE_NUMBER (effIdle, 53), MELVANE_NUMBER (effKeysRequired, 57), MELVANE_NUMBER (effGetVstVersion, 58),
    MELVANE_NUMBER (effGetCurrentMidiProgram, 63), MELVANE_NUMBER (effBeginSetProgram, 67),
    MELVANE_NUMBER (effEndSetProgram, 68), MELVANE_NUMBER (effGetSpeakerArrangement, 69),
    MELVANE_NUMBER (effShellGetNextPlugin, 70), MELVANE_NUMBER (effStartProcess, 71),
    MELVANE_NUMBER (effStopProcess, 72), MELVANE_NUMBER (effSetTotalSampleToProcess, 73),
    MELVANE_NUMBER (effSetProcessPrecision, 77), MELVANE_NUMBER (effGetNumMidiInputChannels, 78),
    MELVANE_NUMBER (effGetNumMidiOutputChannels, 79),
};

// Opcodes the plug-in passes to the host's callback; 5 is the one number below 49 that has no row.
const std::vector<Number> hostOpcodes {
    MELVANE_NUMBER (audioMasterAutomate, 0), MELVANE_NUMBER (audioMasterVersion, 1),
    MELVANE_NUMBER (audioMasterCurrentId, 2), MELVANE_NUMBER (audioMasterIdle, 3),
    MELVANE_NUMBER (audioMasterPinConnected, 4), MELVANE_NUMBER (audioMasterWantMidi, 6),
    MELVANE_NUMBER (audioMasterGetTime, 7), MELVANE_NUMBER (audioMasterProcessEvents, 8),
    MELVANE_NUMBER (audioMasterSetTime, 9), MELVANE_NUMBER (audioMasterTempoAt, 10),
    MELVANE_NUMBER (audioMasterGetNumAutomatableParameters, 11),
    MELVANE_NUMBER (audioMasterGetParameterQuantization, 12), MELVANE_NUMBER (audioMasterIOChanged, 13),
    MELVANE_NUMBER (audioMasterNeedIdle, 14), MELVANE_NUMBER (audioMasterSizeWindow, 15),
    MELVANE_NUMBER (audioMasterGetSampleRate, 16), MELVANE_NUMBER (audioMasterGetBlockSize, 17),
    MELVANE_NUMBER (audioMasterGetInputLatency, 18), MELVANE_NUMBER (audioMasterGetOutputLatency, 19),
    MELVANE_NUMBER (audioMasterGetPreviousPlug, 20), MELVANE_NUMBER (audioMasterGetNextPlug, 21),
    MELVANE_NUMBER (audioMasterWillReplaceOrAccumulate, 22),
    MELVANE_NUMBER (audioMasterGetCurrentProcessLevel, 23), MELVANE_NUMBER (audioMasterGetAutomationState, 24),
    MELVANE_NUMBER (audioMasterOfflineStart, 25), MELVANE_NUMBER (audioMasterOfflineRead, 26),
    MELVANE_NUMBER (audioMasterOfflineWrite, 27), MELVANE_NUMBER (audioMasterOfflineGetCurrentPass, 28),
    MELVANE_NUMBER (audioMasterOfflineGetCurrentMetaPass, 29),
    MELVANE_NUMBER (audioMasterSetOutputSampleRate, 30),
    MELVANE_NUMBER (audioMasterGetOutputSpeakerArrangement, 31),
    MELVANE_NUMBER (audioMasterGetVendorString, 32), MELVANE_NUMBER (audioMasterGetProductString, 33),
    MELVANE_NUMBER (audioMasterGetVendorVersion, 34), MELVANE_NUMBER (audioMasterVendorSpecific, 35),
    MELVANE_NUMBER (audioMasterSetIcon, 36), MELVANE_NUMBER (audioMasterCanDo, 37),
    MELVANE_NUMBER (audioMasterGetLanguage, 38), MELVANE_NUMBER (audioMasterOpenWindow, 39),
    MELVANE_NUMBER (audioMasterCloseWindow, 40), MELVANE_NUMBER (audioMasterGetDirectory, 41),
    MELVANE_NUMBER (audioMasterUpdateDisplay, 42), MELVANE_NUMBER (audioMasterBeginEdit, 43),
    MELVANE_NUMBER (audioMasterEndEdit, 44), MELVANE_NUMBER (audioMasterOpenFileSelector, 45),
    MELVANE_NUMBER (audioMasterCloseFileSelector, 46), MELVANE_NUMBER (audioMasterEditFile, 47),
    MELVANE_NUMBER (audioMasterGetChunkFile, 48), MELVANE_NUMBER (audioMasterGetInputSpeakerArrangement, 49),
};

// Values that are not opcodes: arrangements, speakers, transport and validity flags, frame rates,
// pin flags, event types, categories, effect flags, precisions and string limits. The same number
// may appear under several names (kSpeakerArrMono and kSpeakerM are both 0), because no row is
// compared with another.
const std::vector<Number> constants {
    // Speaker arrangements and speakers.
    MELVANE_NUMBER (kSpeakerArrUserDefined, -2), MELVANE_NUMBER (kSpeakerArrEmpty, -1),
    MELVANE_NUMBER (kSpeakerArrMono, 0), MELVANE_NUMBER (kSpeakerArrStereo, 1),
    MELVANE_NUMBER (kSpeakerArrStereoSurround, 2), MELVANE_NUMBER (kSpeakerArrStereoCenter, 3),
    MELVANE_NUMBER (kSpeakerArrStereoSide, 4), MELVANE_NUMBER (kSpeakerArrStereoCLfe, 5),
    MELVANE_NUMBER (kSpeakerArr30Cine, 6), MELVANE_NUMBER (kSpeakerArr30Music, 7),
    MELVANE_NUMBER (kSpeakerArr31Cine, 8), MELVANE_NUMBER (kSpeakerArr31Music, 9),
    MELVANE_NUMBER (kSpeakerArr40Cine, 10), MELVANE_NUMBER (kSpeakerArr40Music, 11),
    MELVANE_NUMBER (kSpeakerArr41Cine, 12), MELVANE_NUMBER (kSpeakerArr41Music, 13),
    MELVANE_NUMBER (kSpeakerArr50, 14), MELVANE_NUMBER (kSpeakerArr51, 15),
    MELVANE_NUMBER (kSpeakerArr60Cine, 16), MELVANE_NUMBER (kSpeakerArr60Music, 17),
    MELVANE_NUMBER (kSpeakerArr61Cine, 18), MELVANE_NUMBER (kSpeakerArr61Music, 19),
    MELVANE_NUMBER (kSpeakerArr70Cine, 20), MELVANE_NUMBER (kSpeakerArr70Music, 21),
    MELVANE_NUMBER (kSpeakerArr71Cine, 22), MELVANE_NUMBER (kSpeakerArr71Music, 23),
    MELVANE_NUMBER (kSpeakerArr80Cine, 24), MELVANE_NUMBER (kSpeakerArr80Music, 25),
    MELVANE_NUMBER (kSpeakerArr81Cine, 26), MELVANE_NUMBER (kSpeakerArr81Music, 27),
    MELVANE_NUMBER (kSpeakerArr102, 28),
    MELVANE_NUMBER (kSpeakerM, 0), MELVANE_NUMBER (kSpeakerL, 1), MELVANE_NUMBER (kSpeakerR, 2),
    MELVANE_NUMBER (kSpeakerC, 3), MELVANE_NUMBER (kSpeakerLfe, 4), MELVANE_NUMBER (kSpeakerLs, 5),
    MELVANE_NUMBER (kSpeakerRs, 6), MELVANE_NUMBER (kSpeakerLc, 7), MELVANE_NUMBER (kSpeakerRc, 8),
    MELVANE_NUMBER (kSpeakerS, 9), MELVANE_NUMBER (kSpeakerSl, 10), MELVANE_NUMBER (kSpeakerSr, 11),
    MELVANE_NUMBER (kSpeakerTm, 12), MELVANE_NUMBER (kSpeakerTfl, 13), MELVANE_NUMBER (kSpeakerTfc, 14),
    MELVANE_NUMBER (kSpeakerTfr, 15), MELVANE_NUMBER (kSpeakerTrl, 16), MELVANE_NUMBER (kSpeakerTrc, 17),
    MELVANE_NUMBER (kSpeakerTrr, 18), MELVANE_NUMBER (kSpeakerLfe2, 19),
    // Time information.
    MELVANE_NUMBER (kVstTransportChanged, 1 << 0), MELVANE_NUMBER (kVstTransportPlaying, 1 << 1),
    MELVANE_NUMBER (kVstTransportCycleActive, 1 << 2), MELVANE_NUMBER (kVstTransportRecording, 1 << 3),
    MELVANE_NUMBER (kVstAutomationWriting, 1 << 6), MELVANE_NUMBER (kVstAutomationReading, 1 << 7),
    MELVANE_NUMBER (kVstNanosValid, 1 << 8), MELVANE_NUMBER (kVstPpqPosValid, 1 << 9),
    MELVANE_NUMBER (kVstTempoValid, 1 << 10), MELVANE_NUMBER (kVstBarsValid, 1 << 11),
    MELVANE_NUMBER (kVstCyclePosValid, 1 << 12), MELVANE_NUMBER (kVstTimeSigValid, 1 << 13),
    MELVANE_NUMBER (kVstSmpteValid, 1 << 14), MELVANE_NUMBER (kVstClockValid, 1 << 15),
    MELVANE_NUMBER (kVstSmpte24fps, 0), MELVANE_NUMBER (kVstSmpte25fps, 1), MELVANE_NUMBER (kVstSmpte2997fps, 2),
    MELVANE_NUMBER (kVstSmpte30fps, 3), MELVANE_NUMBER (kVstSmpte2997dfps, 4), MELVANE_NUMBER (kVstSmpte30dfps, 5),
    MELVANE_NUMBER (kVstSmpteFilm16mm, 6), MELVANE_NUMBER (kVstSmpteFilm35mm, 7),
    MELVANE_NUMBER (kVstSmpte239fps, 10), MELVANE_NUMBER (kVstSmpte249fps, 11),
    MELVANE_NUMBER (kVstSmpte599fps, 12), MELVANE_NUMBER (kVstSmpte60fps, 13),
    // Pins, events, categories, flags, precision, automation, limits.
    MELVANE_NUMBER (kVstPinIsActive, 1 << 0), MELVANE_NUMBER (kVstPinIsStereo, 1 << 1),
    MELVANE_NUMBER (kVstPinUseSpeaker, 1 << 2), MELVANE_NUMBER (kVstMidiType, 1), MELVANE_NUMBER (kVstSysExType, 6),
    MELVANE_NUMBER (kPlugCategUnknown, 0), MELVANE_NUMBER (kPlugCategEffect, 1), MELVANE_NUMBER (kPlugCategSynth, 2),
    MELVANE_NUMBER (kPlugCategAnalysis, 3), MELVANE_NUMBER (kPlugCategMastering, 4),
    MELVANE_NUMBER (kPlugCategSpacializer, 5), MELVANE_NUMBER (kPlugCategRoomFx, 6),
    MELVANE_NUMBER (kPlugSurroundFx, 7), MELVANE_NUMBER (kPlugCategRestoration, 8),
    MELVANE_NUMBER (kPlugCategOfflineProcess, 9), MELVANE_NUMBER (kPlugCategShell, 10),
    MELVANE_NUMBER (kPlugCategGenerator, 11), MELVANE_NUMBER (kPlugCategMaxCount, 12),
    MELVANE_NUMBER (effFlagsHasEditor, 1 << 0), MELVANE_NUMBER (effFlagsCanReplacing, 1 << 4),
    MELVANE_NUMBER (effFlagsProgramChunks, 1 << 5), MELVANE_NUMBER (effFlagsIsSynth, 1 << 8),
    MELVANE_NUMBER (effFlagsNoSoundInStop, 1 << 9), MELVANE_NUMBER (effFlagsCanDoubleReplacing, 1 << 12),
    MELVANE_NUMBER (kVstProcessPrecision32, 0), MELVANE_NUMBER (kVstProcessPrecision64, 1),
    MELVANE_NUMBER (kVstAutomationUnsupported, 0),
    MELVANE_NUMBER (kVstMaxProgNameLen, 24), MELVANE_NUMBER (kVstMaxParamStrLen, 8),
    MELVANE_NUMBER (kVstMaxVendorStrLen, 64), MELVANE_NUMBER (kVstMaxProductStrLen, 64),
    MELVANE_NUMBER (kVstMaxLabelLen, 64), MELVANE_NUMBER (kVstMaxShortLabelLen, 8),
};

#undef MELVANE_NUMBER
} // namespace

// One expectation per row rather than one assertion, so a single run reports every name whose
// number differs instead of stopping at the first.
TEST (Vst2Interface, OpcodesAndConstantsHaveTheStandardNumbers)
{
    // Walks the three lists through pointers, so the vectors are not copied. Each EXPECT_EQ prints
    // the header's value, the standard number and the streamed name: a row whose header value is
    // 100031 against a standard of 31 shows up as one failure carrying that name.
    for (const auto* list : { &pluginOpcodes, &hostOpcodes, &constants })
        for (const auto& n : *list)
            EXPECT_EQ (n.value, n.standard) << n.name;
}
