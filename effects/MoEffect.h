// The effects section after the output mixer: DC blocking, a feedback delay
// of 50 to 500 ms and a stereo chorus, one 128-frame block per call.
#pragma once

#include <memory>

#include "core/Dsp.h"
#include "core/EngineTime.h"
#include "core/Lanes.h"
#include "core/Module.h"
#include "core/Parameter.h"

class MoEffect final : public Module {
public:
    static constexpr int kDelayLength = 1 << 20;  // samples per delay line
    static constexpr int kChorusLength = 4096;    // samples per chorus ring

    // Instance set-up (the thread that builds the instance): allocates and
    // zeroes the delay lines and chorus rings (nothing is allocated later).
    explicit MoEffect(EngineTime& time);
    // Instance tear-down: frees the lines and rings.
    ~MoEffect();
    MoEffect(const MoEffect&) = delete;
    MoEffect& operator=(const MoEffect&) = delete;

    // Instance set-up: binds "ChorusRate", "ChorusLev", "DelayTime",
    // "DelayLev" and "DelayFdbk".
    void bindControls(ParamBinder& registry);
    // Instance set-up: the stereo block to process (the output mixer's);
    // nullptr reads silence.
    void setInput(const StereoBuffer* input);
    // The processed block, read by the master stage on the audio thread.
    const StereoBuffer& output() const { return output_; }

    int attach() override { return 0; }
    void sampleRateChanged(int) override {}
    void programChanged(int) override {}
    // Thread that writes a parameter (host, editor, or the audio thread for
    // MIDI controllers): rewrites the five readouts, nothing else.
    void parameterChanged(int index, float value) override;
    // Audio thread: renders one block (frames is always 128).
    void process(int frames) override;
    void setMuted(int) override {}

    ParamBinding chorusRate;  // oscillator constant b = v * 1e-7
    ParamBinding chorusLev;   // chorus return level, linear
    ParamBinding delayTime;   // delay 0.05 * 10^v seconds
    ParamBinding delayLev;    // delay return level, linear
    ParamBinding delayFdbk;   // feedback 0.9 * v

private:
    EngineTime& time_;
    const StereoBuffer* input_;
    StereoBuffer output_;

    // Audio thread only. Both delay lines live in one array of {left, right}
    // pairs (frame n at 2n, 2n + 1), as do the two chorus rings, so that one
    // frame of both channels is read and written as one pair.
    DcBlocker dcLeft_, dcRight_;
    struct FreeLines {
        void operator()(float* p) const;
    };
    std::unique_ptr<float, FreeLines> delay_;  // kDelayLength pairs, 8 MiB
    std::unique_ptr<float[]> chorus_;          // kChorusLength pairs, twice
    int delayWrite_ = 0;                       // j, shared by both lines
    int chorusWrite_ = 0;                      // d, shared by both rings
    // Chorus sweep: a rotation of about sqrt(b) radians per sample, amplitude 1.
    float sweepX_ = 1.0f;
    float sweepY_ = 0.0f;
    float sweepB_ = 2e-8f;
    // Delay length in samples for the DelayTime value and sample rate it
    // was worked out for (audio thread only).
    int length_ = 0;
    float lengthFor_ = -1.0f, lengthRate_ = 0.0f;
};
