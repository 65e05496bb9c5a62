#include "effects/MoEffect.h"
#include "effects/EffectKernel.h"
#include "modular/PortableMath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace {

constexpr int kDelayMask = MoEffect::kDelayLength - 1;
static_assert(fx::kDelayMask == kDelayMask && fx::kChorusMask == MoEffect::kChorusLength - 1);
constexpr float kFeedbackScale = 0.9f;  // at most 0.9: repeats always decay

// A control value; a NaN that a host wrote reads as 0 so that it can never
// reach an index or the feedback path (the write path clamps all else to 0..1).
float control(const ParamBinding& b) {
    const float v = b.get();
    return v >= 0.0f ? v : 0.0f;
}

// The delay lines: 8 MiB, zeroed and touched here, so that the audio
// thread never meets a page that the system has yet to provide. On Linux
// the block is aligned to 2 MiB and offered for huge pages, which makes
// the touching four page faults instead of two thousand (and the reads
// cheaper on the processor's address translation).
constexpr std::size_t kLineBytes = sizeof(float) * 2 * MoEffect::kDelayLength;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

float* allocateLines() {
#if defined(_WIN32)
    void* p = _aligned_malloc(kLineBytes, kHugePage);
#else
    void* p = std::aligned_alloc(kHugePage, kLineBytes);
#endif
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, kLineBytes, MADV_HUGEPAGE);  // a hint; without it, ordinary pages
#endif
    std::memset(p, 0, kLineBytes);
    return static_cast<float*>(p);
}

const StereoBuffer& silence() {
    static const StereoBuffer zero;
    return zero;
}

}  // namespace

MoEffect::MoEffect(EngineTime& time, ModuleList& list)
    : time_(time),
      input_(&silence()),
      delay_(allocateLines()),
      chorus_(std::make_unique<float[]>(4 * kChorusLength)) {  // the rings twice, see the effects loop
    list.add(this);
}

MoEffect::~MoEffect() = default;

void MoEffect::FreeLines::operator()(float* p) const {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void MoEffect::bindControls(ParameterRegistry& registry) {
    registry.bindParameter("ChorusRate", chorusRate);
    registry.bindParameter("ChorusLev", chorusLev);
    registry.bindParameter("DelayTime", delayTime);
    registry.bindParameter("DelayLev", delayLev);
    registry.bindParameter("DelayFdbk", delayFdbk);
}

void MoEffect::setInput(const StereoBuffer* input) { input_ = input ? input : &silence(); }

void MoEffect::parameterChanged(int, float) {
    readoutPercent(chorusRate.text, chorusRate.get());
    readoutPercent(chorusLev.text, chorusLev.get());
    readoutPercent(delayTime.text, delayTime.get());
    readoutPercent(delayLev.text, delayLev.get());
    readoutPercent(delayFdbk.text, delayFdbk.get());
}

void MoEffect::process(int frames) {
    // A new rate restarts the sweep at one end, x = 1 (ChorusRate 0 freezes
    // it there: 1400 samples left, 1600 right).
    const float b = control(chorusRate) * 1e-7f;
    if (b != sweepB_) {
        sweepB_ = b;
        sweepX_ = 1.0f;
        sweepY_ = 0.0f;
    }
    // The delay length changes only with DelayTime or the sample rate; the
    // power is worked out again only then.
    const float sr = (float)time_.sampleRate.load();
    const float time = control(delayTime);
    if (time != lengthFor_ || sr != lengthRate_) {
        const float samples = portable::powf(10.0f, time) * 0.05f * sr;  // 50..500 ms
        length_ = samples < (float)kDelayLength ? (int)samples : kDelayMask;
        lengthFor_ = time;
        lengthRate_ = sr;
    }
    const int length = length_;
    const float feedback = kFeedbackScale * control(delayFdbk);
    const float delayLevel = control(delayLev);
    const float chorusLevel = control(chorusLev);

    EffectJob job{};
    job.in = input_->v;
    job.out = output_.v;
    job.line = delay_.get();
    job.ring = chorus_.get();
    job.dcX1[0] = dcLeft_.x1;
    job.dcX1[1] = dcRight_.x1;
    job.dcY1[0] = dcLeft_.y1;
    job.dcY1[1] = dcRight_.y1;
    job.sweepX = sweepX_;
    job.sweepY = sweepY_;
    job.delayWrite = delayWrite_;
    job.chorusWrite = chorusWrite_;
    job.rate = b;
    job.length = length;
    job.feedback = feedback;
    job.delayLevel = delayLevel;
    job.chorusLevel = chorusLevel;
    job.frames = frames;
    if (useAvx2())
        effectBlockAvx2(job);
    else
        fx::effectBlock(job);
    dcLeft_.x1 = job.dcX1[0];
    dcRight_.x1 = job.dcX1[1];
    dcLeft_.y1 = job.dcY1[0];
    dcRight_.y1 = job.dcY1[1];
    sweepX_ = job.sweepX;
    sweepY_ = job.sweepY;
    delayWrite_ = job.delayWrite;
    chorusWrite_ = job.chorusWrite;
}
