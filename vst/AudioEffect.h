// Our plug-in side of the VST 2.4 interface: the AEffect record, the static
// entry points the host calls through it, and a dispatcher that routes the
// opcodes to virtual operations of AudioEffect / AudioEffectX. Plug-ins
// override the operations they serve; everything else answers 0.
#pragma once

#include <memory>

#include "vst/VstAbi.h"

namespace vst {

class AudioEffect;

// The editor side of an effect. The effect owns it and deletes it.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
    virtual ~AEffEditor() = default;

    // User-interface thread.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    virtual bool open(void* window) {
        systemWindow_ = window;
        return false;
    }
    virtual void close() { systemWindow_ = nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(Int32 /*character*/, IntPtr /*virtualKey*/, float /*modifiers*/) { return false; }
    virtual bool onKeyUp(Int32 /*character*/, IntPtr /*virtualKey*/, float /*modifiers*/) { return false; }
    virtual bool setKnobMode(Int32 /*mode*/) { return false; }
    // Any thread that writes a parameter: the effect reports every change.
    virtual void setParameter(Int32 /*index*/, float /*value*/) {}

    AudioEffect* effect() const { return effect_; }
    void* systemWindow() const { return systemWindow_; }

protected:
    AudioEffect* effect_;
    void* systemWindow_ = nullptr;
};

class AudioEffect {
public:
    AudioEffect(HostCallback audioMaster, Int32 numPrograms, Int32 numParams);
    virtual ~AudioEffect();

    AEffect* getAeffect() { return &cEffect_; }
    HostCallback getAudioMaster() const { return audioMaster_; }

    // ---- host-facing operations (the dispatcher calls these) ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(Int32 size) { blockSize_ = size; }

    virtual void processReplacing(float** inputs, float** outputs, Int32 frames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, Int32 /*frames*/) {}

    virtual void setParameter(Int32 /*index*/, float /*value*/) {}
    virtual float getParameter(Int32 /*index*/) { return 0.0f; }
    virtual void setParameterAutomated(Int32 index, float value);
    virtual void getParameterLabel(Int32 /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(Int32 /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(Int32 /*index*/, char* text) { *text = 0; }

    virtual Int32 getProgram() { return curProgram_; }
    virtual void setProgram(Int32 program) { curProgram_ = program; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }

    virtual Int32 getChunk(void** data, bool /*isPreset*/) {
        *data = nullptr;
        return 0;
    }
    virtual Int32 setChunk(void* /*data*/, Int32 /*byteSize*/, bool /*isPreset*/) { return 0; }

    virtual IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);

    // ---- set-up helpers ----
    void setUniqueID(Int32 id) { cEffect_.uniqueID = id; }
    void setNumInputs(Int32 n) { cEffect_.numInputs = n; }
    void setNumOutputs(Int32 n) { cEffect_.numOutputs = n; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    // The effect owns its editor: setting another (or none) deletes the
    // previous one, and the effect deletes the last.
    void setEditor(AEffEditor* editor);
    AEffEditor* getEditor() const { return editor_.get(); }

    float getSampleRate() const { return sampleRate_; }
    Int32 getBlockSize() const { return blockSize_; }

    // Formats value as the interface's parameter display does: integer
    // digits, a point and fraction digits up to maxLen characters in all,
    // truncated rather than rounded (0.01 shows 0.009999).
    static void float2string(float value, char* text, Int32 maxLen);

protected:
    void setFlag(Int32 flag, bool state) {
        if (state)
            cEffect_.flags |= flag;
        else
            cEffect_.flags &= ~flag;
    }

    // Tells the host of a parameter change for its automation (the second
    // half of setParameterAutomated).
    void reportAutomation(Int32 index, float value);

    HostCallback audioMaster_;
    std::unique_ptr<AEffEditor> editor_;
    float sampleRate_ = 44100.0f;
    Int32 blockSize_ = 1024;
    Int32 numPrograms_;
    Int32 numParams_;
    Int32 curProgram_ = 0;
    AEffect cEffect_;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback audioMaster, Int32 numPrograms, Int32 numParams)
        : AudioEffect(audioMaster, numPrograms, numParams) {}

    IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) override;

    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    // A synth asks the host for MIDI when it is switched on.
    void resume() override { wantEvents(1); }

    virtual Int32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(Int32 /*index*/) { return true; }
    virtual bool string2parameter(Int32 /*index*/, char* /*text*/) { return false; }
    virtual bool getParameterProperties(Int32 /*index*/, void* /*properties*/) { return false; }
    virtual bool getProgramNameIndexed(Int32 /*category*/, Int32 /*index*/, char* /*text*/) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual bool getInputProperties(Int32 /*index*/, VstPinProperties* /*p*/) { return false; }
    virtual bool getOutputProperties(Int32 /*index*/, VstPinProperties* /*p*/) { return false; }
    virtual Int32 getPlugCategory();
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual Int32 getVendorVersion() { return 0; }
    virtual IntPtr vendorSpecific(Int32, IntPtr, void*, float) { return 0; }
    virtual Int32 canDo(char* /*text*/) { return 0; }
    virtual Int32 getTailSize() { return 0; }
    virtual Int32 getVstVersion() { return 2400; }
    virtual Int32 getMidiProgramName(Int32 /*channel*/, MidiProgramName* /*p*/) { return 0; }
    virtual Int32 getCurrentMidiProgram(Int32 /*channel*/, MidiProgramName* /*p*/) { return -1; }
    virtual Int32 getMidiProgramCategory(Int32 /*channel*/, MidiProgramCategory* /*c*/) { return 0; }
    virtual bool hasMidiProgramsChanged(Int32 /*channel*/) { return false; }
    virtual bool getMidiKeyName(Int32 /*channel*/, MidiKeyName* /*k*/) { return false; }
    virtual bool getSpeakerArrangement(void** input, void** output) {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    virtual Int32 getNumMidiInputChannels() { return 0; }
    virtual Int32 getNumMidiOutputChannels() { return 0; }

    // Host services.
    bool wantEvents(Int32 filter = 1);
    VstTimeInfo* getTimeInfo(Int32 filter);
    bool beginEdit(Int32 index);
    bool endEdit(Int32 index);
    // Asks the host to give the editor's window this size in pixels
    // (audioMasterSizeWindow); true when the host did.
    bool sizeWindow(Int32 width, Int32 height);
};

}  // namespace vst
