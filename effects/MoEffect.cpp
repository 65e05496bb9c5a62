#include "effects/MoEffect.h"

#include "core/ParamLayout.h"
#include "core/PortableMath.h"
#include "core/Simd.h"
#include "effects/EffectKernel.h"

#include <cmath>
#include <cstdint>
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

// The delay lines: 8 MiB, zero and present in memory from construction on,
// so that the audio thread never meets a page that the system has yet to
// provide. On Linux they are fresh anonymous pages, which the system hands
// out zeroed: the block is aligned to 2 MiB and offered for huge pages,
// then made present for writing in one call, with no pass of our own over
// the 8 MiB (where that call is missing, one write per page does it).
// Elsewhere the block is allocated, then cleared, which touches every page.
constexpr std::size_t kLineBytes = sizeof(float) * 2 * MoEffect::kDelayLength;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

#if defined(__linux__)
float* allocateLines() {
    // Over-allocate by one huge page and trim to a 2 MiB boundary.
    const std::size_t span = kLineBytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(raw);
    char* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
    if (p > base) munmap(base, (std::size_t)(p - base));
    if (char* end = p + kLineBytes; end < base + span) munmap(end, (std::size_t)(base + span - end));
#if defined(MADV_HUGEPAGE)
    madvise(p, kLineBytes, MADV_HUGEPAGE);  // a hint; without it, ordinary pages
#endif
    bool present = false;
#if defined(MADV_POPULATE_WRITE)
    present = madvise(p, kLineBytes, MADV_POPULATE_WRITE) == 0;
#endif
    if (!present) {
        // Writing a zero into each 4 KiB page gives it its own zeroed frame
        // (a read would only map the shared zero page).
        volatile char* v = p;
        for (std::size_t i = 0; i < kLineBytes; i += 4096) v[i] = 0;
    }
    return reinterpret_cast<float*>(p);
}
#else
float* allocateLines() {
#if defined(_WIN32)
    void* p = _aligned_malloc(kLineBytes, kHugePage);
#else
    void* p = std::aligned_alloc(kHugePage, kLineBytes);
#endif
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, kLineBytes);
    return static_cast<float*>(p);
}
#endif

const StereoBuffer& silence() {
    static const StereoBuffer zero;
    return zero;
}

}  // namespace

MoEffect::MoEffect(EngineTime& time)
    : time_(time),
      input_(&silence()),
      delay_(allocateLines()),
      chorus_(std::make_unique<float[]>(4 * kChorusLength)) {}  // the rings twice, see the effects loop

MoEffect::~MoEffect() = default;

void MoEffect::FreeLines::operator()(float* p) const {
#if defined(__linux__)
    if (p) munmap(p, kLineBytes);
#elif defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void MoEffect::bindControls(ParamBinder& registry) {
    registry.bindParameter("ChorusRate", chorusRate);
    registry.bindParameter("ChorusLev", chorusLev);
    registry.bindParameter("DelayTime", delayTime);
    registry.bindParameter("DelayLev", delayLev);
    registry.bindParameter("DelayFdbk", delayFdbk);
}

void MoEffect::setInput(const StereoBuffer* input) { input_ = input ? input : &silence(); }

void MoEffect::parameterChanged(int index, float) {
    // The readout of the control that changed.
    ParamBinding* changed = index == kChorusRate  ? &chorusRate
                            : index == kChorusLev ? &chorusLev
                            : index == kDelayTime ? &delayTime
                            : index == kDelayLev  ? &delayLev
                            : index == kDelayFdbk ? &delayFdbk
                                                  : nullptr;
    if (changed) readoutPercent(changed->text, changed->get());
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
