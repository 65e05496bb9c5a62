/*
 * Keeps the UI's parameter copy, the host's ports and the plug-in's messages in step. Incoming
 * traffic enters at portEvent, which sorts it into plain port values, parameter changes, activity
 * and controller reports; changes to the copy come back through parameterWritten and go on to the
 * editor. Outgoing traffic leaves through the host's write function as port floats, MIDI atoms or
 * Learn and Forget objects. The learning, controller and held-key fields are changed at once by a
 * local gesture and then overwritten by the plug-in's next valid report, which has the last word.
 */
#include "lv2ui/Lv2Editor.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <cstring>

#include "lv2/Lv2Ports.h"
#include "modular/ModuleSlot.h"
#include "platform/Profile.h"

Lv2Editor::Lv2Editor(Lv2UiOwner& owner, const LV2UI_Resize* resize) : GUIEditor(owner, nullptr), resize_(resize) {}

// ui:resize answers 0 for success, which becomes true here. Without the feature the result is
// false.
bool Lv2Editor::askHostToResize(int width, int height) {
    return resize_ && resize_->ui_resize && resize_->ui_resize(resize_->handle, width, height) == 0;
}

Lv2UiOwner::Lv2UiOwner(const Host& host)
    : host_(host), mirror_(std::make_unique<Instrument>(std::make_unique<ControllerMap>(platform::ProfileText()))) {
    // Turns a URI into the host's number for it. Messages are compared and built by these numbers,
    // so all are mapped before the copy is attached. host_ is declared ahead of mirror_ and is
    // therefore already set.
    auto m = [this](const char* uri) { return host_.map->map(host_.map->handle, uri); };
    eventTransfer_ = m(LV2_ATOM__eventTransfer);
    midiEvent_ = m(LV2_MIDI__MidiEvent);
    atomFloat_ = m(LV2_ATOM__Float);
    atomInt_ = m(LV2_ATOM__Int);
    atomObject_ = m(LV2_ATOM__Object);
    parameterChange_ = m(lv2port::kParameterChange);
    indexKey_ = m(lv2port::kIndexKey);
    valueKey_ = m(lv2port::kValueKey);
    atomVector_ = m(LV2_ATOM__Vector);
    activity_ = m(lv2port::kActivity);
    lampsKey_ = m(lv2port::kLampsKey);
    keysKey_ = m(lv2port::kKeysKey);
    learn_ = m(lv2port::kLearn);
    forget_ = m(lv2port::kForget);
    controllers_ = m(lv2port::kControllers);
    learningKey_ = m(lv2port::kLearningKey);
    controllersKey_ = m(lv2port::kControllersKey);
    // The array has no initializer of its own; -1 means no controller until the first report
    // arrives.
    for (int& c : controllerOf_) c = -1;
    mirror_->attach(*this);
}

Lv2UiOwner::~Lv2UiOwner() = default;

void Lv2UiOwner::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (!buffer) return;
    // Format 0 is a plain float port value. Control ports start at 0, so the port number is also
    // the parameter index. Nothing is written back here, which keeps the host's own value from
    // being echoed to it.
    if (format == 0) {
        if (port < (std::uint32_t)kNumParams && size == sizeof(float)) {
            float v;
            std::memcpy(&v, buffer, sizeof v);
            mirror_->setParameter((int)port, v);
        }
        return;
    }
    // The size is checked in two steps: first that an atom header fits and can be read, then that
    // the body length it claims lies within the buffer.
    if (format != eventTransfer_ || port != (std::uint32_t)lv2port::kNotifyOut || size < sizeof(LV2_Atom)) return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (atom->type != atomObject_ || sizeof(LV2_Atom) + atom->size > size) return;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (obj->body.otype == activity_) {
        takeActivity(obj);
        return;
    }
    if (obj->body.otype == controllers_) {
        takeControllers(obj);
        return;
    }
    if (obj->body.otype != parameterChange_) return;
    const LV2_Atom *index = nullptr, *value = nullptr;
    lv2_atom_object_get(obj, indexKey_, &index, valueKey_, &value, 0);
    if (!index || !value || index->type != atomInt_ || value->type != atomFloat_) return;
    const int i = reinterpret_cast<const LV2_Atom_Int*>(index)->body;
    const float v = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    if (i < 0 || i >= kNumParams) return;
    // The plug-in holds a value its port does not show: the copy takes it,
    // and the port is given it so that the host shows (and saves) it too.
    mirror_->setParameter(i, v);
    // Sends what the copy holds after taking the value, not the raw v, so that port and copy agree
    // even if the copy adjusted it.
    writePort(i, mirror_->getParameter(i));
}

// The plug-in's lamps go into the copy's lamp records as levels (which the
// rack draws as they are), its voices' keys into the keyboard's marks.
void Lv2UiOwner::takeActivity(const LV2_Atom_Object* obj) {
    const LV2_Atom *lamps = nullptr, *keys = nullptr;
    lv2_atom_object_get(obj, lampsKey_, &lamps, keysKey_, &keys, 0);
    // Returns the first element of a vector only if its element type, 4-byte element size and
    // count all match, else null. The body header is tested first because the unsigned subtraction
    // below would wrap on a shorter atom. For the 80 lamps a->size is 8 + 80 * 4 = 328.
    auto elements = [this](const LV2_Atom* a, LV2_URID type, int count) -> const void* {
        if (!a || a->type != atomVector_ || a->size < sizeof(LV2_Atom_Vector_Body)) return nullptr;
        const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(a);
        if (v->body.child_type != type || v->body.child_size != 4) return nullptr;
        if ((a->size - sizeof(LV2_Atom_Vector_Body)) / 4 != (std::uint32_t)count) return nullptr;
        return &v->body + 1;  // the elements follow the vector's body header
    };
    if (const auto* levels = static_cast<const float*>(elements(lamps, atomFloat_, lv2port::kLamps))) {
        for (int s = 0; s < kNumSlots; ++s) {
            // Slots count from 1 but the levels from 0: slot 3's first lamp is s = 2, k = 0,
            // element 16. A slot without records is skipped and its eight levels are passed over.
            LampRecord* records = this->lamps(s + 1);
            if (!records) continue;
            for (int k = 0; k < 8; ++k) {
                records[k].count.store(0);
                records[k].sum.store(0.0f);
                records[k].level.store(levels[s * 8 + k]);
            }
        }
    }
    // Replaces all lanes, including keys marked locally by postNoteOn; values outside 0..127
    // become 0, no key.
    if (const auto* notes = static_cast<const std::int32_t*>(elements(keys, atomInt_, lv2port::kLanes)))
        for (int v = 0; v < lv2port::kLanes; ++v) held_[v] = notes[v] >= 0 && notes[v] <= 127 ? notes[v] : 0;
}

void Lv2UiOwner::takeControllers(const LV2_Atom_Object* obj) {
    const LV2_Atom *learning = nullptr, *controllers = nullptr;
    lv2_atom_object_get(obj, learningKey_, &learning, controllersKey_, &controllers, 0);
    // Taken before the vector is checked, so the learning state is updated even when the
    // controller list is absent or malformed.
    if (learning && learning->type == atomInt_) {
        const int p = reinterpret_cast<const LV2_Atom_Int*>(learning)->body;
        learning_ = p >= 0 && p < kNumParams ? p : -1;
    }
    if (!controllers || controllers->type != atomVector_ || controllers->size < sizeof(LV2_Atom_Vector_Body)) return;
    const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(controllers);
    if (v->body.child_type != atomInt_ || v->body.child_size != 4 ||
        (controllers->size - sizeof(LV2_Atom_Vector_Body)) / 4 != (std::uint32_t)kNumParams)
        return;
    const auto* c = reinterpret_cast<const std::int32_t*>(&v->body + 1);
    for (int i = 0; i < kNumParams; ++i) controllerOf_[i] = c[i] >= 1 && c[i] <= 127 ? c[i] : -1;
}

// Forges an object with one property, the index. The 64-bit array gives the 8-byte alignment atoms
// need. The object takes 16 bytes, the key 8 and the padded int 16, so 40 of the 128 bytes are
// used and sent.
void Lv2UiOwner::sendRequest(LV2_URID type, int index) {
    if (!host_.write) return;
    std::uint64_t buffer[16];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(host_.map));
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, type);
    lv2_atom_forge_key(&forge, indexKey_);
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_pop(&forge, &object);
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    host_.write(host_.controller, (std::uint32_t)lv2port::kEventsIn, (std::uint32_t)(sizeof(LV2_Atom) + atom->size),
                eventTransfer_, atom);
}

void Lv2UiOwner::learnController(int index) {
    if (index < 0 || index >= kNumParams) return;
    // Set before the plug-in answers, so that learningParameter shows the wait at once.
    learning_ = index;
    sendRequest(learn_, index);
}

void Lv2UiOwner::cancelLearning() {
    learning_ = -1;
    sendRequest(learn_, -1);
}

int Lv2UiOwner::controllerOf(int index) const { return index >= 0 && index < kNumParams ? controllerOf_[index] : -1; }

void Lv2UiOwner::forgetController(int index) {
    if (index < 0 || index >= kNumParams) return;
    controllerOf_[index] = -1;
    sendRequest(forget_, index);
}

// Writes the host's port alone; callers update the copy first. Format 0 marks a plain float.
void Lv2UiOwner::writePort(int index, float value) {
    if (host_.write && index >= 0 && index < kNumParams)
        host_.write(host_.controller, (std::uint32_t)index, sizeof value, 0, &value);
}

void Lv2UiOwner::setParameterAutomated(int index, float value) {
    // The limit here is kScreenEntry, not kNumParams: an index that passes but has no port changes
    // only the copy, since writePort drops it.
    if (index < 0 || index > kScreenEntry) return;
    mirror_->setParameter(index, value);
    writePort(index, mirror_->getParameter(index));
}

// Tells the host that the control is grabbed, so it needs the matching endEdit to be let go. The
// result is true even when the host has no touch feature.
bool Lv2UiOwner::beginEdit(int index) {
    if (host_.touch && host_.touch->touch && index >= 0 && index < kNumParams)
        host_.touch->touch(host_.touch->handle, (std::uint32_t)index, true);
    return true;
}

bool Lv2UiOwner::endEdit(int index) {
    if (host_.touch && host_.touch->touch && index >= 0 && index < kNumParams)
        host_.touch->touch(host_.touch->handle, (std::uint32_t)index, false);
    return true;
}

void Lv2UiOwner::sendMidi(unsigned char status, unsigned char data1, unsigned char data2) {
    if (!host_.write) return;
    struct {
        LV2_Atom atom;
        unsigned char bytes[4];
    } message{};
    // Only the three MIDI bytes count as the body; the fourth array byte is padding. The host is
    // given 8 + 3 = 11 bytes.
    message.atom.size = 3;
    message.atom.type = midiEvent_;
    message.bytes[0] = status;
    message.bytes[1] = data1;
    message.bytes[2] = data2;
    host_.write(host_.controller, (std::uint32_t)lv2port::kEventsIn, (std::uint32_t)(sizeof(LV2_Atom) + 3),
                eventTransfer_, &message);
}

void Lv2UiOwner::postNoteOn(int key, int velocity) {
    if (key < 0 || key > 127) return;
    // Velocity is held to 1..127, because a MIDI note-on with velocity 0 means note-off: 0 is sent
    // as 1, 200 as 127.
    sendMidi(0x90, (unsigned char)key, (unsigned char)(velocity < 1 ? 1 : velocity > 127 ? 127 : velocity));
    for (int& h : held_)
        if (h == key) return;
    // Marks the key in the first free lane. With all eight taken it goes unmarked, though the note
    // has been sent.
    for (int& h : held_)
        if (h == 0) {
            h = key;
            return;
        }
}

void Lv2UiOwner::postNoteOff(int key) {
    if (key < 0 || key > 127) return;
    sendMidi(0x80, (unsigned char)key, 0);
    // Clears every match, since a report may show the same key in several lanes.
    for (int& h : held_)
        if (h == key) h = 0;
}

int Lv2UiOwner::heldKey(int lane) const { return lane >= 0 && lane < 8 ? held_[lane] : 0; }

LampRecord* Lv2UiOwner::lamps(int slot) {
    ModuleSlot* s = mirror_->moduleSlot(slot);
    return s ? s->lamp : nullptr;
}

// Called by the copy when a parameter is written. It updates the editor only; sending to the port
// is left to portEvent and setParameterAutomated.
void Lv2UiOwner::parameterWritten(int index, float value) {
    if (editor_) editor_->setParameter(index, value);
}
