// Shared set-up of the benchmarks: an in-process host, instances with a
// program or a patch applied, held notes, and the real-time factor counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/Tessarine.h"

namespace bench {

constexpr int kSampleRate = 44100;
constexpr int kEmptyProgram = 38;  // "Empty": every slot empty, effects off

// Host callback: answers the version and the MIDI request, gives no time
// information (the engine then runs at 120 beats per minute).
vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float);

std::unique_ptr<Tessarine> makeInstance();

// One parameter write by name, the value as text (read as the command-line
// host reads it, so that a patch here and the same patch given to the host
// with --set are the same values).
struct PatchEntry {
    const char* name;
    const char* value;
};
using Patch = std::vector<PatchEntry>;
void applyPatch(Tessarine& synth, const Patch& patch);

// Ten busy slots (envelopes, LFOs, three VCOs of which one under FM with
// sync and one in the random form under FM, a MISC, two filters with all
// modulation, a VCA and a smoothed SEQ), delay and chorus on.
const Patch& worstPatch();

// Note-on for eight keys spread over four octaves, then a few blocks so the
// keyboard ports and envelopes carry them.
void holdEightNotes(Tessarine& synth);

// Renders one 128-frame block through the host entry, as a host with a
// block size of 128 does (exactly one internal block per call).
class BlockRenderer {
public:
    explicit BlockRenderer(Tessarine& synth) : synth_(synth), outs_{left_, right_} {}
    void render() { synth_.processReplacing(nullptr, outs_, kBlockFrames); }
    void render(int blocks) {
        for (int i = 0; i < blocks; ++i) render();
    }
    const float* left() const { return left_; }

private:
    Tessarine& synth_;
    alignas(32) float left_[kBlockFrames] = {};
    alignas(32) float right_[kBlockFrames] = {};
    float* outs_[2];
};

// The real-time factor: seconds of audio per second of processor time, for
// `blocks` 128-frame blocks per iteration (44100 / 128 blocks make one second).
inline void reportRealTimeFactor(benchmark::State& state, double blocksPerIteration = 1.0) {
    state.counters["audio_seconds"] = benchmark::Counter(
        (double)state.iterations() * blocksPerIteration * kBlockFrames / kSampleRate, benchmark::Counter::kIsRate);
}

}  // namespace bench
