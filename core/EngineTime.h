#pragma once

#include "core/Atomic.h"
#include "core/Dsp.h"

// The instance-wide values that module types read: the integer sample rate,
// blocks per second (rate / 128), the host tempo in beats per block and the
// musical position, and the instance's noise generator (audio thread only).
struct EngineTime {
    Atomic<int> sampleRate{44100};
    Atomic<float> blocksPerSecond{344.53125f};
    Atomic<float> beatsPerBlock{2.0f / 344.53125f};  // 120 beats per minute
    Atomic<float> ppqPosition{0.0f};
    Noise noise;
    void setSampleRate(int rate) {
        sampleRate.store(rate);
        blocksPerSecond.store((float)rate * 0.0078125f);
    }
};
