/*
 * Connects an Instrument to an LV2 host: ports, MIDI and time events go in, audio and notify
 * messages come out. Each run() takes changed control ports, reads the event sequence, renders,
 * moves the song position on and then writes the notify output. lastSeen_ holds the bits each port
 * last gave, and changed_ marks parameters whose value differs from their port and must be
 * reported. After a state restore, adoptPorts_ makes the next cycle keep the patch's values
 * instead of the ports'.
 */
#include "lv2/Lv2Instrument.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>

#include <cstring>
#include <new>

#include "modular/ModuleSlot.h"

namespace {

constexpr std::uint32_t kUnseen = 0x7fc00001u;  // a NaN no port gives
// One parameter change on the notify output: the event's time and atom
// headers, the object body and its two properties.
constexpr std::uint32_t kNotifyEventSize = 8 + 8 + 8 + 2 * 24;

// Port values are compared as bits because a NaN never equals itself as a float: kUnseen could not
// be recognised, and a port stuck at NaN would count as changed in each cycle.
std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

// The features are walked twice because the options can only be read once the constructor has
// mapped the URIs that setOptions compares keys with. A rate found among the options then replaces
// the one passed in.
Lv2Instrument* Lv2Instrument::create(double sampleRate, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (!std::strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    // Ports, events and state are all told apart by mapped numbers, so without the map there is
    // nothing to work with.
    if (!map || !map->map) return nullptr;
    Lv2Instrument* self = nullptr;
    try {
        self = new Lv2Instrument(sampleRate, map);
    } catch (...) {
        // An exception must not pass through the host's C interface.
        return nullptr;
    }
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) != 0 || !features[i]->data) continue;
        self->setOptions(static_cast<const LV2_Options_Option*>(features[i]->data));
    }
    return self;
}

// A rate that is zero, negative or NaN falls back to 44100, since run() and writeActivity depend
// on a positive one.
Lv2Instrument::Lv2Instrument(double sampleRate, const LV2_URID_Map* map)
    : instrument_(std::make_unique<Instrument>()), sampleRate_(sampleRate > 0.0 ? sampleRate : 44100.0) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    uris_.atomChunk = m(LV2_ATOM__Chunk);
    uris_.atomString = m(LV2_ATOM__String);
    uris_.atomFloat = m(LV2_ATOM__Float);
    uris_.atomDouble = m(LV2_ATOM__Double);
    uris_.atomInt = m(LV2_ATOM__Int);
    uris_.atomLong = m(LV2_ATOM__Long);
    uris_.atomObject = m(LV2_ATOM__Object);
    uris_.atomBlank = m(LV2_ATOM__Blank);
    uris_.atomFrameTime = m(LV2_ATOM__frameTime);
    uris_.midiEvent = m(LV2_MIDI__MidiEvent);
    uris_.timePosition = m(LV2_TIME__Position);
    uris_.timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    uris_.timeBeat = m(LV2_TIME__beat);
    uris_.timeBeatUnit = m(LV2_TIME__beatUnit);
    uris_.timeSpeed = m(LV2_TIME__speed);
    uris_.paramSampleRate = m(LV2_PARAMETERS__sampleRate);
    uris_.patchKey = m(lv2port::kPatchKey);
    uris_.parameterChange = m(lv2port::kParameterChange);
    uris_.indexKey = m(lv2port::kIndexKey);
    uris_.valueKey = m(lv2port::kValueKey);
    uris_.activity = m(lv2port::kActivity);
    uris_.lampsKey = m(lv2port::kLampsKey);
    uris_.keysKey = m(lv2port::kKeysKey);
    uris_.learn = m(lv2port::kLearn);
    uris_.forget = m(lv2port::kForget);
    uris_.controllers = m(lv2port::kControllers);
    uris_.learningKey = m(lv2port::kLearningKey);
    uris_.controllersKey = m(lv2port::kControllersKey);
    for (auto& c : sentControllers_) c = -2;
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map));
    // With this value in place, the first takePorts sees each connected port as changed and hands
    // its value to the instrument.
    for (auto& b : lastSeen_) b = kUnseen;
    instrument_->setSampleRate((float)sampleRate_);
    // The instrument gets its reference to this object last, when the URIs, the forge and
    // lastSeen_ are already filled in.
    instrument_->attach(*this);
}

Lv2Instrument::~Lv2Instrument() = default;

// Control ports come first and their number is the parameter index; the others follow by name.
// Only the pointers are kept, and the data behind them is read or written in run(), so the host
// may reconnect a port between cycles. Unknown ports are ignored.
void Lv2Instrument::connectPort(std::uint32_t port, void* data) {
    if (port < (std::uint32_t)kNumParams) {
        controls_[port] = static_cast<const float*>(data);
        return;
    }
    switch ((int)port) {
    case lv2port::kEventsIn:
        events_ = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case lv2port::kAudioLeft:
        left_ = static_cast<float*>(data);
        break;
    case lv2port::kAudioRight:
        right_ = static_cast<float*>(data);
        break;
    case lv2port::kNotifyOut:
        notify_ = static_cast<LV2_Atom_Sequence*>(data);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- audio thread

void Lv2Instrument::run(std::uint32_t frames) {
    takePorts();
    readEvents();
    // A cycle without frames or without both audio outputs renders nothing, but ports, events and
    // notify messages are still handled.
    if (left_ && right_ && frames > 0) instrument_->render(left_, right_, (int)frames);
    // Every block rendered in this cycle saw the position at its start; the
    // next cycle starts this many frames later.
    if (haveTime_) position_ += speed_ * tempo_ / 60.0 * (double)frames / sampleRate_;
    writeNotify(frames);
}

void Lv2Instrument::takePorts() {
    // After a restore the ports still hold values from before it. They are recorded as seen but
    // not applied, so the patch stands, and each parameter that differs from its port is marked
    // for writeNotify. From then on a port acts again only when it moves.
    if (adoptPorts_.load()) {
        // Cleared before the loop, so that a restore finishing while the loop runs sets it again
        // and the next cycle adopts once more.
        adoptPorts_.store(false);
        for (int i = 0; i < kNumParams; ++i) {
            if (!controls_[i]) continue;
            lastSeen_[i] = bitsOf(*controls_[i]);
            if (bitsOf(instrument_->getParameter(i)) != lastSeen_[i]) changed_[i].store(true);
        }
        return;
    }
    for (int i = 0; i < kNumParams; ++i) {
        if (!controls_[i]) continue;
        const float v = *controls_[i];
        const std::uint32_t b = bitsOf(v);
        // A port that has not moved must not be applied again, or it would undo values set by
        // other means, such as a restored patch.
        if (b == lastSeen_[i]) continue;
        // Must come before setParameter, because parameterWritten compares with lastSeen_. When a
        // port moves from 0.2 to 0.5, a stored 0.5 then matches and goes unreported, while a
        // stored 0.4 is marked as changed.
        lastSeen_[i] = b;
        instrument_->setParameter(i, v);  // reported when the stored value is not v
    }
}

void Lv2Instrument::readEvents() {
    // Stands before the null check, so it runs in each cycle even when no event port is connected.
    instrument_->beginEvents();
    if (!events_) return;
    LV2_ATOM_SEQUENCE_FOREACH(events_, ev) {
        if (ev->body.type == uris_.midiEvent) {
            if (ev->body.size == 0) continue;
            const auto* bytes = static_cast<const unsigned char*>(LV2_ATOM_BODY_CONST(&ev->body));
            MidiEvent e;
            e.deltaFrames = (std::int32_t)ev->time.frames;
            // At most three bytes are taken: a two-byte program change fills two, and a longer
            // message such as a system exclusive one is cut to its first three.
            for (std::uint32_t k = 0; k < 3 && k < ev->body.size; ++k) e.bytes[k] = bytes[k];
            instrument_->queueEvent(e);
        } else if (ev->body.type == uris_.atomObject || ev->body.type == uris_.atomBlank) {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            if (obj->body.otype == uris_.learn || obj->body.otype == uris_.forget) {
                // The UI's MIDI learn: requests that the controller map
                // completes with the next control change.
                const LV2_Atom* index = nullptr;
                lv2_atom_object_get(obj, uris_.indexKey, &index, 0);
                // lv2_atom_object_get leaves the pointer null when the property is absent, so both
                // a missing index and one of another type drop the request.
                if (!index || index->type != uris_.atomInt) continue;
                const int i = ((const LV2_Atom_Int*)index)->body;
                ControllerMap& map = instrument_->controllerMap();
                if (obj->body.otype == uris_.forget) {
                    if (i >= 0 && i < kNumParams) map.forget(i);
                } else if (i >= 0 && i < kNumParams) {
                    map.learn(i);
                } else {
                    // A learn request with an index outside the parameters, such as -1, ends
                    // learning; a forget request with such an index does nothing.
                    map.cancelLearning();
                }
                continue;
            }
            if (obj->body.otype != uris_.timePosition) continue;
            const LV2_Atom *bpm = nullptr, *beat = nullptr, *unit = nullptr, *speed = nullptr;
            lv2_atom_object_get(obj, uris_.timeBeatsPerMinute, &bpm, uris_.timeBeat, &beat, uris_.timeBeatUnit, &unit,
                                uris_.timeSpeed, &speed, 0);
            // Hosts may pick any of these number types. On an absent property or another type it
            // returns false and leaves out alone, so a message with only some of the properties
            // keeps the other stored values.
            auto number = [this](const LV2_Atom* a, double& out) {
                if (!a) return false;
                if (a->type == uris_.atomFloat)
                    out = ((const LV2_Atom_Float*)a)->body;
                else if (a->type == uris_.atomDouble)
                    out = ((const LV2_Atom_Double*)a)->body;
                else if (a->type == uris_.atomInt)
                    out = ((const LV2_Atom_Int*)a)->body;
                else if (a->type == uris_.atomLong)
                    out = (double)((const LV2_Atom_Long*)a)->body;
                else
                    return false;
                return true;
            };
            // Beats of the time signature's unit, taken to quarter notes.
            double quarter = 1.0, value = 0.0;
            // Read first because tempo and position both depend on it. With a beat unit of 8,
            // quarter is 0.5, so 120 beats per minute become a tempo of 60 and beat 6 becomes
            // position 3. Without a unit, beats count as quarter notes.
            if (number(unit, value) && value > 0.0) quarter = 4.0 / value;
            if (number(bpm, value) && value > 0.0) tempo_ = value * quarter;
            if (number(beat, value)) position_ = value * quarter;
            // Zero is a valid speed, unlike a zero tempo: it means stopped, and run() then leaves
            // the position where it is.
            if (number(speed, value)) speed_ = value;
            haveTime_ = true;
        }
    }
}

// Gives the position at the start of the cycle, in quarter notes, and false until a first time
// message has come. Between messages run() moves it on: at speed 1, tempo 120 and 48000 Hz, 480
// frames add 120 / 60 * 480 / 48000 = 0.02.
bool Lv2Instrument::hostTime(double& tempo, double& ppqPosition) {
    if (!haveTime_) return false;
    tempo = tempo_;
    ppqPosition = position_;
    return true;
}

// Only sets a mark; writeNotify reads the value when it sends. Several writes between two cycles
// therefore become one event with the latest value.
void Lv2Instrument::parameterWritten(int index, float value) {
    if (index >= 0 && index < kNumParams && bitsOf(value) != lastSeen_[index]) changed_[index].store(true);
}

void Lv2Instrument::writeNotify(std::uint32_t frames) {
    if (!notify_) return;
    // Before run() the host puts the buffer's capacity in this field. It has to be read before the
    // forge writes the sequence header over it.
    const std::uint32_t capacity = notify_->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify_), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (!lv2_atom_forge_sequence_head(&forge_, &sequence, 0)) return;
    for (int i = 0; i < kNumParams; ++i) {
        if (!changed_[i].load()) continue;
        // Checked before the mark is cleared, so a parameter that finds no room stays marked. One
        // event takes 8 + 8 + 8 + 48 = 72 bytes.
        if (forge_.offset + kNotifyEventSize > forge_.size) break;  // the rest in the next cycle
        // Cleared before the value is read: a write in between sets the mark again and is sent
        // next time. The other way round, that write could be lost.
        changed_[i].store(false);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, uris_.parameterChange);
        lv2_atom_forge_key(&forge_, uris_.indexKey);
        lv2_atom_forge_int(&forge_, i);
        lv2_atom_forge_key(&forge_, uris_.valueKey);
        lv2_atom_forge_float(&forge_, instrument_->getParameter(i));
        lv2_atom_forge_pop(&forge_, &object);
    }
    // Has to run while the sequence is still open, since its messages are events in that same
    // sequence.
    writeActivity(frames);
    lv2_atom_forge_pop(&forge_, &sequence);
}

void Lv2Instrument::writeActivity(std::uint32_t frames) {
    framesSinceActivity_ += frames;
    // Looks about 25 times a second, at cycle boundaries. At 48000 Hz the limit is 1920 frames, so
    // with blocks of 512 each fourth cycle looks, at 2048.
    if ((double)framesSinceActivity_ < sampleRate_ / 25.0) return;
    // Each 25th look, roughly once a second, sends even when nothing changed, so a receiver that
    // missed earlier messages catches up.
    const bool always = ++looks_ >= 25;
    if (always) looks_ = 0;
    writeControllers(always);
    // The lamps as the editor collects them: the average of what the
    // sections added since the last time, or the level they set.
    float lamps[lv2port::kLamps];
    std::int32_t keys[lv2port::kLanes];
    bool same = true;
    for (int s = 0; s < kNumSlots; ++s) {
        // Slots are numbered from 1 but lamps are stored from 0, eight to a slot; an empty slot
        // shows as dark.
        ModuleSlot* slot = instrument_->moduleSlot(s + 1);
        for (int k = 0; k < 8; ++k) {
            float level = 0.0f;
            if (slot) {
                LampRecord& lamp = slot->lamp[k];
                const int count = lamp.count.load();
                // Sums of 1.5 over 3 additions give a level of 0.5, and the sums start again. With
                // nothing added the division is skipped and the last level stays.
                if (count > 0) {
                    lamp.level.store(lamp.sum.load() / (float)count);
                    lamp.sum.store(0.0f);
                    lamp.count.store(0);
                }
                level = lamp.level.load();
            }
            lamps[s * 8 + k] = level;
            same = same && level == sentLamps_[s * 8 + k];
        }
    }
    for (int v = 0; v < lv2port::kLanes; ++v) {
        keys[v] = instrument_->voices().note(v);
        same = same && keys[v] == sentKeys_[v];
    }
    // Reset before the returns below, so an unchanged or unsent look also waits a full interval.
    // Frames beyond the limit are dropped, not carried over.
    framesSinceActivity_ = 0;
    if (same && !always) return;
    // The message: event header, object, two vector properties.
    constexpr std::uint32_t kSize = 8 + 8 + 8 + (16 + 8 + 4 * lv2port::kLamps) + (16 + 8 + 4 * lv2port::kLanes);
    // The sent copies are left as they were, so a difference that still exists is found again at
    // the next look.
    if (forge_.offset + kSize > forge_.size) return;  // in a later cycle
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &object, 0, uris_.activity);
    lv2_atom_forge_key(&forge_, uris_.lampsKey);
    lv2_atom_forge_vector(&forge_, sizeof(float), uris_.atomFloat, lv2port::kLamps, lamps);
    lv2_atom_forge_key(&forge_, uris_.keysKey);
    lv2_atom_forge_vector(&forge_, sizeof(std::int32_t), uris_.atomInt, lv2port::kLanes, keys);
    lv2_atom_forge_pop(&forge_, &object);
    std::memcpy(sentLamps_, lamps, sizeof lamps);
    std::memcpy(sentKeys_, keys, sizeof keys);
}

// Sends the parameter being learned and the whole controller table as soon as one entry differs
// from what was last sent, so the receiver never has to merge partial tables.
void Lv2Instrument::writeControllers(bool always) {
    const ControllerMap& map = instrument_->controllerMap();
    std::int32_t controllers[kNumParams];
    const std::int32_t learning = map.learningParameter();
    bool same = learning == sentLearning_;
    for (int i = 0; i < kNumParams; ++i) {
        controllers[i] = map.controllerFor(i);
        same = same && controllers[i] == sentControllers_[i];
    }
    if (same && !always) return;
    constexpr std::uint32_t kSize = 8 + 8 + 8 + (8 + 8 + 8) + (16 + 8 + 4 * kNumParams);
    // sentLearning_ and sentControllers_ change only after a message is written, so returning here
    // keeps the difference for the next look.
    if (forge_.offset + kSize > forge_.size) return;  // in a later cycle
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &object, 0, uris_.controllers);
    lv2_atom_forge_key(&forge_, uris_.learningKey);
    lv2_atom_forge_int(&forge_, learning);
    lv2_atom_forge_key(&forge_, uris_.controllersKey);
    lv2_atom_forge_vector(&forge_, sizeof(std::int32_t), uris_.atomInt, kNumParams, controllers);
    lv2_atom_forge_pop(&forge_, &object);
    sentLearning_ = learning;
    std::memcpy(sentControllers_, controllers, sizeof controllers);
}

// ---------------------------------------------------------------- state and options

const char* Lv2Instrument::patchText(std::uint32_t& size) {
    void* data = nullptr;
    const int total = instrument_->getChunk(&data, true);
    const char* text = static_cast<const char*>(data);
    // The magic, then the entries up to the empty one that ends the list.
    std::uint32_t end = 4;
    while (end < (std::uint32_t)total && text[end] != 0) end += (std::uint32_t)std::strlen(text + end) + 1;
    // Counts the four bytes of the magic and each entry with its closing zero, but not the empty
    // entry at the end. A single entry of three characters gives 4 + 3 + 1 = 8.
    size = end;
    return text;
}

LV2_State_Status Lv2Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (!store) return LV2_STATE_ERR_UNKNOWN;
    std::uint32_t size = 0;
    const char* text = patchText(size);
    // The flags tell the host that it may copy the bytes as they are and move them to another
    // machine.
    return store(handle, uris_.patchKey, text, size, uris_.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// The data is checked before the instrument is touched, so a missing property, a wrong type or a
// bad size leaves the current patch in place. Fewer than 4 bytes could not even hold the magic.
LV2_State_Status Lv2Instrument::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!retrieve) return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, uris_.patchKey, &size, &type, &flags);
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != uris_.atomChunk && type != uris_.atomString) return LV2_STATE_ERR_BAD_TYPE;
    if (size < 4 || size > (std::size_t)SynthEngine::kBankChunkSize) return LV2_STATE_ERR_UNKNOWN;
    instrument_->setChunk(data, (int)size, true);
    // Set after setChunk: set earlier, a cycle could use it up while the old values were still in
    // place, and the ports would not be adopted for the new patch.
    adoptPorts_.store(true);
    return LV2_STATE_SUCCESS;
}

// Walks the list to the entry with key 0; a null list counts as empty. Other keys are skipped
// without an error, and a bad value is noted in the status while the rest of the list is still
// read.
std::uint32_t Lv2Instrument::setOptions(const LV2_Options_Option* options) {
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    for (const LV2_Options_Option* o = options; o && o->key; ++o) {
        if (o->key != uris_.paramSampleRate) continue;
        double rate = 0.0;
        // Type and size must both match before the value is read through a pointer of that type.
        if (o->type == uris_.atomFloat && o->size == sizeof(float))
            rate = *static_cast<const float*>(o->value);
        else if (o->type == uris_.atomDouble && o->size == sizeof(double))
            rate = *static_cast<const double*>(o->value);
        else if (o->type == uris_.atomInt && o->size == sizeof(std::int32_t))
            rate = *static_cast<const std::int32_t*>(o->value);
        else {
            status |= LV2_OPTIONS_ERR_BAD_VALUE;
            continue;
        }
        if (rate <= 0.0) {
            status |= LV2_OPTIONS_ERR_BAD_VALUE;
            continue;
        }
        // The rate is kept in two places that must agree: here for the song position and the
        // activity timing, and in the instrument for its own use.
        sampleRate_ = rate;
        instrument_->setSampleRate((float)rate);
    }
    return status;
}
