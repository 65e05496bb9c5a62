// The general synthesizer engine, free of any plug-in format: the parameter
// registry, the programs and the state chunk, the controller map, the MIDI
// queue and its dispatch, the voices, the list of processing sections and the
// output block, rendered in blocks of 128 frames whatever the host's block
// size. It knows nothing of the particular sections (Instrument adds them);
// what it needs of the plug-in format that carries it, it asks through
// EngineHost.
#pragma once

#include <memory>

#include "core/Atomic.h"
#include "core/EngineTime.h"
#include "core/Lanes.h"
#include "engine/ControllerMap.h"
#include "engine/MidiQueue.h"
#include "engine/Parameters.h"
#include "engine/Program.h"
#include "engine/VoiceManager.h"
#include "modular/ModuleList.h"

struct ModuleSlot;

// What the engine asks of the plug-in format that carries it.
class EngineHost {
public:
    // Audio thread, once per rendered block: the host's tempo (quarter notes
    // per minute) and musical position (quarter notes); false when the host
    // gives none.
    virtual bool hostTime(double& tempo, double& ppqPosition) = 0;
    // Thread that writes a parameter, once the value is stored and before
    // the sections hear of it (the format shows it in its editor).
    virtual void parameterWritten(int index, float value) = 0;
    // Audio thread: a parameter that a MIDI controller has just written, for
    // the host's automation.
    virtual void parameterAutomated(int index, float value) = 0;

protected:
    ~EngineHost() = default;
};

class SynthEngine {
public:
    static constexpr int kNumPrograms = 128;
    static constexpr int kProgramChunkSize = 5134;
    static constexpr int kBankChunkSize = 656644;

    // The controller map from the settings file beside the library.
    SynthEngine();
    // The controller map given (one read from settings text in memory, for
    // an engine that writes no settings file).
    explicit SynthEngine(std::unique_ptr<ControllerMap> controllers);
    virtual ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Construction: the format that carries the engine. Until then there is
    // no host time (120 beats per minute from position 0) and nobody hears
    // of parameter writes.
    void attach(EngineHost& host) { host_ = &host; }

    // ---- lifecycle (host threads) ----
    // The host's rate: the integer rate (truncated, at least 1) and blocks
    // per second for the sections, which all hear of it.
    void setSampleRate(float rate);

    // ---- audio thread ----
    // The start of a host call's events: the events of the previous call
    // that never came due are applied now, the queue starts empty and the
    // frames since the events count from 0.
    void beginEvents();
    // One event of the call, in the order the host gave them. A full queue
    // makes room by applying its earliest plain controller at once (see
    // MidiQueue).
    void queueEvent(const MidiEvent& event);
    // frames of the output into left and right, rendering a new block of
    // 128 frames whenever the last one is used up; the output runs one block
    // behind rendering.
    void render(float* left, float* right, int frames);

    // ---- parameters (any thread) ----
    // Clamps to 0..1 (a NaN to 0), puts a stepped parameter on its step,
    // stores it in the registry and the current program, then tells the
    // host, every section (then the master stage) and the voices. Indices
    // outside 0..270 are ignored.
    void setParameter(int index, float value);
    // The stored value; 0 outside 0..270.
    float getParameter(int index) const;

    // ---- programs and chunks (user-interface threads) ----
    int currentProgram() const { return currentProgram_.load(); }
    // Mutes the sections around the writes of the program's 270 values.
    void setProgram(int program);
    Program& program(int p) { return *programs_[p]; }
    // The state chunk (patch text) of the current program or of the bank;
    // the buffer stays valid until the next call.
    int getChunk(void** data, bool isPreset);
    // Reads a chunk: the bank form replaces the programs, the program form
    // the current one; both apply the current program. Always 1.
    int setChunk(const void* data, int byteSize, bool isPreset);

    // ---- for the sections, the editor and the format ----
    // Slot s (1..10) of the modular section, or null when there is none.
    virtual ModuleSlot* moduleSlot(int /*slot*/) { return nullptr; }
    ParameterRegistry& registry() { return *registry_; }
    int findParameter(const char* name) const { return registry_->findParameter(name); }
    void bindParameter(const char* name, ParamBinding& b) { registry_->bindParameter(name, b); }
    ModuleList& moduleList() { return *modules_; }
    VoiceManager& voices() { return *voices_; }
    // The settings file beside the library that the controller map reads.
    const std::string& settingsPath() const { return controllers_->path(); }
    // The controller map, whose learning requests any thread may make.
    ControllerMap& controllerMap() { return *controllers_; }
    // Rate, tempo and the noise generator (audio thread only) for the modules.
    EngineTime& engineTime() { return time_; }
    // MIDI events applied ahead of their time because one call brought more
    // than the queue holds.
    unsigned midiEventsAppliedEarly() const { return midi_.appliedEarly(); }

protected:
    // The parameter writes of a chunk, applied to the registry.
    void applyCurrentProgram();

private:
    // Audio thread.
    void renderBlock();
    void dispatchMidi(const MidiEvent& e);
    void controllerToParameters(int controller, float value);

    EngineHost* host_ = nullptr;
    std::unique_ptr<ParameterRegistry> registry_;
    std::unique_ptr<Program> programs_[kNumPrograms];
    Atomic<int> currentProgram_{0};
    EngineTime time_;
    std::unique_ptr<VoiceManager> voices_;
    std::unique_ptr<ModuleList> modules_;
    std::unique_ptr<ControllerMap> controllers_;
    MidiQueue midi_;
    float outLeft_[kBlockFrames] = {};
    float outRight_[kBlockFrames] = {};
    int outRead_ = 0;
    int blockCounter_ = 0;  // frames rendered since the last beginEvents
    std::unique_ptr<char[]> chunk_;
};
