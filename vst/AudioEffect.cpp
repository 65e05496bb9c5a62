/*
 * Bridges the host's C-style calls to virtual C++ methods. The constructor fills an AEffect record
 * with the static entry points and a pointer back to the object; each entry point recovers the
 * object from that record and forwards the call. Opcodes go through the virtual dispatcher:
 * AudioEffectX handles the extended ones and passes the rest to AudioEffect. Calls in the other
 * direction go through audioMaster_, with the same record identifying the effect. The effect lives
 * until effClose, which deletes it together with the record.
 */
#include "vst/AudioEffect.h"

#include <cmath>
#include <cstring>

namespace vst {

namespace {

// The constructor stores object as an AudioEffect*, so this cast from void* must name that same
// type, not a derived class. A null record or null object yields null, which the entry points
// treat as nothing to do.
AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

IntPtr dispatchEntry(AEffect* e, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    AudioEffect* fx = effectOf(e);
    if (!fx) return 0;
    IntPtr result = fx->dispatcher(opcode, index, value, ptr, opt);
    // The dispatcher has already run close() on the complete object, so overrides can still use
    // their state there. The record is a member of fx, so e dangles after the delete and must not
    // be touched. The answer is 1 whatever close handling returned.
    if (opcode == effClose) {
        delete fx;
        return 1;
    }
    return result;
}

void processEntry(AEffect* e, float** inputs, float** outputs, Int32 frames) {
    // The old accumulating call: render into the outputs as replacing does.
    if (AudioEffect* fx = effectOf(e)) fx->processReplacing(inputs, outputs, frames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, Int32 frames) {
    if (AudioEffect* fx = effectOf(e)) fx->processReplacing(inputs, outputs, frames);
}

void processDoubleEntry(AEffect* e, double** inputs, double** outputs, Int32 frames) {
    if (AudioEffect* fx = effectOf(e)) fx->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, Int32 index, float value) {
    if (AudioEffect* fx = effectOf(e)) fx->setParameter(index, value);
}

float getParameterEntry(AEffect* e, Int32 index) {
    AudioEffect* fx = effectOf(e);
    return fx ? fx->getParameter(index) : 0.0f;
}

// size counts the terminator. strncpy pads short text with zeros, so dst must really have size
// bytes even when src is shorter.
void copyText(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return;
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

}  // namespace

// audioMaster may be null: the methods that call the host check it first. The program count is
// kept twice, in the record for the host and in numPrograms_ for the range check in dispatcher, so
// a change to one needs the other.
AudioEffect::AudioEffect(HostCallback audioMaster, Int32 numPrograms, Int32 numParams)
    : audioMaster_(audioMaster), numPrograms_(numPrograms), numParams_(numParams) {
    // Clearing must come before the assignments below; fields not set here then read as zero.
    std::memset(&cEffect_, 0, sizeof cEffect_);
    cEffect_.magic = kEffectMagic;
    cEffect_.dispatcher = dispatchEntry;
    cEffect_.process = processEntry;
    cEffect_.setParameter = setParameterEntry;
    cEffect_.getParameter = getParameterEntry;
    cEffect_.numPrograms = numPrograms;
    cEffect_.numParams = numParams;
    // Starting layout of one input and two outputs; a plug-in changes it with setNumInputs and
    // setNumOutputs.
    cEffect_.numInputs = 1;
    cEffect_.numOutputs = 2;
    cEffect_.flags = effFlagsCanReplacing;
    cEffect_.ioRatio = 1.0f;
    cEffect_.object = this;
    cEffect_.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect_.version = 1;
    cEffect_.processReplacing = processReplacingEntry;
    cEffect_.processDoubleReplacing = processDoubleEntry;
}

// editor_ is destroyed here, after the derived destructors have run, so an editor's destructor
// must not rely on the derived effect.
AudioEffect::~AudioEffect() = default;

void AudioEffect::setEditor(AEffEditor* editor) {
    // Resetting to the pointer already held would delete the editor and keep a dangling pointer to
    // it.
    if (editor != editor_.get()) editor_.reset(editor);
    setFlag(effFlagsHasEditor, editor != nullptr);
}

// The parameter is set before the host is told, so a host that reads it back during the callback
// gets what setParameter stored.
void AudioEffect::setParameterAutomated(Int32 index, float value) {
    setParameter(index, value);
    reportAutomation(index, value);
}

void AudioEffect::reportAutomation(Int32 index, float value) {
    if (audioMaster_) audioMaster_(&cEffect_, audioMasterAutomate, index, 0, nullptr, value);
}

// text needs room for maxLen + 1 bytes. With maxLen 6, -2.75 gives "-2." and then the digits 7, 5,
// 0: "-2.750". A null text or a maxLen below 1 writes nothing.
void AudioEffect::float2string(float value, char* text, Int32 maxLen) {
    if (!text || maxLen <= 0) return;
    char buf[40];
    int pos = 0;
    double v = value;
    if (std::isnan(v)) {
        copyText(text, "NaN", (std::size_t)maxLen + 1);
        return;
    }
    if (v < 0) {
        buf[pos++] = '-';
        v = -v;
    }
    // Infinity ends here too. The limit leaves at most eight integer digits, which fit both
    // buffers and the integer conversion.
    if (v > 99999999.0) {
        copyText(text, "Huge!", (std::size_t)maxLen + 1);
        return;
    }
    double integer = std::floor(v);
    char digits[16];
    int n = 0;
    unsigned long long iv = (unsigned long long)integer;
    // Digits come out lowest first and are reversed by the next loop. Testing at the end gives
    // zero its single "0".
    do {
        digits[n++] = char('0' + iv % 10);
        iv /= 10;
    } while (iv && n < 15);
    while (n > 0) buf[pos++] = digits[--n];
    // The point is added even when the integer digits fill the text; copyText then cuts it off, so
    // 1234.5 with maxLen 4 shows "1234".
    buf[pos++] = '.';
    // Fraction digits, truncated, until the text holds maxLen characters.
    double fraction = v - integer;
    // The bound of 38 keeps space in buf for the terminator when maxLen is large.
    while (pos < maxLen && pos < 38) {
        fraction *= 10.0;
        int d = (int)fraction;
        if (d > 9) d = 9;
        buf[pos++] = char('0' + d);
        fraction -= d;
    }
    buf[pos] = 0;
    copyText(text, buf, (std::size_t)maxLen + 1);
}

IntPtr AudioEffect::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // The range is checked at full IntPtr width, before narrowing, so a large value cannot
        // wrap into a valid program number.
        if (value >= 0 && value < numPrograms_) setProgram((Int32)value);
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr) setProgramName((char*)ptr);
        return 0;
    case effGetProgramName:
        if (ptr) getProgramName((char*)ptr);
        return 0;
    case effGetParamLabel:
        if (ptr) getParameterLabel(index, (char*)ptr);
        return 0;
    case effGetParamDisplay:
        if (ptr) getParameterDisplay(index, (char*)ptr);
        return 0;
    case effGetParamName:
        if (ptr) getParameterName(index, (char*)ptr);
        return 0;
    case effSetSampleRate:
        // The rate travels in opt, whereas the block size below travels in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize((Int32)value);
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor_ && ptr) return editor_->getRect((ERect**)ptr) ? 1 : 0;
        return 0;
    case effEditOpen:
        // ptr is the parent window. The host sees 1 only if the editor's open returns true; the
        // base version stores the window but returns false.
        return editor_ ? (editor_->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor_) editor_->close();
        return 0;
    case effEditIdle:
        if (editor_) editor_->idle();
        return 0;
    case effIdentify:
        return fourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        // A nonzero index selects the single preset rather than the bank. The result is the
        // chunk's byte count.
        return ptr ? getChunk((void**)ptr, index != 0) : 0;
    case effSetChunk:
        // value carries the byte count. ptr is passed on unchecked, so an override must handle
        // null.
        return setChunk(ptr, (Int32)value, index != 0);
    default:
        return 0;
    }
}

Int32 AudioEffectX::getPlugCategory() {
    return (cEffect_.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::wantEvents(Int32 filter) {
    if (audioMaster_) return audioMaster_(&cEffect_, audioMasterWantMidi, 0, filter, nullptr, 0.0f) != 0;
    return false;
}

// The host's integer answer is really a pointer. It can be null, also when there is no callback,
// so callers must check it.
VstTimeInfo* AudioEffectX::getTimeInfo(Int32 filter) {
    if (audioMaster_) return (VstTimeInfo*)audioMaster_(&cEffect_, audioMasterGetTime, 0, filter, nullptr, 0.0f);
    return nullptr;
}

// Opens an edit gesture on a parameter; pair it with endEdit around the setParameterAutomated
// calls.
bool AudioEffectX::beginEdit(Int32 index) {
    return audioMaster_ ? audioMaster_(&cEffect_, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0 : false;
}

bool AudioEffectX::endEdit(Int32 index) {
    return audioMaster_ ? audioMaster_(&cEffect_, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0 : false;
}

// Width goes in the index slot and height in the value slot.
bool AudioEffectX::sizeWindow(Int32 width, Int32 height) {
    return audioMaster_ ? audioMaster_(&cEffect_, audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0 : false;
}

IntPtr AudioEffectX::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effProcessEvents:
        return processEvents((VstEvents*)ptr);  // a null list is an empty one
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return string2parameter(index, (char*)ptr) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The slots are swapped relative to the method: value holds the category and index the
        // program.
        return ptr ? (getProgramNameIndexed((Int32)value, index, (char*)ptr) ? 1 : 0) : 0;
    case effGetInputProperties:
        return ptr ? (getInputProperties(index, (VstPinProperties*)ptr) ? 1 : 0) : 0;
    case effGetOutputProperties:
        return ptr ? (getOutputProperties(index, (VstPinProperties*)ptr) ? 1 : 0) : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return ptr ? (getEffectName((char*)ptr) ? 1 : 0) : 0;
    case effGetVendorString:
        return ptr ? (getVendorString((char*)ptr) ? 1 : 0) : 0;
    case effGetProductString:
        return ptr ? (getProductString((char*)ptr) ? 1 : 0) : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return ptr ? canDo((char*)ptr) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetParameterProperties:
        return getParameterProperties(index, ptr) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        // index carries the character, value the virtual key and opt the modifiers.
        return editor_ ? (editor_->onKeyDown(index, value, opt) ? 1 : 0) : 0;
    case effEditKeyUp:
        return editor_ ? (editor_->onKeyUp(index, value, opt) ? 1 : 0) : 0;
    case effSetEditKnobMode:
        return editor_ ? (editor_->setKnobMode((Int32)value) ? 1 : 0) : 0;
    case effGetMidiProgramName:
        // Unlike the name queries above, the MIDI program queries pass ptr without a null check,
        // leaving that to the override.
        return getMidiProgramName(index, (MidiProgramName*)ptr);
    case effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, (MidiProgramName*)ptr);
    case effGetMidiProgramCategory:
        return getMidiProgramCategory(index, (MidiProgramCategory*)ptr);
    case effHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case effGetMidiKeyName:
        return getMidiKeyName(index, (MidiKeyName*)ptr) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effGetSpeakerArrangement:
        // Two pointers arrive, input in value and output in ptr. Both are required because the
        // base method writes through both.
        if (!ptr || !value) return 0;
        return getSpeakerArrangement((void**)value, (void**)ptr) ? 1 : 0;
    case effSetTotalSampleToProcess:
        return value;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    // Answered with 0 outright, so these never reach a virtual operation.
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun:
    case effProcessVarIo:
    case effSetSpeakerArrangement:
    case effSetPanLaw:
    case effSetProcessPrecision:
    case effShellGetNextPlugin:
    case effStartProcess:
    case effStopProcess:
    case effBeginLoadBank:
    case effBeginLoadProgram:
        return 0;
    default:
        // Basic opcodes such as effOpen and effClose are handled there; a further override must
        // likewise forward what it does not handle.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace vst
