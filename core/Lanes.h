// Eight-lane signals: one block of 128 frames for the eight voices, the ports
// that jacks read and the stereo block of a section.
#pragma once

#include <cstdint>

#include "core/Atomic.h"

constexpr int kBlockFrames = 128;
constexpr int kLanes = 8;
constexpr int kLaneValues = kBlockFrames * kLanes;

// Bound of the signals that can grow without limit in a feedback patch (a
// VCA fed by its own output, a ring modulator squaring itself): far above
// anything an ordinary patch makes, low enough that every product stays a
// finite number.
constexpr float kSignalLimit = 1.0e4f;
// Bound of a VCA's gain, for the same reason.
constexpr float kMaxGain = 1.0e3f;

// One block of one patchable signal, frame-major: frame i of lane v is
// element i * 8 + v, so one frame's eight lanes are contiguous.
struct alignas(32) LaneBuffer {
    float v[kLaneValues] = {};
    float* frame(int i) { return v + i * kLanes; }
    const float* frame(int i) const { return v + i * kLanes; }
};

// A module output. Its owner writes it on the audio thread; any number of
// jacks read it. A block-rate output is stored as its frame 0 alone and
// spread over the other 127 frames on the first read of the whole block, so
// outputs that are only read at frame 0 (modulation inputs) cost one frame.
class OutputPort {
public:
    // The whole block (audio thread, or a test's thread).
    const float* data() const {
        if (spread_) spreadFirstFrame();
        return buffer_.v;
    }
    // Frame 0 alone, always current: for readers of the first frame.
    const float* firstFrame() const { return buffer_.v; }
    // The whole block, for writing any of its frames.
    float* write() {
        if (spread_) spreadFirstFrame();
        return buffer_.v;
    }
    // Sets all 1024 values to one constant (block-rate outputs, clearing).
    void fillPort(float value) {
        for (int v = 0; v < kLanes; ++v) buffer_.v[v] = value;
        spread_ = true;
    }
    // Sets every frame to the same eight lane values.
    void fillFrame(const float* frame) {
        for (int v = 0; v < kLanes; ++v) buffer_.v[v] = frame[v];
        spread_ = true;
    }

private:
    void spreadFirstFrame() const {
        for (int i = 1; i < kBlockFrames; ++i)
            for (int v = 0; v < kLanes; ++v) buffer_.v[i * kLanes + v] = buffer_.v[v];
        spread_ = false;
    }

    mutable LaneBuffer buffer_;
    mutable bool spread_ = false;  // frames 1..127 are still to be copied from frame 0
};

// The all-zero output that every unconnected jack reads; shared by all
// instances, never written.
const OutputPort& silentPort();

// A resolved jack: always refers to a readable port (the silent port when not
// connected). Replaced by the parameter threads, read by the audio thread.
class JackInput {
public:
    JackInput() : port_(&silentPort()) {}
    const float* data() const { return port_.load()->data(); }
    // Frame 0 of the source, for inputs read once per block.
    const float* firstFrame() const { return port_.load()->firstFrame(); }
    const OutputPort* port() const { return port_.load(); }
    void set(const OutputPort* p) { port_.store(p ? p : &silentPort()); }

private:
    Atomic<const OutputPort*> port_;
};

// A section's stereo block: 128 frames of interleaved {left, right}.
struct alignas(32) StereoBuffer {
    float v[kBlockFrames * 2] = {};
    float& left(int i) { return v[2 * i]; }
    float& right(int i) { return v[2 * i + 1]; }
    float left(int i) const { return v[2 * i]; }
    float right(int i) const { return v[2 * i + 1]; }
};
