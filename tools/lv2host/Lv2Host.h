// A small LV2 host on Debian's lilv, for the LV2 renderer and the tests: a
// private copy of a bundle (so that the settings file beside the library is
// the host's own), a world that loads it, a URID map, and an instance with
// its port buffers, run in blocks with MIDI at frame stamps.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lv2/Lv2Ports.h"

namespace lv2test {

class UridMap {
public:
    UridMap() {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->id(uri); };
        unmap_.handle = this;
        unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->uri(id); };
        mapFeature_ = {LV2_URID__map, &map_};
        unmapFeature_ = {LV2_URID__unmap, &unmap_};
    }
    LV2_URID id(const char* uri) {
        auto [it, added] = ids_.emplace(uri, (LV2_URID)(uris_.size() + 1));
        if (added) uris_.push_back(it->first);
        return it->second;
    }
    const char* uri(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }
    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }
    const LV2_Feature* mapFeature() const { return &mapFeature_; }
    const LV2_Feature* unmapFeature() const { return &unmapFeature_; }

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    LV2_Feature mapFeature_{}, unmapFeature_{};
};

// A bundle copied into a fresh folder, loaded into a lilv world.
class Bundle {
public:
    explicit Bundle(const std::string& source) {
        char t[] = "/tmp/tessarine-lv2-XXXXXX";
        dir_ = mkdtemp(t);
        path_ = dir_ + "/" + lv2port::kBundleName + "/";
        std::system(("cp -r '" + source + "' '" + path_ + "'").c_str());
        world_ = lilv_world_new();
        LilvNode* uri = lilv_new_file_uri(world_, nullptr, path_.c_str());
        lilv_world_load_bundle(world_, uri);
        lilv_node_free(uri);
        LilvNode* pluginUri = lilv_new_uri(world_, lv2port::kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri);
        lilv_node_free(pluginUri);
    }
    ~Bundle() {
        nodes_.clear();
        lilv_world_free(world_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    const std::string& path() const { return path_; }
    // Owned nodes, freed with the bundle.
    const LilvNode* uri(const char* text) {
        auto& n = nodes_[text];
        if (!n) n = std::shared_ptr<LilvNode>(lilv_new_uri(world_, text), lilv_node_free);
        return n.get();
    }

private:
    std::string dir_, path_;
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::map<std::string, std::shared_ptr<LilvNode>> nodes_;
};

struct Midi {
    std::uint32_t frame;
    std::uint8_t bytes[3];
};

// One instance with a buffer for every port: controls at their defaults,
// an event input, the two outputs and the notify output.
class Instance {
public:
    // features: null gives the URID map only.
    Instance(Bundle& bundle, UridMap& urids, double rate, int maxFrames, const LV2_Feature* const* features = nullptr)
        : urids_(urids), left_((std::size_t)maxFrames), right_((std::size_t)maxFrames) {
        const LV2_Feature* mapOnly[] = {urids.mapFeature(), nullptr};
        instance_ = lilv_plugin_instantiate(bundle.plugin(), rate, features ? features : mapOnly);
        if (!instance_) return;
        const LilvPlugin* p = bundle.plugin();
        controls_.resize(kNumParams);
        std::vector<float> defaults(lilv_plugin_get_num_ports(p));
        lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
        for (int i = 0; i < kNumParams; ++i) {
            controls_[i] = defaults[i];
            lilv_instance_connect_port(instance_, (std::uint32_t)i, &controls_[i]);
        }
        events_.resize(65536 / sizeof(std::uint64_t));
        notify_.resize(lv2port::kNotifyMinimumSize / sizeof(std::uint64_t));
        lilv_instance_connect_port(instance_, lv2port::kEventsIn, events_.data());
        lilv_instance_connect_port(instance_, lv2port::kAudioLeft, left_.data());
        lilv_instance_connect_port(instance_, lv2port::kAudioRight, right_.data());
        lilv_instance_connect_port(instance_, lv2port::kNotifyOut, notify_.data());
        lv2_atom_forge_init(&forge_, urids.map());
        position_ = urids.id(LV2_TIME__Position);
        beatsPerMinute_ = urids.id(LV2_TIME__beatsPerMinute);
        beat_ = urids.id(LV2_TIME__beat);
        beatUnit_ = urids.id(LV2_TIME__beatUnit);
        speed_ = urids.id(LV2_TIME__speed);
        midiEvent_ = urids.id(LV2_MIDI__MidiEvent);
        indexKey_ = urids.id(lv2port::kIndexKey);
        lilv_instance_activate(instance_);
    }
    ~Instance() {
        if (!instance_) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    LilvInstance* get() const { return instance_; }
    float& control(int index) { return controls_[(std::size_t)index]; }

    // One cycle of frames with these MIDI events (frames from its start) and
    // optionally the transport at its start; the output in left()/right().
    // Allocates nothing (the real-time test runs it).
    void run(int frames, const std::vector<Midi>& midi = {}, double tempo = 0.0, double beat = 0.0) {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(events_.data()),
                                  events_.size() * sizeof(std::uint64_t));
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_sequence_head(&forge_, &seq, 0);
        if (tempo > 0.0) {
            LV2_Atom_Forge_Frame obj;
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_object(&forge_, &obj, 0, position_);
            lv2_atom_forge_key(&forge_, beatsPerMinute_);
            lv2_atom_forge_float(&forge_, (float)tempo);
            lv2_atom_forge_key(&forge_, beat_);
            lv2_atom_forge_double(&forge_, beat);
            lv2_atom_forge_key(&forge_, beatUnit_);
            lv2_atom_forge_int(&forge_, 4);
            lv2_atom_forge_key(&forge_, speed_);
            lv2_atom_forge_float(&forge_, 1.0f);
            lv2_atom_forge_pop(&forge_, &obj);
        }
        for (const auto& [type, index] : requests_) {
            LV2_Atom_Forge_Frame obj;
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_object(&forge_, &obj, 0, type);
            lv2_atom_forge_key(&forge_, indexKey_);
            lv2_atom_forge_int(&forge_, index);
            lv2_atom_forge_pop(&forge_, &obj);
        }
        requests_.clear();
        for (const Midi& m : midi) {
            lv2_atom_forge_frame_time(&forge_, m.frame);
            lv2_atom_forge_atom(&forge_, 3, midiEvent_);
            lv2_atom_forge_write(&forge_, m.bytes, 3);
        }
        lv2_atom_forge_pop(&forge_, &seq);
        // The notify output: its capacity, which the plug-in replaces with
        // what it wrote.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
        out->atom.type = 0;
        out->atom.size = (std::uint32_t)(notify_.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
        lilv_instance_run(instance_, (std::uint32_t)frames);
    }
    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }

    // Calls take(a, b) with the two properties of every object of type
    // otype on the last cycle's notify output that has both, in order.
    template <class Take>
    void eachNotified(const char* otype, const char* keyA, const char* keyB, Take take) {
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
        if (seq->atom.type != urids_.id(LV2_ATOM__Sequence)) return;
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            if (ev->body.type != urids_.id(LV2_ATOM__Object)) continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            if (obj->body.otype != urids_.id(otype)) continue;
            const LV2_Atom *a = nullptr, *b = nullptr;
            lv2_atom_object_get(obj, urids_.id(keyA), &a, urids_.id(keyB), &b, 0);
            if (a && b) take(a, b);
        }
    }
    // The elements of a vector atom.
    template <class T>
    static std::vector<T> elements(const LV2_Atom* a) {
        const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(a);
        const T* first = reinterpret_cast<const T*>(&v->body + 1);
        return std::vector<T>(first, first + (a->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(T));
    }

    // The parameter changes of the last cycle's notify output, in order.
    std::vector<std::pair<int, float>> notified() {
        std::vector<std::pair<int, float>> out;
        eachNotified(lv2port::kParameterChange, lv2port::kIndexKey, lv2port::kValueKey,
                     [&](const LV2_Atom* index, const LV2_Atom* value) {
                         out.emplace_back(((const LV2_Atom_Int*)index)->body, ((const LV2_Atom_Float*)value)->body);
                     });
        return out;
    }

    // A message with a parameter index for the event input of the next
    // cycle, as the UI sends them (Learn, Forget).
    void ask(const char* type, int index) { requests_.emplace_back(urids_.id(type), index); }

    // The last Controllers message of the last cycle's notify output: the
    // parameter learning (or -1) and each parameter's controller; false when
    // there was none.
    bool controllers(int& learning, std::vector<int>& controllers) {
        bool found = false;
        eachNotified(lv2port::kControllers, lv2port::kLearningKey, lv2port::kControllersKey,
                     [&](const LV2_Atom* l, const LV2_Atom* c) {
                         learning = ((const LV2_Atom_Int*)l)->body;
                         const std::vector<std::int32_t> v = elements<std::int32_t>(c);
                         controllers.assign(v.begin(), v.end());
                         found = true;
                     });
        return found;
    }

    // The last activity message of the last cycle's notify output: the
    // lamps' levels and the voice lanes' keys; false when there was none.
    bool activity(std::vector<float>& lamps, std::vector<int>& keys) {
        bool found = false;
        eachNotified(lv2port::kActivity, lv2port::kLampsKey, lv2port::kKeysKey,
                     [&](const LV2_Atom* l, const LV2_Atom* k) {
                         lamps = elements<float>(l);
                         const std::vector<std::int32_t> v = elements<std::int32_t>(k);
                         keys.assign(v.begin(), v.end());
                         found = true;
                     });
        return found;
    }

    // The state as the plug-in stores it through the state interface: key,
    // type and bytes of each property.
    struct Property {
        std::string key, type;
        std::string bytes;
        std::uint32_t flags = 0;
    };
    std::vector<Property> save() {
        std::vector<Property> props;
        const auto* iface =
            static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
        if (!iface) return props;
        struct Ctx {
            std::vector<Property>* props;
            UridMap* urids;
        } ctx{&props, &urids_};
        auto store = [](LV2_State_Handle h, std::uint32_t key, const void* value, std::size_t size, std::uint32_t type,
                        std::uint32_t flags) -> LV2_State_Status {
            auto* c = static_cast<Ctx*>(h);
            c->props->push_back(
                {c->urids->uri(key), c->urids->uri(type), std::string(static_cast<const char*>(value), size), flags});
            return LV2_STATE_SUCCESS;
        };
        iface->save(lilv_instance_get_handle(instance_), store, &ctx, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    nullptr);
        return props;
    }

private:
    UridMap& urids_;
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<std::uint64_t> events_, notify_;
    std::vector<float> left_, right_;
    LV2_Atom_Forge forge_{};
    LV2_URID position_ = 0, beatsPerMinute_ = 0, beat_ = 0, beatUnit_ = 0, speed_ = 0, midiEvent_ = 0, indexKey_ = 0;
    std::vector<std::pair<LV2_URID, int>> requests_;
};

// lilv's callback that gives a port its value (presets and restored states).
inline void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type) {
    auto* ctx = static_cast<std::pair<Instance*, Bundle*>*>(user);
    LilvNode* sym = lilv_new_string(ctx->second->world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(ctx->second->plugin(), sym);
    lilv_node_free(sym);
    (void)type;
    if (!port || size != sizeof(float)) return;
    const std::uint32_t index = lilv_port_get_index(ctx->second->plugin(), port);
    if (index < (std::uint32_t)kNumParams) std::memcpy(&ctx->first->control((int)index), value, sizeof(float));
}

// lilv's callback that reads a port's value when it saves a state.
inline const void* getPortValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
    auto* ctx = static_cast<std::tuple<Instance*, Bundle*, UridMap*>*>(user);
    LilvNode* sym = lilv_new_string(std::get<1>(*ctx)->world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(std::get<1>(*ctx)->plugin(), sym);
    lilv_node_free(sym);
    if (!port) return nullptr;
    const std::uint32_t index = lilv_port_get_index(std::get<1>(*ctx)->plugin(), port);
    if (index >= (std::uint32_t)kNumParams) return nullptr;
    *size = sizeof(float);
    *type = std::get<2>(*ctx)->id(LV2_ATOM__Float);
    return &std::get<0>(*ctx)->control((int)index);
}

}  // namespace lv2test
