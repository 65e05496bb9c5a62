// The general VST 2.4 shell of a synthesizer engine: it answers the host,
// translates its events, parameters, programs and chunks into engine calls,
// gives the engine the host's time and automation, owns the editor and lets
// it reach the instance (EditorOwner). It knows nothing of the particular
// sections.
#pragma once

#include <memory>

#include "core/EditorOwner.h"
#include "engine/SynthEngine.h"
#include "vst/AudioEffect.h"

// EngineHost is a private base, so outside code cannot use the instance as the engine's host; the
// constructor hands it over with attach(*this). The two public bases share some method names, such
// as getParameter, and one override here serves both: a call from the host and one from the editor
// run the same code.
class SynthCore : public vst::AudioEffectX, public EditorOwner, private EngineHost {
public:
    static constexpr int kNumPrograms = SynthEngine::kNumPrograms;
    static constexpr int kProgramChunkSize = SynthEngine::kProgramChunkSize;
    static constexpr int kBankChunkSize = SynthEngine::kBankChunkSize;

    // Carries engine (built before, without a host) for the host at
    // audioMaster, and creates the editor.
    SynthCore(vst::HostCallback audioMaster, std::unique_ptr<SynthEngine> engine);
    ~SynthCore() override;

    // ---- lifecycle (host threads) ----
    void setSampleRate(float rate) override;
    // The engine is not told of the block size; render() gets the frame count with each call.
    void setBlockSize(vst::Int32 size) override { AudioEffect::setBlockSize(size); }
    // Suspending leaves the engine's state as it is; the next processReplacing() goes on from
    // there.
    void suspend() override {}

    // ---- audio thread ----
    void processReplacing(float** inputs, float** outputs, vst::Int32 frames) override;
    // Queues the events for the block that processReplacing() renders next, so the host has to
    // call it before that block.
    vst::Int32 processEvents(vst::VstEvents* events) override;

    // ---- parameters (any thread; getParameter and setParameterAutomated
    // are also the editor's, EditorOwner) ----
    void setParameter(vst::Int32 index, float value) override { engine_->setParameter(index, value); }
    float getParameter(vst::Int32 index) override { return engine_->getParameter(index); }
    // Both bases declare this method. The qualified name picks the host side's version; an
    // unqualified call would come back here and recurse without end.
    void setParameterAutomated(vst::Int32 index, float value) override {
        AudioEffect::setParameterAutomated(index, value);
    }
    void getParameterName(vst::Int32 index, char* text) override;
    void getParameterLabel(vst::Int32 index, char* label) override;
    void getParameterDisplay(vst::Int32 index, char* text) override;
    bool canParameterBeAutomated(vst::Int32) override { return true; }
    bool string2parameter(vst::Int32, char*) override { return false; }
    bool getParameterProperties(vst::Int32, void*) override { return false; }

    // ---- programs and chunks (user-interface threads) ----
    vst::Int32 getProgram() override { return engine_->currentProgram(); }
    void setProgram(vst::Int32 program) override { engine_->setProgram(program); }
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;
    bool beginSetProgram() override { return true; }
    bool endSetProgram() override { return true; }
    vst::Int32 getChunk(void** data, bool isPreset) override { return engine_->getChunk(data, isPreset); }
    vst::Int32 setChunk(void* data, vst::Int32 byteSize, bool isPreset) override {
        return engine_->setChunk(data, byteSize, isPreset);
    }

    // ---- host queries ----
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::Int32 getVendorVersion() override { return 1000; }
    // 2400 is how VST 2 writes version 2.4.
    vst::Int32 getVstVersion() override { return 2400; }
    vst::Int32 getPlugCategory() override;
    // Zero leaves the host to its default handling; in VST 2 a plug-in without a tail would answer
    // 1.
    vst::Int32 getTailSize() override { return 0; }
    vst::Int32 canDo(char* text) override;
    bool getInputProperties(vst::Int32, vst::VstPinProperties*) override { return false; }
    bool getOutputProperties(vst::Int32 index, vst::VstPinProperties* properties) override;
    bool getSpeakerArrangement(void** input, void** output) override;
    bool setBypass(bool) override { return false; }
    vst::Int32 getMidiProgramName(vst::Int32 channel, vst::MidiProgramName* p) override;
    vst::Int32 getCurrentMidiProgram(vst::Int32 channel, vst::MidiProgramName* p) override;
    vst::Int32 getMidiProgramCategory(vst::Int32 channel, vst::MidiProgramCategory* c) override;
    // The names that getMidiProgramName() gives are constant, so a host has no reason to fetch
    // them again.
    bool hasMidiProgramsChanged(vst::Int32) override { return false; }
    bool getMidiKeyName(vst::Int32 channel, vst::MidiKeyName* k) override;
    // Zero does not narrow the input: processEvents() queues MIDI events whatever their channel.
    vst::Int32 getNumMidiInputChannels() override { return 0; }
    vst::Int32 getNumMidiOutputChannels() override { return 0; }

    // ---- the editor (EditorOwner) ----
    ParamRecord* parameterEntries() override { return engine_->registry().entries(); }
    int findParameter(const char* name) const override { return engine_->findParameter(name); }
    // Each beginEdit needs its endEdit, since hosts treat the changes in between as one gesture.
    // The qualified calls avoid recursion into these overrides.
    bool beginEdit(vst::Int32 index) override { return AudioEffectX::beginEdit(index); }
    bool endEdit(vst::Int32 index) override { return AudioEffectX::endEdit(index); }
    // Editor notes go to the voices directly, not through queueEvent(), so they carry no frame
    // position.
    void postNoteOn(int key, int velocity) override { engine_->voices().postNoteOn(key, velocity); }
    void postNoteOff(int key) override { engine_->voices().postNoteOff(key); }
    int heldKey(int lane) const override { return engine_->voices().note(lane); }
    LampRecord* lamps(int slot) override;
    std::string settingsPath() const override { return engine_->settingsPath(); }
    // The map saves its settings file when it is destroyed, so an assignment changed here is
    // written then at the latest.
    void learnController(int index) override { engine_->controllerMap().learn(index); }
    void cancelLearning() override { engine_->controllerMap().cancelLearning(); }
    int learningParameter() const override { return engine_->controllerMap().learningParameter(); }
    int controllerOf(int index) const override { return engine_->controllerMap().controllerFor(index); }
    void forgetController(int index) override { engine_->controllerMap().forget(index); }

    // ---- the engine, for the format's tools and tests ----
    SynthEngine& engine() { return *engine_; }
    ModuleSlot* moduleSlot(int slot) { return engine_->moduleSlot(slot); }
    ParameterRegistry& registry() { return engine_->registry(); }
    ModuleList& moduleList() { return engine_->moduleList(); }
    VoiceManager& voices() { return engine_->voices(); }
    Program& program(int p) { return engine_->program(p); }
    // This getter and the three below load one value at a time, so two read in a row may belong to
    // different blocks.
    int sampleRateInt() const { return engine_->engineTime().sampleRate.load(); }
    float blocksPerSecond() const { return engine_->engineTime().blocksPerSecond.load(); }
    float beatsPerBlock() const { return engine_->engineTime().beatsPerBlock.load(); }
    float ppqPosition() const { return engine_->engineTime().ppqPosition.load(); }
    unsigned midiEventsAppliedEarly() const { return engine_->midiEventsAppliedEarly(); }

private:
    // EngineHost
    bool hostTime(double& tempo, double& ppqPosition) override;
    void parameterWritten(int index, float value) override;
    void parameterAutomated(int index, float value) override;

    // Room for 31 characters and the terminator; copyName() cuts longer text.
    char effectName_[32];
    char productString_[32];
    char vendorString_[32];
    // Must not be null: the constructor and the methods use it unchecked. It is destroyed after
    // the destructor's body, in which the editor goes.
    std::unique_ptr<SynthEngine> engine_;
    // Indexed by MIDI channel 0..15; the constructor gives channel c program c, so channel 9
    // starts with program 9.
    int channelPrograms_[16];
};
