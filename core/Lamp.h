#pragma once

#include "core/Atomic.h"

// A panel lamp. The audio thread sets the level or adds samples to sum and
// count; the editor turns sum / count into the level when it draws and
// clears both.
struct LampRecord {
    Atomic<float> level{0.0f};
    Atomic<float> sum{0.0f};
    Atomic<int> count{0};

    // Audio thread: one more value into the average that the editor collects
    // (level = sum / count, then both start over). Uncollected, the record
    // settles by itself when its count passes 100: level = sum / 1000.
    void accumulate(float value) {
        float s = sum.load() + value;
        int c = count.load() + 1;
        if (c > 100) {
            level.store(s / 1000.0f);
            s = 0.0f;
            c = 0;
        }
        sum.store(s);
        count.store(c);
    }
};
