/*
 * Builds the instrument on SynthEngine and loads VST bank files into it. The constructor lists
 * both sections and binds their controls before loading the bank, so later values reach wired
 * sections. The effects take the modular output and feed the module list.
 */
#include "engine/Instrument.h"

#include <cstdint>
#include <cstring>

#include "platform/Resources.h"

namespace {

constexpr int kBankResourceId = 218;
constexpr std::size_t kBankHeaderSize = 160;

std::uint32_t bigEndian32(const unsigned char* p) {
    return ((std::uint32_t)p[0] << 24) | ((std::uint32_t)p[1] << 16) | ((std::uint32_t)p[2] << 8) | p[3];
}

}  // namespace

Instrument::Instrument() : Instrument(std::make_unique<ControllerMap>()) {}

Instrument::Instrument(std::unique_ptr<ControllerMap> controllers) : SynthEngine(std::move(controllers)) {
    modular_ = std::make_unique<MoModular>(engineTime(), voices().cvPort(), voices().gatePort());
    moduleList().add(modular_.get());
    effect_ = std::make_unique<MoEffect>(engineTime());
    moduleList().add(effect_.get());

    modular_->bindControls(registry());
    bindParameter("Glide", voices().glide);
    bindParameter("Mono", voices().mono);
    bindParameter("BendRange", voices().bendRange);
    effect_->bindControls(registry());

    effect_->setInput(&modular_->output());
    moduleList().setSource(&effect_->output());
    bindParameter("MasterVol", moduleList().masterVol);
    bindParameter("MasterPan", moduleList().masterPan);

    platform::ResourceData bank = platform::findResource("FXB", kBankResourceId);
    if (bank) bankLoaded_ = loadBankFile(bank.data, bank.size);
    // The base constructor also selected program 0, but before these sections existed; repeating
    // it sends them the program's values even when no bank was found.
    setProgram(0);
    setSampleRate(44100.0f);
}

Instrument::~Instrument() {
    modular_.reset();
    effect_.reset();
}

bool Instrument::loadBankFile(const unsigned char* data, std::size_t size) {
    if (!data || size < kBankHeaderSize) return false;
    if (std::memcmp(data, "CcnK", 4) != 0 || std::memcmp(data + 8, "FBCh", 4) != 0) return false;
    std::uint32_t chunkSize = bigEndian32(data + 156);
    // A stored length beyond the data is cut to what is there: 1000 bytes claiming a 5000-byte
    // chunk give 840.
    if (chunkSize > size - kBankHeaderSize) chunkSize = (std::uint32_t)(size - kBankHeaderSize);
    setChunk(data + kBankHeaderSize, (int)chunkSize, false);
    return true;
}
