#include "modular/ModuleList.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "core/ParamLayout.h"

void ModuleList::add(Module* m) {
    if (count_ >= kMaxModules || !m) return;
    modules_[count_] = m;
    attachResults_[count_] = m->attach();
    ++count_;
}

namespace {

// softClip of four values at once: the cubic where |x| <= 1.5 (and for NaN),
// +-1 beyond.
inline __m128 softClip4(__m128 x) {
    const __m128 cubic = _mm_sub_ps(x, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.15f), x), x), x));
    const __m128 above = _mm_cmpgt_ps(x, _mm_set1_ps(1.5f));
    const __m128 below = _mm_cmplt_ps(x, _mm_set1_ps(-1.5f));
    if (_mm_movemask_ps(_mm_or_ps(above, below)) == 0) return cubic;  // the usual case
    const __m128 limited = _mm_or_ps(_mm_and_ps(above, _mm_set1_ps(1.0f)), _mm_andnot_ps(above, _mm_set1_ps(-1.0f)));
    const __m128 clipped = _mm_or_ps(above, below);
    return _mm_or_ps(_mm_and_ps(clipped, limited), _mm_andnot_ps(clipped, cubic));
}

// True when every value of the block is +0 or -0 (any other bit pattern,
// NaN and subnormals included, counts as a value). Most blocks that carry
// sound fail on the first group of 32 values.
bool allZero(const float* s) {
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    for (int i = 0; i < 2 * kBlockFrames; i += 32) {
        __m128i a = _mm_or_si128(_mm_load_si128((const __m128i*)(s + i)), _mm_load_si128((const __m128i*)(s + i + 4)));
        __m128i b = _mm_or_si128(_mm_load_si128((const __m128i*)(s + i + 8)), _mm_load_si128((const __m128i*)(s + i + 12)));
        __m128i c = _mm_or_si128(_mm_load_si128((const __m128i*)(s + i + 16)), _mm_load_si128((const __m128i*)(s + i + 20)));
        __m128i d = _mm_or_si128(_mm_load_si128((const __m128i*)(s + i + 24)), _mm_load_si128((const __m128i*)(s + i + 28)));
        const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), magnitude);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xffff) return false;
    }
    return true;
}

void fill(float* out, float value) {
    const __m128 v = _mm_set1_ps(value);
    for (int i = 0; i < kBlockFrames; i += 8) {
        _mm_storeu_ps(out + i, v);
        _mm_storeu_ps(out + i + 4, v);
    }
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
    // Four interleaved frames per step: scaled by the master gains, limited,
    // and split into the two channels.
    const float* s = source_->v;
    const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
    if (allZero(s)) {
        // A silent source (an idle instance, a released patch): every
        // frame is +0 or -0, so every output is the clipped product of +0
        // or -0 with the gain of its side. Both are computed here with the
        // very operations of the loop below; where they agree (always, in
        // the usual rounding mode: +-0 times a finite gain is +-0, and
        // x - 0.15 x x x of +-0 is +0) the whole side is that one value.
        const __m128 signedZeros = _mm_castsi128_ps(_mm_setr_epi32(0, 0, (int)0x80000000, (int)0x80000000));
        alignas(16) float r[4];  // L(+0) R(+0) L(-0) R(-0)
        _mm_store_ps(r, softClip4(_mm_mul_ps(signedZeros, gains)));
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
    for (int i = 0; i < kBlockFrames; i += 4) {
        const __m128 a = softClip4(_mm_mul_ps(_mm_load_ps(s + 2 * i), gains));      // L R L R, frames i, i + 1
        const __m128 b = softClip4(_mm_mul_ps(_mm_load_ps(s + 2 * i + 4), gains));  // frames i + 2, i + 3
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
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
