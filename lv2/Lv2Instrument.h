// The LV2 binding of the instrument: one plug-in instance carrying the
// format-neutral Instrument. It takes the host's control ports, MIDI and
// time from the event input, renders into the two audio outputs, and saves
// and restores the current program's patch text through the state
// extension.
//
// The host owns the control ports and the plug-in cannot write them, so a
// port's value is taken only when it differs from the value the port last
// gave; a parameter that changes otherwise (a MIDI controller, a restored
// state, a value put on its step) keeps the plug-in's value until the host
// moves the port again, and is reported on the notify output, which the UI
// follows and writes back through the host so that the port shows it too.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>

#include "core/Atomic.h"
#include "engine/Instrument.h"
#include "lv2/Lv2Ports.h"

class Lv2Instrument final : private EngineHost {
public:
    // Host thread. Null when the host gives no URID map (the one feature the
    // plug-in needs) or the instance cannot be built.
    static Lv2Instrument* create(double sampleRate, const LV2_Feature* const* features);
    ~Lv2Instrument();

    // ---- the host's calls ----
    void connectPort(std::uint32_t port, void* data);
    // Audio thread: the changed ports, the events, frames of audio, the
    // notify output. Allocates nothing.
    void run(std::uint32_t frames);
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);
    // Options: the sample rate (param:sampleRate) may be set; nothing is
    // answered to get.
    std::uint32_t setOptions(const LV2_Options_Option* options);

    // The patch text of the current program: the program chunk up to its
    // last entry (what save stores). Host threads.
    const char* patchText(std::uint32_t& size);

    Instrument& instrument() { return *instrument_; }

private:
    Lv2Instrument(double sampleRate, const LV2_URID_Map* map);
    void takePorts();
    void readEvents();
    // The parameter changes to report, then the activity, after a cycle of
    // frames.
    void writeNotify(std::uint32_t frames);
    // The lamps and held keys, then the controller map, each when at least
    // a 25th of a second has passed since the last look and anything differs
    // from its last message, or a second has passed (inside the notify
    // output's sequence).
    void writeActivity(std::uint32_t frames);
    void writeControllers(bool always);

    // EngineHost
    bool hostTime(double& tempo, double& ppqPosition) override;
    void parameterWritten(int index, float value) override;
    void parameterAutomated(int, float) override {}

    struct Urids {
        LV2_URID atomChunk, atomString, atomFloat, atomDouble, atomInt, atomLong, atomObject, atomBlank, atomFrameTime,
            midiEvent, timePosition, timeBeatsPerMinute, timeBeat, timeBeatUnit, timeSpeed, paramSampleRate, patchKey,
            parameterChange, indexKey, valueKey, activity, lampsKey, keysKey, learn, forget, controllers, learningKey,
            controllersKey;
    };

    std::unique_ptr<Instrument> instrument_;
    Urids uris_{};
    LV2_Atom_Forge forge_{};
    double sampleRate_;
    const float* controls_[kNumParams] = {};
    const LV2_Atom_Sequence* events_ = nullptr;
    float* left_ = nullptr;
    float* right_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    // The value each port last gave (audio thread, and restore, which never
    // runs beside it); a NaN pattern before the first run.
    std::uint32_t lastSeen_[kNumParams];
    // Parameters whose value the notify output is still to report.
    Atomic<bool> changed_[kNumParams];
    // After a restored state: the next run takes the ports' values as seen
    // instead of applying them (the state is what the host restored).
    Atomic<bool> adoptPorts_{false};
    // The activity last reported, and the frames since.
    float sentLamps_[lv2port::kLamps] = {};
    std::int32_t sentKeys_[lv2port::kLanes] = {};
    std::uint32_t framesSinceActivity_ = 0;
    int looks_ = 0;  // looks since the last message sent whatever changed
    std::int32_t sentLearning_ = -2;
    std::int32_t sentControllers_[kNumParams];
    // The host's transport, from time:Position events.
    bool haveTime_ = false;
    double tempo_ = 120.0;   // quarter notes per minute
    double position_ = 0.0;  // quarter notes at the start of the cycle
    double speed_ = 1.0;
};
