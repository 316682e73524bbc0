// VST2 interface for the framework's VST2 client and host, on top of the
// system's interface headers.
//
// Those headers declare the speaker list of an arrangement as a flexible
// array, while the framework (and every host) sizes an arrangement as if it
// had room for eight speakers: with the flexible array a stereo arrangement
// is written past the end of its allocation. The arrangement is declared
// here with its room for eight speakers.
//
// They also give every constant whose number they do not know a number of
// their own (100000 plus the line it is declared on, or 0 for a flag), so a
// module built on them answers none of the opcodes hosts send for those
// (bypass, tail size, MIDI channels, ...) and sends hosts opcodes they do
// not know (a latency change among them); pins, speaker arrangements, frame
// rates and automation states come out wrong too. Each such constant the
// framework's client or host uses is renamed out of the way before the
// system's header is read and declared below with the interface's standard
// number; so are the three string lengths it gives another size than the
// interface's. The renamed ones are never used. The type of a host opcode
// becomes a plain int, which holds the opcodes of both declarations.
#pragma once

// Defined before the system header is read so that header sees it; unlike the renames below it is
// never undefined, so it stays in effect for every file that includes this one.
#define FST2VST 1
// Moves the system header's own arrangement, with its flexible speaker array, to another name;
// after the #undef below, VstSpeakerArrangement names only the eight-speaker struct at the end of
// this header, and the renamed one is left unused.
#define VstSpeakerArrangement MelvaneUnsizedSpeakerArrangement

// Opcodes a plug-in is sent.
#define effEditDraw MelvaneUnnumbered_effEditDraw
// Each rename in these lists has a matching #undef after the include and a matching enumerator in
// one of the enums below. A missing #undef would make that enumerator redeclare the system
// header's renamed one, which does not compile. A missing enumerator would leave code that uses
// the name with nothing declared under it.
#define effEditMouse MelvaneUnnumbered_effEditMouse
#define effEditSleep MelvaneUnnumbered_effEditSleep
#define effEditTop MelvaneUnnumbered_effEditTop
#define effConnectInput MelvaneUnnumbered_effConnectInput
#define effConnectOutput MelvaneUnnumbered_effConnectOutput
#define effSetBypass MelvaneUnnumbered_effSetBypass
#define effGetTailSize MelvaneUnnumbered_effGetTailSize
#define effIdle MelvaneUnnumbered_effIdle
#define effKeysRequired MelvaneUnnumbered_effKeysRequired
#define effBeginSetProgram MelvaneUnnumbered_effBeginSetProgram
#define effEndSetProgram MelvaneUnnumbered_effEndSetProgram
#define effGetNumMidiInputChannels MelvaneUnnumbered_effGetNumMidiInputChannels
// This closes the plug-in list; MelvaneVst2PluginOpcodes declares exactly these fourteen names.
#define effGetNumMidiOutputChannels MelvaneUnnumbered_effGetNumMidiOutputChannels

// Opcodes a host is sent.
#define AudioMasterOpcodesX MelvaneUnnumbered_AudioMasterOpcodesX
// Renaming the type name on the line above is what lets the typedef below declare
// AudioMasterOpcodesX again; without it the typedef would clash with the system header's own
// declaration of that name.
#define audioMasterIdle MelvaneUnnumbered_audioMasterIdle
#define audioMasterPinConnected MelvaneUnnumbered_audioMasterPinConnected
#define audioMasterSetTime MelvaneUnnumbered_audioMasterSetTime
#define audioMasterGetNumAutomatableParameters MelvaneUnnumbered_audioMasterGetNumAutomatableParameters
#define audioMasterGetParameterQuantization MelvaneUnnumbered_audioMasterGetParameterQuantization
#define audioMasterIOChanged MelvaneUnnumbered_audioMasterIOChanged
#define audioMasterNeedIdle MelvaneUnnumbered_audioMasterNeedIdle
#define audioMasterGetInputLatency MelvaneUnnumbered_audioMasterGetInputLatency
#define audioMasterGetOutputLatency MelvaneUnnumbered_audioMasterGetOutputLatency
#define audioMasterGetPreviousPlug MelvaneUnnumbered_audioMasterGetPreviousPlug
#define audioMasterGetNextPlug MelvaneUnnumbered_audioMasterGetNextPlug
#define audioMasterWillReplaceOrAccumulate MelvaneUnnumbered_audioMasterWillReplaceOrAccumulate
#define audioMasterGetAutomationState MelvaneUnnumbered_audioMasterGetAutomationState
#define audioMasterOfflineStart MelvaneUnnumbered_audioMasterOfflineStart
#define audioMasterOfflineRead MelvaneUnnumbered_audioMasterOfflineRead
#define audioMasterOfflineWrite MelvaneUnnumbered_audioMasterOfflineWrite
#define audioMasterOfflineGetCurrentPass MelvaneUnnumbered_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineGetCurrentMetaPass MelvaneUnnumbered_audioMasterOfflineGetCurrentMetaPass
#define audioMasterSetOutputSampleRate MelvaneUnnumbered_audioMasterSetOutputSampleRate
#define audioMasterGetOutputSpeakerArrangement MelvaneUnnumbered_audioMasterGetOutputSpeakerArrangement
#define audioMasterVendorSpecific MelvaneUnnumbered_audioMasterVendorSpecific
#define audioMasterSetIcon MelvaneUnnumbered_audioMasterSetIcon
#define audioMasterGetLanguage MelvaneUnnumbered_audioMasterGetLanguage
#define audioMasterOpenWindow MelvaneUnnumbered_audioMasterOpenWindow
#define audioMasterCloseWindow MelvaneUnnumbered_audioMasterCloseWindow
#define audioMasterGetDirectory MelvaneUnnumbered_audioMasterGetDirectory
#define audioMasterUpdateDisplay MelvaneUnnumbered_audioMasterUpdateDisplay
#define audioMasterOpenFileSelector MelvaneUnnumbered_audioMasterOpenFileSelector
#define audioMasterCloseFileSelector MelvaneUnnumbered_audioMasterCloseFileSelector
#define audioMasterEditFile MelvaneUnnumbered_audioMasterEditFile
#define audioMasterGetChunkFile MelvaneUnnumbered_audioMasterGetChunkFile
// The host list ends here: its 32 renamed opcodes are the 32 enumerators of
// MelvaneVst2HostOpcodes.
#define audioMasterGetInputSpeakerArrangement MelvaneUnnumbered_audioMasterGetInputSpeakerArrangement

// Speaker arrangements and speakers.
#define kSpeakerArrStereoSurround MelvaneUnnumbered_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter MelvaneUnnumbered_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide MelvaneUnnumbered_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe MelvaneUnnumbered_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine MelvaneUnnumbered_kSpeakerArr30Cine
#define kSpeakerArr30Music MelvaneUnnumbered_kSpeakerArr30Music
#define kSpeakerArr31Cine MelvaneUnnumbered_kSpeakerArr31Cine
#define kSpeakerArr31Music MelvaneUnnumbered_kSpeakerArr31Music
#define kSpeakerArr40Cine MelvaneUnnumbered_kSpeakerArr40Cine
#define kSpeakerArr40Music MelvaneUnnumbered_kSpeakerArr40Music
#define kSpeakerArr41Cine MelvaneUnnumbered_kSpeakerArr41Cine
#define kSpeakerArr41Music MelvaneUnnumbered_kSpeakerArr41Music
#define kSpeakerArr50 MelvaneUnnumbered_kSpeakerArr50
#define kSpeakerArr51 MelvaneUnnumbered_kSpeakerArr51
#define kSpeakerArr60Cine MelvaneUnnumbered_kSpeakerArr60Cine
#define kSpeakerArr60Music MelvaneUnnumbered_kSpeakerArr60Music
#define kSpeakerArr61Cine MelvaneUnnumbered_kSpeakerArr61Cine
#define kSpeakerArr61Music MelvaneUnnumbered_kSpeakerArr61Music
#define kSpeakerArr70Cine MelvaneUnnumbered_kSpeakerArr70Cine
#define kSpeakerArr70Music MelvaneUnnumbered_kSpeakerArr70Music
#define kSpeakerArr71Cine MelvaneUnnumbered_kSpeakerArr71Cine
#define kSpeakerArr71Music MelvaneUnnumbered_kSpeakerArr71Music
#define kSpeakerArr80Cine MelvaneUnnumbered_kSpeakerArr80Cine
#define kSpeakerArr80Music MelvaneUnnumbered_kSpeakerArr80Music
#define kSpeakerArr81Cine MelvaneUnnumbered_kSpeakerArr81Cine
#define kSpeakerArr81Music MelvaneUnnumbered_kSpeakerArr81Music
// Only the speakers listed here are renamed, so a speaker name that is neither here nor in
// MelvaneVst2Speakers still comes from the system header with its own number.
#define kSpeakerC MelvaneUnnumbered_kSpeakerC
#define kSpeakerLfe MelvaneUnnumbered_kSpeakerLfe
#define kSpeakerLs MelvaneUnnumbered_kSpeakerLs
#define kSpeakerRs MelvaneUnnumbered_kSpeakerRs
#define kSpeakerLc MelvaneUnnumbered_kSpeakerLc
#define kSpeakerRc MelvaneUnnumbered_kSpeakerRc
#define kSpeakerS MelvaneUnnumbered_kSpeakerS
#define kSpeakerSl MelvaneUnnumbered_kSpeakerSl
#define kSpeakerSr MelvaneUnnumbered_kSpeakerSr
#define kSpeakerTm MelvaneUnnumbered_kSpeakerTm
#define kSpeakerTfl MelvaneUnnumbered_kSpeakerTfl
#define kSpeakerTfc MelvaneUnnumbered_kSpeakerTfc
#define kSpeakerTfr MelvaneUnnumbered_kSpeakerTfr
#define kSpeakerTrl MelvaneUnnumbered_kSpeakerTrl
#define kSpeakerTrc MelvaneUnnumbered_kSpeakerTrc
#define kSpeakerTrr MelvaneUnnumbered_kSpeakerTrr
#define kSpeakerLfe2 MelvaneUnnumbered_kSpeakerLfe2
// Eighteen speakers are renamed, and MelvaneVst2Speakers declares the same eighteen.
#define kSpeakerUndefined MelvaneUnnumbered_kSpeakerUndefined

// Time-information flags, pin flags, frame rates, automation state, limits.
#define kVstAutomationReading MelvaneUnnumbered_kVstAutomationReading
// Automation states and pin flags are bit values, so a wrong number would make every mask test the
// wrong bit.
#define kVstAutomationWriting MelvaneUnnumbered_kVstAutomationWriting
#define kVstAutomationUnsupported MelvaneUnnumbered_kVstAutomationUnsupported
#define kVstPinIsActive MelvaneUnnumbered_kVstPinIsActive
#define kVstPinUseSpeaker MelvaneUnnumbered_kVstPinUseSpeaker
#define kVstPinIsStereo MelvaneUnnumbered_kVstPinIsStereo
// The frame rates here are not renamed in number order; MelvaneVst2SmpteFrameRates lists them by
// value.
#define kVstSmpte239fps MelvaneUnnumbered_kVstSmpte239fps
#define kVstSmpte24fps MelvaneUnnumbered_kVstSmpte24fps
#define kVstSmpte249fps MelvaneUnnumbered_kVstSmpte249fps
#define kVstSmpte25fps MelvaneUnnumbered_kVstSmpte25fps
#define kVstSmpte2997dfps MelvaneUnnumbered_kVstSmpte2997dfps
#define kVstSmpte2997fps MelvaneUnnumbered_kVstSmpte2997fps
#define kVstSmpte30dfps MelvaneUnnumbered_kVstSmpte30dfps
#define kVstSmpte30fps MelvaneUnnumbered_kVstSmpte30fps
#define kVstSmpte599fps MelvaneUnnumbered_kVstSmpte599fps
#define kVstSmpte60fps MelvaneUnnumbered_kVstSmpte60fps
#define kVstSmpteFilm16mm MelvaneUnnumbered_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm MelvaneUnnumbered_kVstSmpteFilm35mm
// These three are renamed even though the system header numbers them. After this, a buffer sized
// with kVstMaxProgNameLen, kVstMaxVendorStrLen or kVstMaxProductStrLen gets 24, 64 or 64 from
// MelvaneVst2Constants.
#define kVstMaxProductStrLen MelvaneUnnumbered_kVstMaxProductStrLen
#define kVstMaxVendorStrLen MelvaneUnnumbered_kVstMaxVendorStrLen
// This group holds twenty-one names: nine go to MelvaneVst2Constants and twelve to
// MelvaneVst2SmpteFrameRates.
#define kVstMaxProgNameLen MelvaneUnnumbered_kVstMaxProgNameLen

#include <pluginterfaces/fst/fst.h>

#undef VstSpeakerArrangement

#undef effEditDraw
#undef effEditMouse
#undef effEditSleep
#undef effEditTop
#undef effConnectInput
#undef effConnectOutput
#undef effSetBypass
#undef effGetTailSize
#undef effIdle
#undef effKeysRequired
#undef effBeginSetProgram
#undef effEndSetProgram
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels

#undef AudioMasterOpcodesX
#undef audioMasterIdle
#undef audioMasterPinConnected
#undef audioMasterSetTime
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetParameterQuantization
#undef audioMasterIOChanged
#undef audioMasterNeedIdle
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetPreviousPlug
#undef audioMasterGetNextPlug
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterGetAutomationState
#undef audioMasterOfflineStart
#undef audioMasterOfflineRead
#undef audioMasterOfflineWrite
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterSetOutputSampleRate
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterVendorSpecific
#undef audioMasterSetIcon
#undef audioMasterGetLanguage
#undef audioMasterOpenWindow
#undef audioMasterCloseWindow
#undef audioMasterGetDirectory
#undef audioMasterUpdateDisplay
#undef audioMasterOpenFileSelector
#undef audioMasterCloseFileSelector
#undef audioMasterEditFile
#undef audioMasterGetChunkFile
#undef audioMasterGetInputSpeakerArrangement

#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined

#undef kVstAutomationReading
#undef kVstAutomationWriting
#undef kVstAutomationUnsupported
#undef kVstPinIsActive
#undef kVstPinUseSpeaker
#undef kVstPinIsStereo
#undef kVstSmpte239fps
#undef kVstSmpte24fps
#undef kVstSmpte249fps
#undef kVstSmpte25fps
#undef kVstSmpte2997dfps
#undef kVstSmpte2997fps
#undef kVstSmpte30dfps
#undef kVstSmpte30fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstMaxProductStrLen
#undef kVstMaxVendorStrLen
#undef kVstMaxProgNameLen

// Two ints followed by a fixed array of eight VstSpeakerProperties, so the struct's size already
// covers eight speakers. Writing any of speakers[0] to speakers[7] stays inside one allocation of
// sizeof(VstSpeakerArrangement).
struct VstSpeakerArrangement
{
    // Holds an arrangement code like the kSpeakerArr values declared below.
    int type;
    // Counts the entries of speakers that are in use. It may be at most 8, the array's length, and
    // entries past it are still part of the struct.
    int numChannels;
    // VstSpeakerProperties comes from the system header and is not renamed, so its layout is that
    // header's own.
    VstSpeakerProperties speakers[8];
};

// The interface's standard numbers.
enum MelvaneVst2PluginOpcodes
{
    // Unscoped, so each enumerator takes the name freed by the #undef above and converts to int
    // wherever an opcode is compared or passed.
    effEditDraw = 16,
    effEditMouse = 17,
    effEditTop = 20,
    effEditSleep = 21,
    effConnectInput = 31,
    effConnectOutput = 32,
    effSetBypass = 44,
    effGetTailSize = 52,
    effIdle = 53,
    effKeysRequired = 57,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79
};

// A host opcode of either kind, the known ones and these.
typedef int AudioMasterOpcodesX;

// Values of this enum convert to the int that AudioMasterOpcodesX now names. A host opcode from
// here and one from the system header's own enum therefore pass through the same parameter without
// a cast.
enum MelvaneVst2HostOpcodes
{
    // No number here may equal one the system header gives a different host opcode. Both enums end
    // up as the same int, so a switch naming both would hold a duplicate case.
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterSetTime = 9,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49
};

// Arrangement codes run without a gap from 2 to 27; no code below 2 is declared here.
enum MelvaneVst2SpeakerArrangements
{
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27
};

// kSpeakerUndefined is 0x7fffffff, the largest value an int holds, so the enum still fits in int
// alongside 3 to 19.
enum MelvaneVst2Speakers
{
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19,
    kSpeakerUndefined = 0x7fffffff
};

// Bit flags and plain sizes share one enum. kVstAutomationUnsupported is 0, so it can only be
// recognised by equality: a state with both other bits set is 64 | 128 = 192, and masking with 0
// is always false.
enum MelvaneVst2Constants
{
    kVstAutomationUnsupported = 0,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    // Pin flags combine by OR: an active stereo pin is 1 | 2 = 3, and adding kVstPinUseSpeaker
    // gives 7.
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
    // These are plain sizes rather than flags; 64 equals kVstAutomationWriting, so two constants
    // of this enum compare equal.
    kVstMaxProgNameLen = 24,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64
};

// Frame rates are plain values, not flags: 0 to 7, then 10 to 13, with 8 and 9 not declared here,
// so a rate is tested by equality.
enum MelvaneVst2SmpteFrameRates
{
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13
};
