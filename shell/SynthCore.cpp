/*
 * Answers the host's calls and passes the real work to the engine, which holds the parameters,
 * programs and voices. The constructor attaches the engine first and creates the editor last,
 * since the editor reaches the engine through this object. During play, processEvents queues the
 * block's MIDI events and processReplacing renders; in return the engine asks for the host's time
 * and reports parameter changes through the EngineHost methods.
 */
#include "shell/SynthCore.h"

#include <cstdio>
#include <cstring>

#include "modular/ModuleSlot.h"
#include "shell/EditorFactory.h"

using namespace vst;

namespace {

void copyName(char* dst, const char* src, std::size_t size) {
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand.
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

}  // namespace

SynthCore::SynthCore(HostCallback audioMaster, std::unique_ptr<SynthEngine> engine)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), engine_(std::move(engine)) {
    copyName(effectName_, "Tessarine x64", sizeof effectName_);
    copyName(productString_, "Tessarine x64", sizeof productString_);
    copyName(vendorString_, "Nubrix", sizeof vendorString_);
    engine_->attach(*this);
    for (int c = 0; c < 16; ++c) channelPrograms_[c] = c;
    // Without a host callback the engine and the editor are still built, but the synth flag is not
    // set here, and getPlugCategory() depends on it.
    if (audioMaster) {
        setNumInputs(0);
        setNumOutputs(2);
        isSynth();
        programsAreChunks();
        canProcessReplacing();
    }
    setEditor(createEditor(*this, this));
    if (AEffEditor* editor = getEditor()) editor->setKnobMode(2);
}

// Members are destroyed before base classes, so leaving the editor to the base would let it
// outlive engine_.
SynthCore::~SynthCore() {
    // The editor reads the engine: it goes first.
    setEditor(nullptr);
}

// ---------------------------------------------------------------- lifecycle

void SynthCore::setSampleRate(float rate) {
    AudioEffect::setSampleRate(rate);
    engine_->setSampleRate(rate);
}

// ---------------------------------------------------------------- parameters

void SynthCore::getParameterName(Int32 index, char* text) {
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends; 270, the screen entry, is rejected too.
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *text = 0;
        return;
    }
    std::strcpy(text, engine_->registry()[index].name);
}

void SynthCore::getParameterLabel(Int32 index, char* label) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *label = 0;
        return;
    }
    std::strcpy(label, engine_->registry()[index].label);
}

void SynthCore::getParameterDisplay(Int32 index, char* text) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *text = 0;
        return;
    }
    float2string(engine_->getParameter(index), text, 8);
}

// ---------------------------------------------------------------- programs

void SynthCore::setProgramName(char* name) {
    if (name) engine_->program(engine_->currentProgram()).name.set(name);
}

// Hosts hand over buffers of kVstMaxProgNameLen (24) bytes for a program's
// name: it is given cut to 23 characters, while the program and the chunk
// keep all 27.
void SynthCore::getProgramName(char* name) {
    engine_->program(engine_->currentProgram()).name.get(name, kVstMaxProgNameLen);
}

bool SynthCore::getProgramNameIndexed(Int32, Int32 index, char* text) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumPrograms) return false;
    engine_->program(index).name.get(text, kVstMaxProgNameLen);
    return true;
}

// ---------------------------------------------------------------- host queries

bool SynthCore::getEffectName(char* name) {
    std::strcpy(name, effectName_);
    return true;
}

bool SynthCore::getVendorString(char* text) {
    std::strcpy(text, vendorString_);
    return true;
}

bool SynthCore::getProductString(char* text) {
    std::strcpy(text, productString_);
    return true;
}

Int32 SynthCore::getPlugCategory() { return (cEffect_.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown; }

Int32 SynthCore::canDo(char* text) {
    // strcmp gives 0 on equality, hence the negations. Any other question gets -1, a definite no
    // in VST 2, where 0 would mean "don't know".
    if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent") ||
        !std::strcmp(text, "midiProgramNames"))
        return 1;
    return -1;
}

bool SynthCore::getOutputProperties(Int32 index, VstPinProperties* p) {
    if (index != 0 && index != 1) return false;
    // Pins count from 0 and labels from 1: index 1 gets the effect name followed by 2, cut to the
    // label's size.
    std::snprintf(p->label, sizeof p->label, "%s%1d", effectName_, (int)index + 1);
    p->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool SynthCore::getSpeakerArrangement(void** input, void** output) {
    *input = nullptr;
    *output = nullptr;
    return false;
}

namespace {
// thisProgramIndex is left alone: in getMidiProgramName() it is the host's input, and
// getCurrentMidiProgram() sets it itself. Parent 0 is the one category that
// getMidiProgramCategory() describes.
void fillBasicEntry(MidiProgramName* p) {
    std::memset(p->name, 0, sizeof p->name);
    std::strcpy(p->name, "Basic");
    p->midiProgram = 0;
    p->midiBankMsb = -1;
    p->midiBankLsb = -1;
    p->reserved = 0;
    p->parentCategoryIndex = 0;
    p->flags = 0;
}
}  // namespace

Int32 SynthCore::getMidiProgramName(Int32, MidiProgramName* p) {
    if (!p || (std::uint32_t)p->thisProgramIndex > 127u) return 0;
    fillBasicEntry(p);
    return 1;
}

Int32 SynthCore::getCurrentMidiProgram(Int32 channel, MidiProgramName* p) {
    if ((std::uint32_t)channel > 15u || !p) return -1;
    int prg = channelPrograms_[channel];
    p->thisProgramIndex = prg;
    fillBasicEntry(p);
    return prg;
}

Int32 SynthCore::getMidiProgramCategory(Int32, MidiProgramCategory* c) {
    if (!c) return 1;
    std::memset(c->name, 0, sizeof c->name);
    std::strcpy(c->name, "None");
    c->parentCategoryIndex = -1;
    c->flags = 0;
    return 1;
}

bool SynthCore::getMidiKeyName(Int32, MidiKeyName* k) {
    if (!k) return false;
    // Emptied although the answer is false, so a host that ignores the result finds no stale name.
    k->keyName[0] = 0;
    k->reserved = 0;
    k->flags = 0;
    return false;
}

// ---------------------------------------------------------------- audio

Int32 SynthCore::processEvents(VstEvents* events) {
    // Comes before the null check, so a call without events still reaches the engine as a new
    // batch.
    engine_->beginEvents();
    if (!events) return 1;
    for (Int32 i = 0; i < events->numEvents; ++i) {
        VstEvent* e = static_cast<VstEvent**>(events->events)[i];  // the host allocates numEvents entries
        // The cast below holds for MIDI events alone; other types, such as system exclusive, have
        // another layout and are skipped.
        if (!e || e->type != kVstMidiType) continue;
        const VstMidiEvent* m = reinterpret_cast<const VstMidiEvent*>(e);
        MidiEvent event;
        event.deltaFrames = m->deltaFrames;
        // Where plain char is signed, a status byte of 0x90 would read as -112; the cast makes it
        // 144.
        for (int k = 0; k < 3; ++k) event.bytes[k] = (unsigned char)m->midiData[k];
        engine_->queueEvent(event);
    }
    return 1;
}

void SynthCore::processReplacing(float**, float** outputs, Int32 frames) {
    if (frames <= 0 || !outputs) return;
    engine_->render(outputs[0], outputs[1], frames);
}

// ---------------------------------------------------------------- the engine's host

bool SynthCore::hostTime(double& tempo, double& ppqPosition) {
    VstTimeInfo* ti = getTimeInfo(kVstPpqPosValid | kVstTempoValid);
    if (!ti) return false;
    tempo = ti->tempo;
    ppqPosition = ti->ppqPos;
    return true;
}

void SynthCore::parameterWritten(int index, float value) {
    if (AEffEditor* editor = getEditor()) editor->setParameter(index, value);
}

// Goes to the host, while parameterWritten() goes to the editor.
void SynthCore::parameterAutomated(int index, float value) { reportAutomation(index, value); }

// ---------------------------------------------------------------- the editor

LampRecord* SynthCore::lamps(int slot) {
    ModuleSlot* s = engine_->moduleSlot(slot);
    // A slot without a module gives null, which the caller must expect.
    return s ? s->lamp : nullptr;
}
