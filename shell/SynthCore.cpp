#include "shell/SynthCore.h"

#include <cmath>
#include <cstring>

#include "platform/FloatMode.h"
#include "shell/EditorFactory.h"

using namespace vst;

namespace {

void copyName(char* dst, const char* src, std::size_t size) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

}  // namespace

SynthCore::SynthCore(HostCallback audioMaster, int numPrograms, int numParams)
    : AudioEffectX(audioMaster, numPrograms, numParams) {
    copyName(effectName_, "Tessarine x64", sizeof effectName_);
    copyName(productString_, "Tessarine x64", sizeof productString_);
    copyName(vendorString_, "Nubrix", sizeof vendorString_);

    modules_ = std::make_unique<ModuleList>();
    voices_ = std::make_unique<VoiceManager>(time_);
    registry_ = std::make_unique<ParameterRegistry>();
    controllers_ = std::make_unique<ControllerMap>();
    for (auto& p : programs_) p = std::make_unique<Program>();
    for (int c = 0; c < 16; ++c) channelPrograms_[c] = c;
    midi_.clear();
    blockCounter_ = 0;
    // Left uninitialised: getChunk clears it before every use, and its pages
    // are then first touched on the thread that asks for the chunk.
    chunk_.reset(new char[kBankChunkSize]);

    setProgram(0);
    exp2Tables();  // built once per process; make sure it exists before audio runs

    outRead_ = 0;
    if (audioMaster) {
        setNumInputs(0);
        setNumOutputs(2);
        isSynth();
        programsAreChunks();
        canProcessReplacing();
    }
    voices_->allNotesOff();
    setEditor(createEditor(this));
    if (editor_) editor_->setKnobMode(2);
    sampleRate_ = 44100.0f;
    time_.setSampleRate(44100);
    modules_->sampleRateChanged(44100);
}

SynthCore::~SynthCore() {
    // The editor goes first: it may still hold references into the engine.
    delete editor_;
    editor_ = nullptr;
    modules_.reset();
    voices_.reset();
    controllers_.reset();  // writes the settings file
}

// ---------------------------------------------------------------- lifecycle

void SynthCore::setSampleRate(float rate) {
    AudioEffect::setSampleRate(rate);
    double r = rate;
    int integer = (r >= 1.0 && r < 2147483647.0) ? (int)r : (r >= 2147483647.0 ? 2147483647 : 1);
    time_.setSampleRate(integer);
    modules_->sampleRateChanged(integer);
}

void SynthCore::setBlockSize(Int32 size) { AudioEffect::setBlockSize(size); }

// ---------------------------------------------------------------- parameters

void SynthCore::setParameter(Int32 index, float value) {
    if ((std::uint32_t)index > (std::uint32_t)kScreenEntry) return;
    if (!(value > 0.0f)) value = 0.0f;  // also catches NaN
    if (value >= 1.0f) value = 1.0f;
    ParamRecord& e = (*registry_)[index];
    if (e.steps != 0) value = e.steps > 1 ? quantizeToSteps(value, e.steps) : 0.0f;
    e.value.store(value);
    if (index < kNumParams) programs_[currentProgram_.load()]->values[index].store(value);
    if (editor_) editor_->setParameter(index, value);
    modules_->parameterChanged(index, value);
    voices_->parameterChanged(index, value);
}

float SynthCore::getParameter(Int32 index) {
    if ((std::uint32_t)index > (std::uint32_t)kScreenEntry) return 0.0f;
    return (*registry_)[index].value.load();
}

void SynthCore::getParameterName(Int32 index, char* text) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *text = 0;
        return;
    }
    std::strcpy(text, (*registry_)[index].name);
}

void SynthCore::getParameterLabel(Int32 index, char* label) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *label = 0;
        return;
    }
    std::strcpy(label, (*registry_)[index].label);
}

void SynthCore::getParameterDisplay(Int32 index, char* text) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumParams) {
        *text = 0;
        return;
    }
    float2string((*registry_)[index].value.load(), text, 8);
}

// ---------------------------------------------------------------- programs

void SynthCore::setProgram(Int32 program) {
    if ((std::uint32_t)program >= (std::uint32_t)kNumPrograms) return;
    currentProgram_.store(program);
    modules_->setMuted(1);
    modules_->programChanged(program);
    applyCurrentProgram();
    modules_->setMuted(0);
}

void SynthCore::applyCurrentProgram() {
    Program& p = *programs_[currentProgram_.load()];
    for (int i = 0; i < kNumParams; ++i) setParameter(i, p.values[i].load());
}

void SynthCore::setProgramName(char* name) {
    if (name) programs_[currentProgram_.load()]->name.set(name);
}

void SynthCore::getProgramName(char* name) { programs_[currentProgram_.load()]->name.get(name, 28); }

bool SynthCore::getProgramNameIndexed(Int32, Int32 index, char* text) {
    if ((std::uint32_t)index >= (std::uint32_t)kNumPrograms) return false;
    programs_[index]->name.get(text, 28);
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

Int32 SynthCore::getPlugCategory() {
    return (cEffect_.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

Int32 SynthCore::canDo(char* text) {
    if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent") ||
        !std::strcmp(text, "midiProgramNames"))
        return 1;
    return -1;
}

bool SynthCore::getOutputProperties(Int32 index, VstPinProperties* p) {
    if (index != 0 && index != 1) return false;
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
    k->keyName[0] = 0;
    k->reserved = 0;
    k->flags = 0;
    return false;
}

// ---------------------------------------------------------------- audio

Int32 SynthCore::processEvents(VstEvents* events) {
    // Events of the previous call that never came due are applied now,
    // before this call's events are queued.
    while (!midi_.empty()) {
        const VstMidiEvent e = midi_.front();
        midi_.pop();
        dispatchMidi(e);
    }
    midi_.clear();
    blockCounter_ = 0;
    if (!events) return 1;
    for (Int32 i = 0; i < events->numEvents; ++i) {
        VstEvent* e = static_cast<VstEvent**>(events->events)[i];  // the host allocates numEvents entries
        if (!e || e->type != kVstMidiType) continue;
        VstMidiEvent copy;
        std::memcpy(&copy, e, sizeof copy);
        if (midi_.full()) dispatchMidi(midi_.takeForRoom());  // more than the queue holds in one call
        midi_.push(copy);
    }
    return 1;
}

void SynthCore::processReplacing(float**, float** outputs, Int32 frames) {
    if (frames <= 0 || !outputs) return;
    float* left = outputs[0];
    float* right = outputs[1];
    int n = frames;
    if (kBlockFrames - outRead_ > n) {
        // No block to render: the frames come from the last one, and no
        // floating-point operation runs, so the caller's mode stays as it is.
        std::memcpy(left, outLeft_ + outRead_, sizeof(float) * (size_t)n);
        std::memcpy(right, outRight_ + outRead_, sizeof(float) * (size_t)n);
        outRead_ += n;
        return;
    }
    platform::FlushToZeroScope ftz;  // rendering runs flush-to-zero
    while (n > 0) {
        int available = kBlockFrames - outRead_;
        if (available > n) {
            std::memcpy(left, outLeft_ + outRead_, sizeof(float) * (size_t)n);
            std::memcpy(right, outRight_ + outRead_, sizeof(float) * (size_t)n);
            outRead_ += n;
            return;
        }
        std::memcpy(left, outLeft_ + outRead_, sizeof(float) * (size_t)available);
        std::memcpy(right, outRight_ + outRead_, sizeof(float) * (size_t)available);
        left += available;
        right += available;
        n -= available;
        renderBlock();
        outRead_ = 0;
    }
}

void SynthCore::renderBlock() {
    if (VstTimeInfo* ti = getTimeInfo(kVstPpqPosValid | kVstTempoValid)) {
        time_.beatsPerBlock.store((float)((1.0 / 60.0) / (double)time_.blocksPerSecond.load() * ti->tempo));
        time_.ppqPosition.store((float)ti->ppqPos);
    } else {
        time_.ppqPosition.store(0.0f);
        time_.beatsPerBlock.store((float)((1.0 / 60.0) / (double)time_.blocksPerSecond.load() * 120.0));
    }
    modules_->processOwned(outLeft_, outRight_);  // only this routine writes the output block
    voices_->renderKeyboard();
    // Frames rendered since the last processEvents; held once past any
    // event time, so that a host that sends no events for hours cannot
    // overflow it.
    if (blockCounter_ < (1 << 30)) blockCounter_ += kBlockFrames;
    voices_->drainPostedKeys();
    while (!midi_.empty() && midi_.front().deltaFrames <= blockCounter_) {
        const VstMidiEvent e = midi_.front();
        midi_.pop();
        dispatchMidi(e);
    }
}

void SynthCore::dispatchMidi(const VstMidiEvent& e) {
    const int status = (unsigned char)e.midiData[0] & 0xF0;
    const int data1 = (unsigned char)e.midiData[1] & 0x7F;
    const int data2 = (unsigned char)e.midiData[2] & 0x7F;
    switch (status) {
        case 0x90:
            if (data2 != 0)
                voices_->noteOn(data1, data2);
            else
                voices_->noteOff(data1);
            break;
        case 0x80: voices_->noteOff(data1); break;
        case 0xB0:
            controllerToParameters((unsigned char)e.midiData[1], (float)data2 / 127.0f);
            if (data1 == 64) voices_->sustainPedal(data2);
            if (data1 == 123 || data1 == 126) voices_->allNotesOff();
            break;
        case 0xE0: voices_->pitchBend((float)((data2 << 7) | data1) * (1.0f / 16384.0f)); break;
        default: break;
    }
}

// controller: the message's second byte as sent; a malformed one of 128 or
// more drives nothing (pairsFor is empty for it, as for controller 0).
void SynthCore::controllerToParameters(int controller, float value) {
    const ControllerMap& map = *controllers_;
    const ControllerMap::Range pairs = map.pairsFor(controller);
    for (int j = pairs.first; j < pairs.last; ++j) setParameterAutomated(map.parameter(j), value);
}
