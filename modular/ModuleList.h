// The ordered list of the instance's processing sections, which runs them and
// applies the master stage.
#pragma once

#include <cstdint>

#include "core/Atomic.h"
#include "core/Lanes.h"
#include "core/Module.h"
#include "core/Parameter.h"

// Soft limiter of the master stage: cubic below |1.5|, hard at +-1 beyond.
inline float softClip(float x) {
    if (x > 1.5f) return 1.0f;
    if (x < -1.5f) return -1.0f;
    return x - 0.15f * x * x * x;
}

class ModuleList {
public:
    static constexpr int kMaxModules = 20;

    void add(Module* m);
    int count() const { return count_; }
    Module* module(int i) const { return modules_[i]; }

    void setSource(const StereoBuffer* source) { source_ = source; }

    // Audio thread: every module in order, then master gains and soft clip.
    void process(float* left, float* right);
    // Audio thread: the same, into arrays that nothing but this routine
    // writes (the instance's internal output block); a silent block whose
    // values they already hold leaves them untouched.
    void processOwned(float* left, float* right);
    void parameterChanged(int index, float value);
    void sampleRateChanged(int rate);
    void programChanged(int program);
    void setMuted(int flag);

    ParamBinding masterVol;
    ParamBinding masterPan;

    float outputGainL() const { return gainL_.load(); }
    float outputGainR() const { return gainR_.load(); }

private:
    Module* modules_[kMaxModules] = {};
    int attachResults_[kMaxModules] = {};
    int count_ = 0;
    const StereoBuffer* source_ = nullptr;
    Atomic<float> gainL_{0.0f};
    Atomic<float> gainR_{0.0f};
    // Audio thread: the arrays of the last processOwned call when it filled
    // them with one constant per side, and those constants' bits.
    struct Held {
        const float* left;
        const float* right;
        std::uint32_t bitsL, bitsR;
    } held_{nullptr, nullptr, 0, 0};
    void run(float* left, float* right, bool owned);
};
