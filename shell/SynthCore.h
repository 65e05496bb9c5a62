// The general synthesizer shell: answers the host, owns the parameter
// registry, the programs, the controller map, the MIDI queue, the output
// buffering and the list of processing sections, and creates the editor. It
// knows nothing of the particular sections.
#pragma once

#include <memory>

#include "core/Atomic.h"
#include "core/Dsp.h"
#include "engine/ControllerMap.h"
#include "engine/MidiQueue.h"
#include "engine/Parameters.h"
#include "engine/Program.h"
#include "engine/VoiceManager.h"
#include "modular/ModuleList.h"
#include "modular/ModuleSlot.h"
#include "vst/AudioEffect.h"

class SynthCore : public vst::AudioEffectX {
public:
    static constexpr int kNumPrograms = 128;
    static constexpr int kProgramChunkSize = 5134;
    static constexpr int kBankChunkSize = 656644;

    SynthCore(vst::HostCallback audioMaster, int numPrograms = kNumPrograms, int numParams = kNumParams);
    ~SynthCore() override;

    // ---- lifecycle (host threads) ----
    void setSampleRate(float rate) override;
    void setBlockSize(vst::Int32 size) override;
    void suspend() override {}

    // ---- audio thread ----
    void processReplacing(float** inputs, float** outputs, vst::Int32 frames) override;
    vst::Int32 processEvents(vst::VstEvents* events) override;

    // ---- parameters (any thread) ----
    void setParameter(vst::Int32 index, float value) override;
    float getParameter(vst::Int32 index) override;
    void getParameterName(vst::Int32 index, char* text) override;
    void getParameterLabel(vst::Int32 index, char* label) override;
    void getParameterDisplay(vst::Int32 index, char* text) override;
    bool canParameterBeAutomated(vst::Int32) override { return true; }
    bool string2parameter(vst::Int32, char*) override { return false; }
    bool getParameterProperties(vst::Int32, void*) override { return false; }

    // ---- programs and chunks (user-interface threads) ----
    vst::Int32 getProgram() override { return currentProgram_.load(); }
    void setProgram(vst::Int32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;
    bool beginSetProgram() override { return true; }
    bool endSetProgram() override { return true; }
    vst::Int32 getChunk(void** data, bool isPreset) override;
    vst::Int32 setChunk(void* data, vst::Int32 byteSize, bool isPreset) override;

    // ---- host queries ----
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::Int32 getVendorVersion() override { return 1000; }
    vst::Int32 getVstVersion() override { return 2400; }
    vst::Int32 getPlugCategory() override;
    vst::Int32 getTailSize() override { return 0; }
    vst::Int32 canDo(char* text) override;
    bool getInputProperties(vst::Int32, vst::VstPinProperties*) override { return false; }
    bool getOutputProperties(vst::Int32 index, vst::VstPinProperties* properties) override;
    bool getSpeakerArrangement(void** input, void** output) override;
    bool setBypass(bool) override { return false; }
    vst::Int32 getMidiProgramName(vst::Int32 channel, vst::MidiProgramName* p) override;
    vst::Int32 getCurrentMidiProgram(vst::Int32 channel, vst::MidiProgramName* p) override;
    vst::Int32 getMidiProgramCategory(vst::Int32 channel, vst::MidiProgramCategory* c) override;
    bool hasMidiProgramsChanged(vst::Int32) override { return false; }
    bool getMidiKeyName(vst::Int32 channel, vst::MidiKeyName* k) override;
    vst::Int32 getNumMidiInputChannels() override { return 0; }
    vst::Int32 getNumMidiOutputChannels() override { return 0; }

    // ---- for the sections and the editor ----
    // Slot s (1..10) of the modular section, or null when the instrument has none.
    virtual ModuleSlot* moduleSlot(int /*slot*/) { return nullptr; }
    ParameterRegistry& registry() { return *registry_; }
    int findParameter(const char* name) const { return registry_->findParameter(name); }
    void bindParameter(const char* name, ParamBinding& b) { registry_->bindParameter(name, b); }
    ModuleList& moduleList() { return *modules_; }
    VoiceManager& voices() { return *voices_; }
    ControllerMap& controllerMap() { return *controllers_; }
    Program& program(int p) { return *programs_[p]; }

    int sampleRateInt() const { return time_.sampleRate.load(); }
    float blocksPerSecond() const { return time_.blocksPerSecond.load(); }
    float beatsPerBlock() const { return time_.beatsPerBlock.load(); }
    float ppqPosition() const { return time_.ppqPosition.load(); }
    // Rate, tempo and the noise generator (audio thread only) for the modules.
    EngineTime& engineTime() { return time_; }
    // MIDI events applied ahead of their time because one processEvents call
    // brought more than the queue holds.
    unsigned midiEventsAppliedEarly() const { return midi_.appliedEarly(); }

protected:
    // Audio thread.
    void renderBlock();
    void dispatchMidi(const vst::VstMidiEvent& e);
    void controllerToParameters(int controller, float value);

    // The parameter writes of a chunk, applied to the registry.
    void applyCurrentProgram();

    char effectName_[32];
    char productString_[32];
    char vendorString_[32];
    std::unique_ptr<ParameterRegistry> registry_;
    std::unique_ptr<Program> programs_[kNumPrograms];
    Atomic<int> currentProgram_{0};
    EngineTime time_;
    std::unique_ptr<VoiceManager> voices_;
    std::unique_ptr<ModuleList> modules_;
    std::unique_ptr<ControllerMap> controllers_;
    MidiQueue midi_;
    int channelPrograms_[16];
    float outLeft_[kBlockFrames] = {};
    float outRight_[kBlockFrames] = {};
    int outRead_ = 0;
    int blockCounter_ = 0;  // frames rendered since the last processEvents
    std::unique_ptr<char[]> chunk_;
};
