#include "engine/VoiceManager.h"

#include <cmath>
#include <bit>

#include <emmintrin.h>

#include "core/ParamLayout.h"
#include "core/PortableMath.h"

// ---- KeyEventQueue: bounded queue with a sequence number per cell ----

bool KeyEventQueue::push(Event e) {
    unsigned pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_.c[pos & (kSize - 1)];
        unsigned seq = cell.sequence.load(std::memory_order_acquire);
        int diff = (int)(seq - pos);
        if (diff == 0) {
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.event = e;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;  // full
        } else {
            pos = tail_.load(std::memory_order_relaxed);
        }
    }
}

bool KeyEventQueue::pop(Event& e) {
    unsigned pos = head_.load(std::memory_order_relaxed);
    Cell& cell = cells_.c[pos & (kSize - 1)];
    unsigned seq = cell.sequence.load(std::memory_order_acquire);
    if ((int)(seq - (pos + 1)) < 0) return false;  // empty
    e = cell.event;
    cell.sequence.store(pos + kSize, std::memory_order_release);
    head_.store(pos + 1, std::memory_order_relaxed);
    return true;
}

// ---- VoiceManager ----

namespace {
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
}  // namespace

VoiceManager::VoiceManager(const EngineTime& time) : time_(time), glideConstant_(-2.0f /* log10(0.01) */) {
    cv_.fillPort(0.0f);
    gate_.fillPort(0.0f);
    resetLanes();
}

void VoiceManager::resetLanes() {
    for (int v = 0; v < kLanes; ++v) {
        target_[v] = 0.5f;
        glided_[v] = 0.5f;
        velocity_[v] = 0.0f;
        age_[v] = 0;
        note_[v].store(0);
        retrigger_[v] = 1;
    }
}

float VoiceManager::keyPitch(int key) {
    float p = (float)key / 120.0f;
    return p < 1.0f ? p : 1.0f;
}

int VoiceManager::requestedMode() const { return stepIndex(mono.get(), 2); }

void VoiceManager::noteOn(int key, int vel) {
    const int m = requestedMode();
    if (m != mode_) {
        resetLanes();
        mode_ = m;
    }
    const float velocity = (float)vel / 127.0f;
    if (mode_ == 1) {
        for (int i = kLanes - 1; i > 0; --i) note_[i].store(note_[i - 1].load());
        note_[0].store(key);
        target_[0] = keyPitch(key);
        velocity_[0] = velocity;
        if (vel == 0) retrigger_[0] = 1;
        return;
    }
    int lane = -1;
    for (int v = 0; v < kLanes; ++v)
        if (velocity_[v] == 0.0f && (lane < 0 || age_[v] > age_[lane])) lane = v;
    if (lane < 0) return;  // all eight lanes busy: no voice is stolen
    note_[lane].store(key);
    target_[lane] = keyPitch(key);
    velocity_[lane] = velocity;
    if (vel == 0) retrigger_[lane] = 1;
}

void VoiceManager::noteOff(int key) {
    if (mode_ == 1) {
        for (int i = 0; i < kLanes; ++i) {
            if (note_[i].load() == key) {
                for (int k = i; k < kLanes - 1; ++k) note_[k].store(note_[k + 1].load());
                note_[kLanes - 1].store(0);
            }
        }
        const int top = note_[0].load();
        if (top != 0) {
            target_[0] = keyPitch(top);
        } else {
            velocity_[0] = 0.0f;
            note_[0].store(0);
            retrigger_[0] = 1;
        }
        return;
    }
    for (int v = 0; v < kLanes; ++v) {
        if (velocity_[v] == 0.0f) {
            ++age_[v];
        } else if (note_[v].load() == key) {
            note_[v].store(0);
            velocity_[v] = 0.0f;
            retrigger_[v] = 1;
            age_[v] = 0;
        }
    }
}

void VoiceManager::allNotesOff() { resetLanes(); }

int VoiceManager::bendSemitones() const { return stepIndex(bendRange.get(), 13); }

void VoiceManager::pitchBend(float x) {
    const float r = (float)bendSemitones();
    bend_ = (x - 0.5f) * r * (1.0f / 120.0f) * 2.0f;
}

void VoiceManager::sustainPedal(int value) {
    if (value & 0x40) return;
    // Releases of this event batch reach the modules without waiting for the
    // next keyboard render.
    float* g = gate_.write();
    for (int v = 0; v < kLanes; ++v)
        if (velocity_[v] == 0.0f)
            for (int i = 0; i < kBlockFrames; ++i) g[i * kLanes + v] = 0.0f;
}

void VoiceManager::renderKeyboard() {
    const float g = glide.get();
    const float bps = time_.blocksPerSecond.load();
    // The coefficient is a pure function of Glide and the block rate: it is
    // recomputed only when one of them has changed since the last block
    // (compared as bit patterns, so a NaN or a change of sign of zero counts
    // as a change too).
    if (!glideKnown_ || !sameBits(g, glideFor_) || !sameBits(bps, blocksPerSecondFor_)) {
        float c = 0.0f;
        if (g != 0.0f) {
            const float t = portable::powf(100.0f, g) * 0.01f;
            c = portable::powf(10.0f, glideConstant_ / (t * bps));
        }
        glideKnown_ = true;
        glideFor_ = g;
        blocksPerSecondFor_ = bps;
        glideCoefficient_ = c;
    }
    const float c = glideCoefficient_;
    alignas(16) float cvFrame[kLanes];
    alignas(16) float gateFrame[kLanes];
    // Four lanes per step, each lane with the same operations in the same
    // order as one at a time: glided = (glided - target) * c + target,
    // CV = (glided + bend) - 0.5, Gate = 0.0 where the retrigger flag is set
    // (which is then cleared) and the velocity elsewhere.
    const __m128 coefficient = _mm_set1_ps(c), bend = _mm_set1_ps(bend_), half = _mm_set1_ps(0.5f);
    for (int v = 0; v < kLanes; v += 4) {
        const __m128 target = _mm_loadu_ps(target_ + v);
        const __m128 glided = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(glided_ + v), target), coefficient), target);
        _mm_storeu_ps(glided_ + v, glided);
        _mm_store_ps(cvFrame + v, _mm_sub_ps(_mm_add_ps(glided, bend), half));
        const __m128i retrigger = _mm_loadu_si128(reinterpret_cast<const __m128i*>(retrigger_ + v));
        const __m128 open = _mm_castsi128_ps(_mm_cmpeq_epi32(retrigger, _mm_setzero_si128()));
        _mm_store_ps(gateFrame + v, _mm_and_ps(open, _mm_loadu_ps(velocity_ + v)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(retrigger_ + v), _mm_setzero_si128());
    }
    // Block-rate: one frame, spread over the block only if a jack reads
    // the whole block.
    cv_.fillFrame(cvFrame);
    gate_.fillFrame(gateFrame);
}

void VoiceManager::postNoteOn(int key, int velocity) { posted_.push({key, velocity}); }
void VoiceManager::postNoteOff(int key) { posted_.push({key, 0}); }

void VoiceManager::drainPostedKeys() {
    KeyEventQueue::Event e;
    while (posted_.pop(e)) {
        if (e.velocity > 0)
            noteOn(e.key, e.velocity);
        else
            noteOff(e.key);
    }
}

void VoiceManager::parameterChanged(int index, float) {
    if (index == kBendRange) readoutInt(bendRange.text, bendSemitones(), false, "");
    if (index == kGlide) readoutPercent(glide.text, glide.get());
}
