#include "modular/MoModular.h"

#include <cstdio>

#include "core/Lane8.h"
#include "modules/Kernels.h"

MoModular::MoModular(EngineTime& time, const OutputPort& keyboardCv, const OutputPort& keyboardGate) {
    for (int s = 1; s <= kNumSlots; ++s) {
        slots_[s - 1] = std::make_unique<ModuleSlot>();
        ModuleSlot& sl = *slots_[s - 1];
        sl.time = &time;
        sl.number = s;
        for (int k = 0; k < 4; ++k) ports_.ports[(s - 1) * 4 + k + 1] = &sl.out[k];
    }
    ports_.ports[41] = &keyboardCv;
    ports_.ports[42] = &keyboardGate;
}

MoModular::~MoModular() {
    for (auto& s : slots_) s.reset();
}

void MoModular::bindControls(ParamBinder& registry) {
    char name[16];
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& sl = slot(s);
        for (int k = 0; k < kSlotParams; ++k) {
            slotParamName(name, (int)sizeof name, s, k);
            registry.bindParameter(name, sl.parameter(k));
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMJk%d", k + 1);
        registry.bindParameter(name, omJk[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMVol%d", k + 1);
        registry.bindParameter(name, omVol[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMPan%d", k + 1);
        registry.bindParameter(name, omPan[k]);
    }
    registry.bindParameter("CableDisp", cableDisp);
    registry.bindParameter("Mono", monoSwitch);
}

void MoModular::sampleRateChanged(int) {
    // Envelope and LFO coefficients depend on the rate: recompute them so a
    // rate set after the program was loaded takes effect at once.
    for (auto& s : slots_) refreshSlot(*s);
}

void MoModular::parameterChanged(int index, float value) {
    if (index < 0 || index >= kNumEntries) return;
    const int m = slotOfParam(index);
    if (m == 0) {
        // The readout of the control that changed.
        if (index == kCableDisp) readoutPercent(cableDisp.text, cableDisp.get());
        if (index >= kOMPan1 && index <= kOMPan3) readoutPercent(omPan[index - kOMPan1].text, omPan[index - kOMPan1].get());
        if (index >= kOMVol1 && index <= kOMVol3) readoutPercent(omVol[index - kOMVol1].text, omVol[index - kOMVol1].get());
        mono_.store(stepIndex(monoSwitch.get(), 2));
        for (int k = 0; k < 3; ++k) {
            const float vol = omVol[k].get(), pan = omPan[k].get();
            gains_[2 * k].store((1.0f - pan) * vol * vol * 2.0f);
            gains_[2 * k + 1].store(pan * vol * vol * 2.0f);
        }
    } else if (m >= 1 && m <= kNumSlots) {
        const bool typeWritten = isModuleTypeParam(index);
        slotParameterChanged(slot(m), ports_, index, value, typeWritten);
        // After the slot's own request (release): the audio thread that
        // sees this flag also sees which slot asked.
        if (typeWritten) clearPending_.raw().store(true, std::memory_order_release);
    }
    for (int k = 0; k < 3; ++k) mixerInputs_[k].set(resolveJack(omJk[k].get(), ports_));
}

namespace {

// The lane sums of four frames of one input: sum[f] = 0 + lane 0 + lane 1 +
// ... + lane 7 of frame i + f, added in lane order (the four frames are
// transposed so that each addition serves all four at once).
inline __m128 laneSums4(const float* frames) {
    __m128 r0 = _mm_load_ps(frames), r1 = _mm_load_ps(frames + 8);
    __m128 r2 = _mm_load_ps(frames + 16), r3 = _mm_load_ps(frames + 24);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r0 = lane 0 of the four frames, ...
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), r0);
    sum = _mm_add_ps(sum, r1);
    sum = _mm_add_ps(sum, r2);
    sum = _mm_add_ps(sum, r3);
    __m128 h0 = _mm_load_ps(frames + 4), h1 = _mm_load_ps(frames + 12);
    __m128 h2 = _mm_load_ps(frames + 20), h3 = _mm_load_ps(frames + 28);
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
    sum = _mm_add_ps(sum, h0);
    sum = _mm_add_ps(sum, h1);
    sum = _mm_add_ps(sum, h2);
    return _mm_add_ps(sum, h3);
}

// Lane 0 of four frames.
inline __m128 firstLane4(const float* frames) {
    const __m128 a = _mm_unpacklo_ps(_mm_load_ss(frames), _mm_load_ss(frames + 8));
    const __m128 b = _mm_unpacklo_ps(_mm_load_ss(frames + 16), _mm_load_ss(frames + 24));
    return _mm_movelh_ps(a, b);
}

// The output mixer, four frames at a time: left = sa L1 + sb L2 + sc L3 and
// right = sa R1 + sb R2 + sc R3, where sa sb sc are the inputs' lane sums
// (poly) or their lane 0 (mono); gains are L1 R1 L2 R2 L3 R3.
template <bool Mono>
void mix(const float* const in[3], const bool live[3], const float gains[6], float* out, int frames) {
    const __m128 l1 = _mm_set1_ps(gains[0]), r1 = _mm_set1_ps(gains[1]);
    const __m128 l2 = _mm_set1_ps(gains[2]), r2 = _mm_set1_ps(gains[3]);
    const __m128 l3 = _mm_set1_ps(gains[4]), r3 = _mm_set1_ps(gains[5]);
    for (int i = 0; i < frames; i += 4) {
        __m128 s[3];
        for (int k = 0; k < 3; ++k) {
            const float* f = in[k] + i * kLanes;
            s[k] = !live[k] ? _mm_setzero_ps() : Mono ? firstLane4(f) : laneSums4(f);
        }
        const __m128 left = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s[0], l1), _mm_mul_ps(s[1], l2)), _mm_mul_ps(s[2], l3));
        const __m128 right = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s[0], r1), _mm_mul_ps(s[1], r2)), _mm_mul_ps(s[2], r3));
        _mm_store_ps(out + 2 * i, _mm_unpacklo_ps(left, right));
        _mm_store_ps(out + 2 * i + 4, _mm_unpackhi_ps(left, right));
    }
}

}  // namespace

void MoModular::process(int frames) {
    // One flag for the ten slots' clear requests, so a block without a type
    // write reads one value instead of ten scattered ones.
    if (clearPending_.load() && clearPending_.raw().exchange(false, std::memory_order_acq_rel))
        for (auto& s : slots_) clearIfRequested(*s);
    // The ten type values are read together first: they live in ten
    // separate registry entries, which the modules' own work tends to push
    // out of the cache, so their loads are better started side by side.
    int types[kNumSlots];
    for (int s = 0; s < kNumSlots; ++s) types[s] = slots_[s]->moduleType();
    for (int s = 0; s < kNumSlots; ++s)
        if (SlotProcessRoutine r = kSlotProcess[types[s]]) r(*slots_[s], frames);

    const float* in[3];
    bool live[3];  // an unconnected input sums to exactly +0 in every frame
    for (int k = 0; k < 3; ++k) {
        const OutputPort* port = mixerInputs_[k].port();
        in[k] = port->data();
        live[k] = port != &silentPort();
    }
    float* out = output_.v;
    // Muted, or no input connected: every frame is +0 (0 times a gain of
    // at least 0, summed).
    if (muted_.load() || !(live[0] || live[1] || live[2])) {
        // Only this routine writes the buffer: once it holds zeros, a
        // further silent block leaves it as it is.
        if (!outputSilent_) {
            const __m128 zero = _mm_setzero_ps();
            for (int i = 0; i < 2 * kBlockFrames; i += 8) {
                _mm_store_ps(out + i, zero);
                _mm_store_ps(out + i + 4, zero);
            }
            outputSilent_ = true;
        }
        return;
    }
    outputSilent_ = false;
    float gains[6];
    for (int k = 0; k < 6; ++k) gains[k] = gains_[k].load();
    if (mono_.load()) {
        mix<true>(in, live, gains, out, frames);
    } else if (useAvx2() && frames % 8 == 0) {
        MixJob job;
        for (int k = 0; k < 3; ++k) job.in[k] = live[k] ? in[k] : nullptr;
        for (int k = 0; k < 6; ++k) job.gains[k] = gains[k];
        job.out = out;
        job.frames = frames;
        mixPolyAvx2(job);
    } else {
        mix<false>(in, live, gains, out, frames);
    }
}
