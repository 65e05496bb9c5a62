#include "modular/ModuleList.h"

#include <cstdint>
#include <cstring>

#include "core/Lane8.h"
#include "core/ParamLayout.h"

void ModuleList::add(Module* m) {
    if (count_ >= kMaxModules || !m) return;
    modules_[count_] = m;
    attachResults_[count_] = m->attach();
    ++count_;
}

namespace {

// softClip of eight values at once: the cubic where |x| <= 1.5 (and for
// NaN), +-1 beyond.
inline Lane8 softClip8(Lane8 x) {
    const Lane8 cubic = x - Lane8(0.15f) * x * x * x;
    const Lane8 above = x > Lane8(1.5f), below = x < Lane8(-1.5f);
    const Lane8 clipped = above | below;
    if (moveMask(clipped) == 0) return cubic;  // the usual case
    return select(clipped, select(above, Lane8(1.0f), Lane8(-1.0f)), cubic);
}

// True when every value of the block is +0 or -0 (any other bit pattern,
// NaN and subnormals included, counts as a value). Most blocks that carry
// sound fail on the first group of 32 values.
bool allZero(const float* s) {
    const Lane8i magnitude(0x7fffffff);
    for (int i = 0; i < 2 * kBlockFrames; i += 32) {
        const Lane8i a = bitsOf(Lane8::load(s + i)) | bitsOf(Lane8::load(s + i + 8));
        const Lane8i b = bitsOf(Lane8::load(s + i + 16)) | bitsOf(Lane8::load(s + i + 24));
        if (moveMask(((a | b) & magnitude) == Lane8i::zero()) != 0xff) return false;
    }
    return true;
}

void fill(float* out, float value) {
    const Lane8 v(value);
    for (int i = 0; i < kBlockFrames; i += 8) v.storeu(out + i);
}

}  // namespace

void ModuleList::process(float* left, float* right) { run(left, right, false); }

void ModuleList::processOwned(float* left, float* right) { run(left, right, true); }

void ModuleList::run(float* left, float* right, bool owned) {
    if (!owned) held_.left = nullptr;  // the caller's arrays may be any, the held ones included
    for (int i = 0; i < count_; ++i) modules_[i]->process(kBlockFrames);
    const float gl = gainL_.load(), gr = gainR_.load();
    if (!source_) {
        held_.left = nullptr;
        for (int i = 0; i < kBlockFrames; ++i) left[i] = right[i] = 0.0f;
        return;
    }
    // Eight interleaved frames per step: scaled by the master gains,
    // limited, and split into the two channels.
    const float* s = source_->v;
    alignas(16) const float sides[8] = {gl, gr, gl, gr, gl, gr, gl, gr};
    const Lane8 gains = Lane8::load(sides);
    if (allZero(s)) {
        // A silent source (an idle instance, a released patch): every
        // frame is +0 or -0, so every output is the clipped product of +0
        // or -0 with the gain of its side. Both are computed here with the
        // very operations of the loop below; where they agree (always, in
        // the usual rounding mode: +-0 times a finite gain is +-0, and
        // x - 0.15 x x x of +-0 is +0) the whole side is that one value.
        alignas(16) const float signedZeros[8] = {0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f};
        alignas(16) float r[8];  // L(+0) R(+0) L(-0) R(-0), twice
        softClip8(Lane8::load(signedZeros) * gains).store(r);
        std::uint32_t bits[4];
        std::memcpy(bits, r, sizeof bits);
        if (bits[0] == bits[2] && bits[1] == bits[3]) {
            // Arrays that only this list writes and that already hold these
            // very values (the previous silent block) stay as they are.
            if (owned && held_.left == left && held_.right == right && held_.bitsL == bits[0] && held_.bitsR == bits[1])
                return;
            fill(left, r[0]);
            fill(right, r[1]);
            if (owned) held_ = {left, right, bits[0], bits[1]};
            return;
        }
    }
    held_.left = nullptr;
    for (int i = 0; i < kBlockFrames; i += 8) {
        const Lane8 a = softClip8(Lane8::load(s + 2 * i) * gains);      // L R L R ..., frames i to i + 3
        const Lane8 b = softClip8(Lane8::load(s + 2 * i + 8) * gains);  // frames i + 4 to i + 7
        Lane8 l, r;
        Lane8::deinterleave(a, b, l, r);
        l.storeu(left + i);
        r.storeu(right + i);
    }
}

void ModuleList::parameterChanged(int index, float value) {
    for (int i = 0; i < count_; ++i) modules_[i]->parameterChanged(index, value);
    const float b = masterVol.get() * 2.0f;
    const float pan = masterPan.get();
    gainL_.store((1.0f - pan) * b);
    gainR_.store(pan * b);
    if (index == kMasterVol) readoutPercent(masterVol.text, masterVol.get());
    if (index == kMasterPan) readoutPercent(masterPan.text, masterPan.get());
}

void ModuleList::sampleRateChanged(int rate) {
    for (int i = 0; i < count_; ++i) modules_[i]->sampleRateChanged(rate);
}

void ModuleList::programChanged(int program) {
    for (int i = 0; i < count_; ++i) modules_[i]->programChanged(program);
}

void ModuleList::setMuted(int flag) {
    for (int i = 0; i < count_; ++i) modules_[i]->setMuted(flag);
}
