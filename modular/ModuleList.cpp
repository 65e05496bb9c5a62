#include "modular/Module.h"

#include <emmintrin.h>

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

}  // namespace

void ModuleList::process(float* left, float* right) {
    for (int i = 0; i < count_; ++i) modules_[i]->process(kBlockFrames);
    const float gl = gainL_.load(), gr = gainR_.load();
    if (!source_) {
        for (int i = 0; i < kBlockFrames; ++i) left[i] = right[i] = 0.0f;
        return;
    }
    // Four interleaved frames per step: scaled by the master gains, limited,
    // and split into the two channels.
    const float* s = source_->v;
    const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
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
    readoutPercent(masterVol.text, masterVol.get());
    readoutPercent(masterPan.text, masterPan.get());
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
