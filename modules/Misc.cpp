#include "modules/Misc.h"

#include "core/Lane8.h"
#include "modules/ModuleIo.h"

using namespace panel::misc;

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
