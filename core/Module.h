// A processing section of the instance: what the ordered list of sections
// calls on each of them.
#pragma once

class Module {
public:
    virtual int attach() = 0;
    virtual void sampleRateChanged(int sampleRate) = 0;
    virtual void programChanged(int program) = 0;
    // Thread that writes the parameter (host, editor, MIDI on the audio thread).
    virtual void parameterChanged(int index, float value) = 0;
    // Audio thread: renders one block of frames (always 128).
    virtual void process(int frames) = 0;
    virtual void setMuted(int flag) = 0;

protected:
    ~Module() = default;  // sections are destroyed through their own type
};
