// The eight voice lanes: poly lane choice by age, the mono key stack with
// legato, glide, pitch bend, sustain, and the keyboard CV and Gate ports that
// patches read (0.1 per octave, key 60 = 0.0; Gate = velocity / 127).
#pragma once

#include <cstdint>

#include "core/Atomic.h"
#include "core/EngineTime.h"
#include "core/Lanes.h"
#include "core/Parameter.h"

// Bounded lock-free queue of key events from other threads (the editor's
// on-screen keyboard) to the audio thread. Any number of producers, one
// consumer; never allocates; a full queue drops the event.
class KeyEventQueue {
public:
    struct Event {
        std::int32_t key;
        std::int32_t velocity;  // 0 = note off
    };
    bool push(Event e);
    bool pop(Event& e);

private:
    static constexpr unsigned kSize = 256;  // power of two
    struct Cell {
        std::atomic<unsigned> sequence;
        Event event;
    };
    struct Cells {
        Cell c[kSize];
        Cells() {
            for (unsigned i = 0; i < kSize; ++i) c[i].sequence.store(i, std::memory_order_relaxed);
        }
    } cells_;
    alignas(64) std::atomic<unsigned> head_{0};
    alignas(64) std::atomic<unsigned> tail_{0};
};

class VoiceManager {
public:
    // Glide runs at the block rate of time.
    explicit VoiceManager(const EngineTime& time);

    // Audio thread (MIDI dispatch).
    void noteOn(int key, int velocity);
    void noteOff(int key);
    void allNotesOff();
    void pitchBend(float x);  // 0..1, centre 0.5
    void sustainPedal(int value);
    // Audio thread, once per block after the modules ran: glide and the
    // keyboard ports for the next block.
    void renderKeyboard();
    // Audio thread: applies the key events that other threads posted.
    void drainPostedKeys();

    // Any thread (the on-screen keyboard): queued for the audio thread.
    void postNoteOn(int key, int velocity);
    void postNoteOff(int key);

    // Thread that writes the parameter: readouts of BendRange and Glide.
    void parameterChanged(int index, float value);

    // Any thread: the key held by lane v (poly) or stack entry v (mono); 0 = none.
    int note(int v) const { return note_[v].load(); }

    const OutputPort& cvPort() const { return cv_; }
    const OutputPort& gatePort() const { return gate_; }
    int mode() const { return mode_; }
    float bend() const { return bend_; }

    ParamBinding mono;
    ParamBinding glide;
    ParamBinding bendRange;

    // Lane inspection for tests and drawing.
    float targetPitch(int v) const { return target_[v]; }
    float glidedPitch(int v) const { return glided_[v]; }
    float velocity(int v) const { return velocity_[v]; }
    int age(int v) const { return age_[v]; }

private:
    void resetLanes();
    int requestedMode() const;
    static float keyPitch(int key);
    int bendSemitones() const;

    const EngineTime& time_;
    int mode_ = 0;
    int age_[kLanes] = {};
    float target_[kLanes] = {};
    float glided_[kLanes] = {};
    float velocity_[kLanes] = {};
    int retrigger_[kLanes] = {};
    Atomic<int> note_[kLanes];
    float bend_ = 0.0f;
    float glideConstant_;
    // Audio thread: the glide coefficient of the last block and the Glide
    // value and block rate it was made for (none before the first block).
    bool glideKnown_ = false;
    float glideFor_ = 0.0f;
    float blocksPerSecondFor_ = 0.0f;
    float glideCoefficient_ = 0.0f;
    OutputPort cv_;
    OutputPort gate_;
    KeyEventQueue posted_;
};
