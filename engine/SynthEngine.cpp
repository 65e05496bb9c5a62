#include "engine/SynthEngine.h"

#include <cstdint>
#include <cstring>

#include "core/Dsp.h"
#include "platform/FloatMode.h"

SynthEngine::SynthEngine() : SynthEngine(std::make_unique<ControllerMap>()) {}

SynthEngine::SynthEngine(std::unique_ptr<ControllerMap> controllers) {
    modules_ = std::make_unique<ModuleList>();
    voices_ = std::make_unique<VoiceManager>(time_);
    registry_ = std::make_unique<ParameterRegistry>();
    controllers_ = std::move(controllers);
    for (auto& p : programs_) p = std::make_unique<Program>();
    midi_.clear();
    blockCounter_ = 0;
    // Left uninitialised: getChunk clears it before every use, and its pages
    // are then first touched on the thread that asks for the chunk.
    chunk_.reset(new char[kBankChunkSize]);

    setProgram(0);
    exp2Tables();  // built once per process; make sure it exists before audio runs
    outRead_ = 0;
    voices_->allNotesOff();
}

SynthEngine::~SynthEngine() {
    modules_.reset();
    voices_.reset();
    controllers_.reset();  // writes the settings file
}

// ---------------------------------------------------------------- lifecycle

void SynthEngine::setSampleRate(float rate) {
    double r = rate;
    int integer = (r >= 1.0 && r < 2147483647.0) ? (int)r : (r >= 2147483647.0 ? 2147483647 : 1);
    time_.setSampleRate(integer);
    modules_->sampleRateChanged(integer);
}

// ---------------------------------------------------------------- parameters

void SynthEngine::setParameter(int index, float value) {
    if ((std::uint32_t)index > (std::uint32_t)kScreenEntry) return;
    if (!(value > 0.0f)) value = 0.0f;  // also catches NaN
    if (value >= 1.0f) value = 1.0f;
    ParamRecord& e = (*registry_)[index];
    if (e.steps != 0) value = e.steps > 1 ? quantizeToSteps(value, e.steps) : 0.0f;
    e.value.store(value);
    if (index < kNumParams) programs_[currentProgram_.load()]->values[index].store(value);
    if (host_) host_->parameterWritten(index, value);
    modules_->parameterChanged(index, value);
    voices_->parameterChanged(index, value);
}

float SynthEngine::getParameter(int index) const {
    if ((std::uint32_t)index > (std::uint32_t)kScreenEntry) return 0.0f;
    return (*registry_)[index].value.load();
}

// ---------------------------------------------------------------- programs

void SynthEngine::setProgram(int program) {
    if ((std::uint32_t)program >= (std::uint32_t)kNumPrograms) return;
    currentProgram_.store(program);
    modules_->setMuted(1);
    modules_->programChanged(program);
    applyCurrentProgram();
    modules_->setMuted(0);
}

void SynthEngine::applyCurrentProgram() {
    Program& p = *programs_[currentProgram_.load()];
    for (int i = 0; i < kNumParams; ++i) setParameter(i, p.values[i].load());
}

// ---------------------------------------------------------------- audio

void SynthEngine::beginEvents() {
    // Events of the previous call that never came due are applied now,
    // before this call's events are queued.
    while (!midi_.empty()) {
        const MidiEvent e = midi_.front();
        midi_.pop();
        dispatchMidi(e);
    }
    midi_.clear();
    blockCounter_ = 0;
}

void SynthEngine::queueEvent(const MidiEvent& event) {
    if (midi_.full()) dispatchMidi(midi_.takeForRoom());  // more than the queue holds in one call
    midi_.push(event);
}

void SynthEngine::render(float* left, float* right, int frames) {
    if (frames <= 0) return;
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

void SynthEngine::renderBlock() {
    double tempo, ppq;
    if (host_ && host_->hostTime(tempo, ppq)) {
        time_.beatsPerBlock.store((float)((1.0 / 60.0) / (double)time_.blocksPerSecond.load() * tempo));
        time_.ppqPosition.store((float)ppq);
    } else {
        time_.ppqPosition.store(0.0f);
        time_.beatsPerBlock.store((float)((1.0 / 60.0) / (double)time_.blocksPerSecond.load() * 120.0));
    }
    modules_->processOwned(outLeft_, outRight_);  // only this routine writes the output block
    voices_->renderKeyboard();
    // Frames rendered since the last beginEvents; held once past any event
    // time, so that a host that sends no events for hours cannot overflow it.
    if (blockCounter_ < (1 << 30)) blockCounter_ += kBlockFrames;
    voices_->drainPostedKeys();
    while (!midi_.empty() && midi_.front().deltaFrames <= blockCounter_) {
        const MidiEvent e = midi_.front();
        midi_.pop();
        dispatchMidi(e);
    }
}

void SynthEngine::dispatchMidi(const MidiEvent& e) {
    const int status = e.bytes[0] & 0xF0;
    const int data1 = e.bytes[1] & 0x7F;
    const int data2 = e.bytes[2] & 0x7F;
    switch (status) {
    case 0x90:
        if (data2 != 0)
            voices_->noteOn(data1, data2);
        else
            voices_->noteOff(data1);
        break;
    case 0x80:
        voices_->noteOff(data1);
        break;
    case 0xB0:
        controllerToParameters(e.bytes[1], (float)data2 / 127.0f);
        if (data1 == 64) voices_->sustainPedal(data2);
        if (data1 == 123 || data1 == 126) voices_->allNotesOff();
        break;
    case 0xE0:
        voices_->pitchBend((float)((data2 << 7) | data1) * (1.0f / 16384.0f));
        break;
    default:
        break;
    }
}

// controller: the message's second byte as sent; a malformed one of 128 or
// more drives nothing (pairsFor is empty for it, as for controller 0). The
// map first takes the editor's requests, so that a controller just learned
// drives its parameter from this message on.
void SynthEngine::controllerToParameters(int controller, float value) {
    ControllerMap& map = *controllers_;
    map.receive(controller);
    const ControllerMap::Range pairs = map.pairsFor(controller);
    for (int j = pairs.first; j < pairs.last; ++j) {
        const int index = map.parameter(j);
        setParameter(index, value);
        if (host_) host_->parameterAutomated(index, value);
    }
}
