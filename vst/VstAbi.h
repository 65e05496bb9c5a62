// Binary interface between a VST 2.4 host and a plug-in: records, opcodes and
// constants with the exact layout that 64-bit hosts (x86-64 Linux and Windows)
// expect. Written from the published interface facts; every size and offset is
// pinned by a static_assert below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

using Int32 = std::int32_t;
using IntPtr = std::intptr_t;

// Declared ahead because the function pointer types below take an AEffect*, while the full record
// in turn stores those pointers.
struct AEffect;

using HostCallback = IntPtr (*)(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
using DispatcherProc = IntPtr (*)(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, Int32 sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, Int32 sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, Int32 index, float parameter);
using GetParameterProc = float (*)(AEffect* effect, Int32 index);

// Packs four characters with the first in the highest byte, so the value reads left to right in
// hex. The cast to unsigned char stops a character of 0x80 or above from being sign-extended over
// its neighbours, and shifting as uint32_t keeps the top byte from overflowing a signed type.
constexpr Int32 fourCC(char a, char b, char c, char d) {
    return (Int32)(((std::uint32_t)(unsigned char)a << 24) | ((std::uint32_t)(unsigned char)b << 16) |
                   ((std::uint32_t)(unsigned char)c << 8) | (std::uint32_t)(unsigned char)d);
}

// 'V','s','t','P' gives 0x56737450.
constexpr Int32 kEffectMagic = fourCC('V', 's', 't', 'P');

// Shared between separately built binaries, so members can't be reordered, resized or inserted.
// The callbacks are plain function pointers with no implicit this; each receives the AEffect and
// must reach its instance through it.
struct AEffect {
    Int32 magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // deprecated accumulating process; kept for old hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    Int32 numPrograms;
    Int32 numParams;
    Int32 numInputs;
    Int32 numOutputs;
    Int32 flags;
    IntPtr resvd1;
    IntPtr resvd2;
    Int32 initialDelay;
    Int32 realQualities;
    Int32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    Int32 uniqueID;
    Int32 version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the record from offset 136 to its full 192 bytes. A field carved out of this space
    // must shrink the array by the same amount, or the size check fails.
    char future[56];
};

// Single-bit values to be combined with OR in AEffect::flags: an editor, replacing processing and
// synth together give 1 + 16 + 256 = 273. The unused bits between them are deliberate gaps in the
// numbering, not free slots.
enum EffectFlags : Int32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Opcodes the host sends to the plug-in's dispatcher.
enum EffectOpcode : Int32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The numbering skips 9 here and has further gaps below, so each value is written out; relying
    // on implicit increments would shift the later opcodes.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Opcodes the plug-in sends to the host callback.
enum HostOpcode : Int32 {
    // These numbers overlap the dispatcher's: 1 is effClose in one direction and
    // audioMasterVersion in the other. Both enums convert silently to Int32, so the compiler won't
    // notice an opcode from the wrong list.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum PlugCategory : Int32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

constexpr Int32 kVstMaxParamStrLen = 8;
constexpr Int32 kVstMaxProgNameLen = 24;
constexpr Int32 kVstMaxEffectNameLen = 32;
constexpr Int32 kVstMaxVendorStrLen = 64;
constexpr Int32 kVstMaxProductStrLen = 64;

// ---- events ----

enum EventType : Int32 { kVstMidiType = 1, kVstSysExType = 6 };

// Generic view of an event. Read type first, then cast to the matching record; for kVstMidiType,
// data covers the same bytes as VstMidiEvent from noteLength onwards.
struct VstEvent {
    Int32 type;
    Int32 byteSize;
    Int32 deltaFrames;
    Int32 flags;
    char data[16];
};

struct VstEvents {
    Int32 numEvents;
    IntPtr reserved;
    // The bound of 2 is only nominal. Loop up to numEvents and never derive a count from sizeof;
    // entry i lies at byte 16 + 8 * i, so a list of five ends at byte 56.
    VstEvent* events[2];  // the host allocates numEvents entries
};

struct VstMidiEvent {
    Int32 type;
    Int32 byteSize;
    Int32 deltaFrames;
    Int32 flags;
    Int32 noteLength;
    Int32 noteOffset;
    // Raw MIDI bytes in plain char, which is signed on x86-64: a note-on status of 0x90 reads as
    // -112. Mask with 0xFF before comparing or shifting.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// ---- time ----

enum TimeInfoFlags : Int32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    // From this bit on, a flag tells whether the matching fields of VstTimeInfo hold usable data,
    // whereas the bits above describe the transport state. Tempo and musical position together are
    // 1024 + 512 = 1536.
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

// The eight doubles come first and the 32-bit fields follow, which leaves no padding: 8 * 8 + 6 *
// 4 = 88 bytes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    Int32 timeSigNumerator;
    Int32 timeSigDenominator;
    Int32 smpteOffset;
    Int32 smpteFrameRate;
    Int32 samplesToNextClock;
    Int32 flags;
};

// ---- pins, MIDI program names, editor rectangle ----

// The virtual key codes of effEditKeyDown and effEditKeyUp (value).
enum VirtualKey : Int32 { VKEY_ESCAPE = 23 };

enum PinFlags : Int32 { kVstPinIsActive = 1, kVstPinIsStereo = 1 << 1, kVstPinUseSpeaker = 1 << 2 };

struct VstPinProperties {
    char label[64];
    Int32 flags;
    Int32 arrangementType;
    char shortLabel[8];
    char future[48];
};

struct MidiProgramName {
    Int32 thisProgramIndex;
    char name[64];
    // The four single-byte members fill offsets 68 to 71, so parentCategoryIndex lands on 72
    // without hidden padding.
    char midiProgram;
    char midiBankMsb;
    char midiBankLsb;
    char reserved;
    Int32 parentCategoryIndex;
    Int32 flags;
};

struct MidiProgramCategory {
    Int32 thisCategoryIndex;
    char name[64];
    Int32 parentCategoryIndex;
    Int32 flags;
};

struct MidiKeyName {
    Int32 thisProgramIndex;
    Int32 thisKeyNumber;
    char keyName[64];
    Int32 reserved;
    Int32 flags;
};

// Holds edges rather than a size: width is right - left and height is bottom - top, each limited
// to the 16-bit range.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

// ---- program and bank files ----

constexpr Int32 cMagic = fourCC('C', 'c', 'n', 'K');
// Equals 0x46424368. On little-endian x86-64 the integer is stored in memory as 'h','C','B','F',
// so bytes from a file must be assembled highest first before comparing.
constexpr Int32 bankChunkMagic = fourCC('F', 'B', 'C', 'h');

// IntPtr and the function pointers also take 8 bytes here, and the offsets below depend on that.
static_assert(sizeof(void*) == 8, "the plug-in is built for 64-bit hosts only");
static_assert(sizeof(AEffect) == 192);
// The 4-byte magic is followed by 4 bytes of padding, because pointers align to 8.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
// flags ends at 60; another 4 bytes of padding bring resvd1 to 64.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(VstEvent) == 32);
// Must equal the size of VstEvent, since both describe the same block of memory.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(MidiProgramName) == 80);
static_assert(offsetof(MidiProgramName, parentCategoryIndex) == 72);
// 4 + 64 + 4 + 4; with no member wider than 4 bytes, the size isn't rounded up to 80.
static_assert(sizeof(MidiProgramCategory) == 76);
static_assert(sizeof(MidiKeyName) == 80);
static_assert(sizeof(ERect) == 8);

}  // namespace vst
