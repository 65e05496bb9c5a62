// A minimal VST 2.4 host for one plug-in instance: loads a library by path,
// answers the plug-in's host callbacks, delivers MIDI, runs the audio process
// into owned float buffers and reads and writes parameters, programs and
// chunks. Used by the command-line host and by the integration tests.
//
// Threads: every member function is meant for one host thread (the caller's),
// which plays both the user-interface and the audio thread of a real host.
// The host callback may be entered from any thread the plug-in uses; it only
// reads the transport and appends to the automation and edit logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vst/VstAbi.h"

namespace host {

// One parameter change the plug-in reported through audioMasterAutomate.
struct AutomationRecord {
    int index = 0;
    float value = 0.0f;
};

// The start (audioMasterBeginEdit) or end (audioMasterEndEdit) of an edit
// of one parameter that the plug-in reported; `automations` is the size of
// the automation log at that moment, which places it among the automations.
struct EditRecord {
    bool begin = false;
    int index = 0;
    std::size_t automations = 0;
};

// A request of the plug-in's editor for another window size
// (audioMasterSizeWindow), in pixels, with the host's answer; `automations`
// places it among the automations.
struct SizeRequest {
    int width = 0, height = 0;
    bool granted = false;
    std::size_t automations = 0;
};

// One short MIDI message for the next process call; deltaFrames counts from
// the start of that call's block.
struct MidiMessage {
    int deltaFrames = 0;
    std::uint8_t data[3] = {0, 0, 0};
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();  // closes and unloads a loaded plug-in
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library, calls its VSTPluginMain (or main) with this host's
    // callback and checks the effect's magic. Returns an empty string on
    // success, else one line describing the failure. Does not send effOpen.
    std::string load(const std::string& path);
    // Suspends the instance if resumed, sends effClose (which ends the
    // instance) and unloads the library. Safe to call when nothing is loaded.
    void unload();
    bool loaded() const { return effect_ != nullptr; }
    vst::AEffect* effect() const { return effect_; }
    const std::string& path() const { return path_; }

    // Raw dispatcher call; 0 when nothing is loaded.
    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);

    // ---- lifecycle ----
    void open();  // effOpen (once; unload sends effClose)
    void setSampleRate(double rate);
    void setBlockSize(int frames);  // also sizes the audio buffers
    double sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }
    // effMainsChanged 1, then effStartProcess; suspend undoes both.
    void resume();
    void suspend();
    bool resumed() const { return resumed_; }

    // ---- transport reported through audioMasterGetTime ----
    // Sets the position of the next block. Each process call then advances the
    // sample position and, at the current tempo, the quarter-note position.
    void setTransport(double samplePos, double ppqPos, double tempoBpm);
    const vst::VstTimeInfo& timeInfo() const { return timeInfo_; }

    // ---- audio and MIDI ----
    // Hands the messages to effProcessEvents, sorted by deltaFrames (stable).
    // The event records stay valid until the next sendMidi call. An empty list
    // still calls effProcessEvents with no events.
    void sendMidi(const std::vector<MidiMessage>& messages);
    // Runs processReplacing (or the accumulating process when the plug-in
    // has none) over frames frames; inputs are silent, outputs are cleared
    // first. frames above the block size grow the buffers.
    void process(int frames);
    int numOutputs() const { return effect_ ? effect_->numOutputs : 0; }
    int numInputs() const { return effect_ ? effect_->numInputs : 0; }
    const float* output(int channel) const;
    // Processor time spent inside effProcessEvents and the process calls, in
    // seconds (CLOCK_PROCESS_CPUTIME_ID, so plug-in worker threads count).
    double processCpuSeconds() const { return cpuSeconds_; }

    // ---- parameters ----
    int numParams() const { return effect_ ? effect_->numParams : 0; }
    float getParameter(int index) const;
    void setParameter(int index, float value);
    std::string parameterName(int index);
    std::string parameterDisplay(int index);
    std::string parameterLabel(int index);
    // Index of the parameter whose name matches ignoring case, or -1.
    int findParameter(const std::string& name);

    // ---- programs ----
    int numPrograms() const { return effect_ ? effect_->numPrograms : 0; }
    int program();
    void setProgram(int index);
    std::string programName(int index);  // effGetProgramNameIndexed
    std::string currentProgramName();    // effGetProgramName
    // Whether the plug-in answers effGetProgramNameIndexed (asked for program
    // 0). Some plug-ins only name the current program.
    bool hasIndexedProgramNames();
    // For plug-ins without indexed names: selects the program, reads its name
    // and selects the previous program again.
    std::string programNameBySelecting(int index);
    // Index of the program whose name matches ignoring case, or -1; uses
    // programNameBySelecting when indexed names are not answered.
    int findProgram(const std::string& name);

    // ---- state ----
    bool usesChunks() const { return effect_ && (effect_->flags & vst::effFlagsProgramChunks); }
    std::vector<std::uint8_t> getChunk(bool preset);
    // Returns the plug-in's answer to effSetChunk.
    vst::IntPtr setChunk(const std::vector<std::uint8_t>& data, bool preset);

    // ---- identity ----
    std::string effectName();
    std::string vendorString();
    std::string productString();
    int vendorVersion();
    int vstVersion();
    int category();
    int canDo(const char* what);  // 1 yes, -1 no, 0 unknown
    bool pinProperties(bool output, int index, vst::VstPinProperties& pin);

    // ---- automation reported by the plug-in ----
    const std::vector<AutomationRecord>& automationLog() const { return automation_; }
    // Begin-edit and end-edit reports, in order.
    const std::vector<EditRecord>& editLog() const { return edits_; }
    // Clears both logs (and the size requests).
    void clearAutomationLog() {
        automation_.clear();
        edits_.clear();
        sizeRequests_.clear();
    }

    // ---- the editor's window ----
    // How the host answers the editor's size-window requests: the handler
    // gets the width and height and resizes the host's window, returning
    // true when it did. Without a handler every request is refused. Every
    // request is logged.
    void onSizeWindow(std::function<bool(int width, int height)> handler) { sizeWindow_ = std::move(handler); }
    const std::vector<SizeRequest>& sizeRequests() const { return sizeRequests_; }

private:
    static vst::IntPtr hostCallback(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value,
                                    void* ptr, float opt);
    vst::IntPtr answer(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt);
    std::string textQuery(vst::Int32 opcode, vst::Int32 index);
    // Sizes the channel buffers for max(frames, block size) frames and clears
    // the first frames of each.
    void prepareBuffers(int frames);

    void* library_ = nullptr;
    vst::AEffect* effect_ = nullptr;
    std::string path_;
    bool opened_ = false;
    bool resumed_ = false;
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;

    vst::VstTimeInfo timeInfo_{};
    std::vector<AutomationRecord> automation_;
    std::vector<EditRecord> edits_;
    std::vector<SizeRequest> sizeRequests_;
    std::function<bool(int, int)> sizeWindow_;

    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    double cpuSeconds_ = 0.0;

    std::vector<vst::VstMidiEvent> midiEvents_;
    std::vector<vst::IntPtr> eventList_;  // storage of the VstEvents record
};

}  // namespace host
