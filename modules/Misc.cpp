#include "modules/Misc.h"

#include "core/Lane8.h"
#include "modules/ModuleIo.h"

namespace {

// The panel's names for the slot's jacks and outputs, in its four sections.
constexpr Jack kRingIn1 = Jk1, kRingIn2 = Jk2, kHoldIn = Jk3, kHoldTrig = Jk4, kInvertIn = Jk5;
constexpr Output kRingOut = Out1, kNoiseOut = Out2, kHoldOut = Out3, kInvertOut = Out4;

constexpr PortSpec kInputs[] = {
    {kRingIn1, "RING In1", "first factor", 0.0f},
    {kRingIn2, "RING In2", "second factor", 0.0f},
    {kHoldIn, "S/H In", "value to sample", 0.0f},
    {kHoldTrig, "S/H Trig", "a rise above 0 samples S/H In (once per block, per lane)", 0.0f},
    {kInvertIn, "INVERTER In", "value to invert", 0.0f},
};
constexpr PortSpec kOutputs[] = {
    {kRingOut, "RING Out", "In1 x In2", 0.0f},
    {kNoiseOut, "NOISE", "white noise, the same in every lane", 0.0f},
    {kHoldOut, "S/H Out", "the held value, per lane", 0.0f},
    {kInvertOut, "INVERTER Out", "-In", 0.0f},
};

}  // namespace

const ModuleSpec kMiscSpec = {"MISC", "A ring modulator, a noise source, a sample-and-hold and an inverter; no controls.",
                              {}, kInputs, kOutputs, {}};

void miscProcess(ModuleIo& slot, MiscState& st, int frames) {
    const float* ring1 = slot.input(kRingIn1).data();
    const float* ring2 = slot.input(kRingIn2).data();
    const float* shIn = slot.input(kHoldIn).firstFrame();
    const float* shTrig = slot.input(kHoldTrig).firstFrame();
    const float* invIn = slot.input(kInvertIn).data();

    // Sample-and-hold at block rate: a lane samples its input at frame 0 when
    // its trigger rises above 0, and holds the value until the next rise.
    for (int v = 0; v < kLanes; ++v) {
        const float t = shTrig[v];
        if (t > 0.0f && st.previousTrigger[v] <= 0.0f) st.held[v] = shIn[v];
        st.previousTrigger[v] = t;
    }
    float* ringOut = slot.output(kRingOut).write();
    float* noiseOut = slot.output(kNoiseOut).write();
    float* invOut = slot.output(kInvertOut).write();
    // The generator in a local for the block: the vector stores below may
    // alias anything, so a generator left in memory would be stored and
    // loaded again in every frame.
    Noise noise = slot.time->noise;
    // A ring modulator fed by its own output would square itself to
    // infinity: its product is bounded.
    const Lane8 ringHi = Lane8::broadcast(kSignalLimit), ringLo = Lane8::broadcast(-kSignalLimit);

    // Every input value of a frame is read before that frame's outputs are
    // written, so a jack patched to this slot's own outputs still reads the
    // previous block.
    for (int i = 0; i < frames; ++i) {
        const int o = i * kLanes;
        const Lane8 a = Lane8::load(ring1 + o);
        const Lane8 b = Lane8::load(ring2 + o);
        const Lane8 inv = Lane8::load(invIn + o);
        const float n = noise.next();  // one step per frame, the same in all lanes
        clamp(b * a, ringLo, ringHi).store(ringOut + o);
        Lane8::broadcast(n).store(noiseOut + o);
        (-inv).store(invOut + o);
    }
    slot.time->noise = noise;
    // S/H Out is block-constant. Written after the loop, so that a jack of
    // this slot on its own S/H Out reads the previous block throughout.
    slot.output(kHoldOut).fillFrame(st.held);
}
