// The LV2 build as a host loads it: the bundle through lilv (its Turtle files
// as the build wrote them, the library through its entry point), compared
// with the VST build loaded through its own entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tools/lv2host/Lv2Host.h"
#include "tools/host/PluginHost.h"

using namespace lv2test;

namespace {

constexpr double kRate = 44100.0;
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kPreset = "http://lv2plug.in/ns/ext/presets#Preset";
constexpr const char* kLabel = "http://www.w3.org/2000/01/rdf-schema#label";

std::string uri(const char* base, const char* name) { return std::string(base) + name; }

// The VST build, opened, at the rate, resumed.
struct Vst {
    host::PluginHost host;
    explicit Vst(int block) {
        EXPECT_EQ(host.load(TESSARINE_PLUGIN_PATH), "");
        host.setSampleRate(kRate);
        host.setBlockSize(block);
        host.open();
        host.resume();
    }
    // The program chunk up to its last entry.
    std::string patchText() {
        const std::vector<std::uint8_t> chunk = host.getChunk(true);
        std::size_t end = 4;
        while (end < chunk.size() && chunk[end] != 0)
            end += std::strlen(reinterpret_cast<const char*>(chunk.data()) + end) + 1;
        return std::string(chunk.begin(), chunk.begin() + (long)end);
    }
};

// The preset of program p (0-based) of the factory bank.
std::string presetUri(int p) { return lv2port::kPresetUriBase + std::to_string(p + 1); }

// Applies a preset as hosts do: lilv's state with its port values.
bool applyPreset(Bundle& bundle, UridMap& urids, Instance& instance, int program) {
    LilvNode* node = lilv_new_uri(bundle.world(), presetUri(program).c_str());
    lilv_world_load_resource(bundle.world(), node);
    LilvState* state = lilv_state_new_from_world(bundle.world(), urids.map(), node);
    lilv_node_free(node);
    if (!state) return false;
    std::pair<Instance*, Bundle*> ctx{&instance, &bundle};
    const LV2_Feature* features[] = {urids.mapFeature(), nullptr};
    lilv_state_restore(state, instance.get(), setPortValue, &ctx, 0, features);
    lilv_state_free(state);
    return true;
}

std::string patchTextOf(Instance& instance, UridMap&) {
    for (const auto& p : instance.save())
        if (p.key == lv2port::kPatchKey) return p.bytes;
    return {};
}

// The 32-bit pattern of value in the patch text's entry for name.
std::string entryOf(const std::string& text, const std::string& name) {
    std::size_t at = 4;
    while (at < text.size()) {
        const std::string entry = text.c_str() + at;
        if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        at += entry.size() + 1;
    }
    return {};
}
std::string pattern(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", b);
    return text;
}

}  // namespace

TEST(Lv2Bundle, DescribesTheInstrumentItsPortsAndTheDesignedPrograms) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr) << "the bundle does not describe " << lv2port::kPluginUri;
    const LilvPlugin* p = bundle.plugin();
    LilvWorld* w = bundle.world();
    EXPECT_TRUE(lilv_world_ask(w, lilv_plugin_get_uri(p), bundle.uri(LILV_NS_RDF "type"),
                               bundle.uri(uri(kLv2, "InstrumentPlugin").c_str())));
    ASSERT_EQ(lilv_plugin_get_num_ports(p), (std::uint32_t)lv2port::kNumPorts);

    // One control input per parameter: the parameter's name as symbol, range
    // 0..1, program 0's value as default.
    Vst vst(128);
    std::vector<float> mins(lv2port::kNumPorts), maxs(lv2port::kNumPorts), defs(lv2port::kNumPorts);
    lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
    const LilvNode* input = bundle.uri(uri(kLv2, "InputPort").c_str());
    const LilvNode* output = bundle.uri(uri(kLv2, "OutputPort").c_str());
    const LilvNode* control = bundle.uri(uri(kLv2, "ControlPort").c_str());
    const LilvNode* audio = bundle.uri(uri(kLv2, "AudioPort").c_str());
    const LilvNode* atomPort = bundle.uri(LV2_ATOM__AtomPort);
    const LilvNode* enumeration = bundle.uri(uri(kLv2, "enumeration").c_str());
    int enumerated = 0;
    for (int i = 0; i < kNumParams; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(p, (std::uint32_t)i);
        SCOPED_TRACE("port " + std::to_string(i));
        EXPECT_TRUE(lilv_port_is_a(p, port, input) && lilv_port_is_a(p, port, control));
        EXPECT_EQ(std::string(lilv_node_as_string(lilv_port_get_symbol(p, port))), vst.host.parameterName(i));
        EXPECT_EQ(mins[(std::size_t)i], 0.0f);
        EXPECT_EQ(maxs[(std::size_t)i], 1.0f);
        EXPECT_EQ(defs[(std::size_t)i], vst.host.getParameter(i));
        if (lilv_port_has_property(p, port, enumeration)) {
            ++enumerated;
            // A coded choice lists its positions, each decoding to its own code.
            LilvScalePoints* points = lilv_port_get_scale_points(p, port);
            EXPECT_GE(lilv_scale_points_size(points), 8u);
            lilv_scale_points_free(points);
        }
    }
    EXPECT_EQ(enumerated, kNumSlots * 7 + 3) << "the ten type selectors, the sixty slot jacks, the mixer's three";

    const LilvPort* events = lilv_plugin_get_port_by_index(p, lv2port::kEventsIn);
    EXPECT_TRUE(lilv_port_is_a(p, events, input) && lilv_port_is_a(p, events, atomPort));
    EXPECT_TRUE(lilv_port_supports_event(p, events, bundle.uri(LV2_MIDI__MidiEvent)));
    for (int i : {lv2port::kAudioLeft, lv2port::kAudioRight}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(p, (std::uint32_t)i);
        EXPECT_TRUE(lilv_port_is_a(p, port, output) && lilv_port_is_a(p, port, audio));
    }
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, audio, input, nullptr), 0u);

    // The designed programs as presets, named and numbered as in the bank.
    LilvNodes* presets = lilv_plugin_get_related(p, bundle.uri(kPreset));
    ASSERT_EQ(lilv_nodes_size(presets), 38u);
    for (int n = 0; n < 38; ++n) {
        LilvNode* node = lilv_new_uri(w, presetUri(n).c_str());
        EXPECT_TRUE(lilv_nodes_contains(presets, node));
        LilvNode* label = lilv_world_get(w, node, bundle.uri(kLabel), nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(lilv_node_as_string(label)), vst.host.programName(n));
        lilv_node_free(label);
        lilv_node_free(node);
    }
    lilv_nodes_free(presets);
}

TEST(Lv2Bundle, NeedsTheUridMapAndNothingElse) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(lilv_plugin_instantiate(bundle.plugin(), kRate, none), nullptr);
    // With the map and an options list that gives another rate; audio ports
    // only, no events, no notify output, no controls.
    float rate = 48000.0f;
    LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_PARAMETERS__sampleRate), sizeof(float),
                                     urids.id(LV2_ATOM__Float), &rate},
                                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* features[] = {urids.mapFeature(), &optionsFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), kRate, features);
    ASSERT_NE(instance, nullptr);
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    lilv_instance_connect_port(instance, lv2port::kAudioLeft, left.data());
    lilv_instance_connect_port(instance, lv2port::kAudioRight, right.data());
    lilv_instance_activate(instance);
    lilv_instance_run(instance, 512);
    lilv_instance_run(instance, 0);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    EXPECT_EQ(left[0], 0.0f) << "the first block is silence, as in the VST build";
}

// The same MIDI phrase through both builds at one host block size, after a
// preset (or none: program 0), with the same transport: the same samples.
struct PhraseCase {
    int program;  // -1: none applied
    int block;
};

class Lv2Phrase : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(Lv2Phrase, RendersTheSameSamplesAsTheVstBuild) {
    const PhraseCase c = GetParam();
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    Instance lv2(bundle, urids, kRate, c.block);
    ASSERT_TRUE(lv2.ok());
    Vst vst(c.block);
    if (c.program >= 0) {
        ASSERT_TRUE(applyPreset(bundle, urids, lv2, c.program));
        vst.host.setProgram(c.program);
    }
    // A chord, a bend, a controller (7: MasterVol by default) and the release.
    struct Timed {
        long frame;
        std::uint8_t bytes[3];
    };
    const std::vector<Timed> phrase = {{10, {0x90, 60, 100}},      {200, {0x90, 64, 90}},   {450, {0x90, 67, 80}},
                                       {9000, {0xE0, 0x00, 0x50}}, {15000, {0xB0, 7, 100}}, {30000, {0x80, 60, 0}},
                                       {30001, {0x80, 64, 0}},     {30500, {0x80, 67, 0}}};
    const long total = 50000;
    double peak = 0.0;
    long mismatches = 0, first = -1;
    for (long at = 0; at < total; at += c.block) {
        std::vector<Midi> midi;
        std::vector<host::MidiMessage> vstMidi;
        for (const Timed& t : phrase) {
            if (t.frame < at || t.frame >= at + c.block) continue;
            midi.push_back({(std::uint32_t)(t.frame - at), {t.bytes[0], t.bytes[1], t.bytes[2]}});
            host::MidiMessage m;
            m.deltaFrames = (int)(t.frame - at);
            std::memcpy(m.data, t.bytes, 3);
            vstMidi.push_back(m);
        }
        // The VST host reports 120 beats per minute from 0; so does the LV2
        // host's first transport event.
        lv2.run(c.block, midi, at == 0 ? 120.0 : 0.0, 0.0);
        vst.host.sendMidi(vstMidi);
        vst.host.process(c.block);
        for (int i = 0; i < c.block; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const float a = (ch ? lv2.right() : lv2.left())[i], b = vst.host.output(ch)[i];
                if (std::memcmp(&a, &b, sizeof a) != 0) {
                    if (first < 0) first = at + i;
                    ++mismatches;
                }
                peak = std::max(peak, (double)std::fabs(a));
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first differing frame " << first;
    EXPECT_GT(peak, 0.01) << "the phrase is not silent";
}

INSTANTIATE_TEST_SUITE_P(Programs, Lv2Phrase,
                         ::testing::Values(PhraseCase{-1, 300}, PhraseCase{-1, 64}, PhraseCase{11, 1000},
                                           PhraseCase{27, 256}, PhraseCase{5, 128}),
                         [](const auto& info) {
                             return (info.param.program < 0 ? std::string("Program0")
                                                            : "Preset" + std::to_string(info.param.program + 1)) +
                                    "Block" + std::to_string(info.param.block);
                         });

TEST(Lv2State, HoldsTheVstChunkTextAndSurvivesASavedSession) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    Instance a(bundle, urids, kRate, 256);
    ASSERT_TRUE(a.ok());
    Vst vst(256);
    // A preset, then the host moves two ports (the VST host the same two
    // parameters).
    ASSERT_TRUE(applyPreset(bundle, urids, a, 12));
    a.run(256);
    vst.host.setProgram(12);
    const int delay = vst.host.findParameter("DelayTime"), jack = vst.host.findParameter("M2Jk1");
    a.control(delay) = 0.125f;
    a.control(jack) = 0.05f;
    vst.host.setParameter(delay, 0.125f);
    vst.host.setParameter(jack, 0.05f);
    a.run(256);

    const auto props = a.save();
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].key, lv2port::kPatchKey);
    EXPECT_EQ(props[0].type, LV2_ATOM__Chunk);
    EXPECT_TRUE(props[0].flags & LV2_STATE_IS_POD);
    const std::string text = props[0].bytes;
    EXPECT_EQ(text, vst.patchText());
    EXPECT_EQ(text.compare(0, 4, "1sh4"), 0);
    EXPECT_EQ(entryOf(text, "_Name_"), "Strings2");
    EXPECT_EQ(entryOf(text, "DelayTime"), pattern(0.125f));

    // The session: lilv's state of the instance as Turtle, read back into a
    // fresh instance of a fresh world.
    std::tuple<Instance*, Bundle*, UridMap*> getCtx{&a, &bundle, &urids};
    const LV2_Feature* features[] = {urids.mapFeature(), urids.unmapFeature(), nullptr};
    LilvState* saved =
        lilv_state_new_from_instance(bundle.plugin(), a.get(), urids.map(), nullptr, nullptr, nullptr, nullptr,
                                     getPortValue, &getCtx, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    ASSERT_NE(saved, nullptr);
    char* turtle =
        lilv_state_to_string(bundle.world(), urids.map(), urids.unmap(), saved, "urn:tessarine:test", nullptr);
    ASSERT_NE(turtle, nullptr);
    const std::string session = turtle;
    lilv_free(turtle);
    lilv_state_free(saved);
    EXPECT_NE(session.find(lv2port::kPatchKey), std::string::npos);

    Bundle other{TESSARINE_LV2_BUNDLE};
    UridMap urids2;
    Instance b(other, urids2, kRate, 256);
    ASSERT_TRUE(b.ok());
    b.run(256);
    LilvState* loaded = lilv_state_new_from_string(other.world(), urids2.map(), session.c_str());
    ASSERT_NE(loaded, nullptr);
    std::pair<Instance*, Bundle*> setCtx{&b, &other};
    const LV2_Feature* features2[] = {urids2.mapFeature(), nullptr};
    lilv_state_restore(loaded, b.get(), setPortValue, &setCtx, 0, features2);
    lilv_state_free(loaded);
    b.run(256);
    EXPECT_EQ(patchTextOf(b, urids2), text);
    EXPECT_EQ(b.control(delay), 0.125f);
    EXPECT_EQ(b.control(jack), 0.05f);
}

// The host owns the control ports: what the plug-in changes itself stays
// until the host moves the port, and is reported on the notify output.
TEST(Lv2Ports, AControllerChangeHoldsUntilTheHostMovesThePort) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    Instance lv2(bundle, urids, kRate, 256);
    ASSERT_TRUE(lv2.ok());
    lv2.run(256);
    EXPECT_TRUE(lv2.notified().empty()) << "the ports and the plug-in agree after instantiation";
    const int vol = kMasterVol;
    const float port = lv2.control(vol);
    // Controller 7 drives MasterVol (the default map); the event comes due
    // after the first block rendered in its cycle.
    const float cc = 64.0f / 127.0f;
    lv2.run(256, {{5, {0xB0, 7, 64}}});
    bool reported = false;
    for (auto [i, v] : lv2.notified()) reported |= i == vol && v == cc;
    EXPECT_TRUE(reported) << "the controller's value reaches the notify output";
    lv2.run(256);
    EXPECT_TRUE(lv2.notified().empty()) << "reported once";
    EXPECT_EQ(lv2.control(vol), port) << "the host's port is the host's";
    EXPECT_EQ(entryOf(patchTextOf(lv2, urids), "MasterVol"), pattern(cc)) << "an unmoved port does not undo it";
    // The host moves the port: its value is taken, and not reported back.
    lv2.control(vol) = 0.25f;
    lv2.run(256);
    EXPECT_EQ(entryOf(patchTextOf(lv2, urids), "MasterVol"), pattern(0.25f));
    for (auto [i, v] : lv2.notified()) EXPECT_NE(i, vol);
}

TEST(Lv2Ports, ARestoredStateWinsOverPortsTheHostDidNotChange) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    // The state of preset 8 (Sitar), saved from one instance.
    Instance source(bundle, urids, kRate, 256);
    ASSERT_TRUE(applyPreset(bundle, urids, source, 8));
    source.run(256);
    const std::string text = patchTextOf(source, urids);
    // Restored into an instance at program 0 by a host that keeps its ports
    // (no port values given): the next cycles keep the restored values and
    // report each one whose port shows another.
    Instance lv2(bundle, urids, kRate, 256);
    lv2.run(256);
    const auto* iface =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(lv2.get(), LV2_STATE__interface));
    ASSERT_NE(iface, nullptr);
    struct Ctx {
        const std::string* text;
        LV2_URID key, type;
    } ctx{&text, urids.id(lv2port::kPatchKey), urids.id(LV2_ATOM__Chunk)};
    auto retrieve = [](LV2_State_Handle h, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                       std::uint32_t* flags) -> const void* {
        auto* c = static_cast<Ctx*>(h);
        if (key != c->key) return nullptr;
        *size = c->text->size();
        *type = c->type;
        *flags = LV2_STATE_IS_POD;
        return c->text->data();
    };
    ASSERT_EQ(iface->restore(lilv_instance_get_handle(lv2.get()), retrieve, &ctx, 0, nullptr), LV2_STATE_SUCCESS);
    std::vector<int> reported(kNumParams, 0);
    for (int k = 0; k < 4; ++k) {
        lv2.run(256);
        for (auto [i, v] : lv2.notified()) {
            ASSERT_GE(i, 0);
            ASSERT_LT(i, kNumParams);
            ++reported[(std::size_t)i];
            EXPECT_EQ(v, source.control(i)) << "parameter " << i;
        }
    }
    EXPECT_EQ(patchTextOf(lv2, urids), text);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(reported[(std::size_t)i], source.control(i) != lv2.control(i) ? 1 : 0) << "parameter " << i;
}

// The rack's activity for the UI: the lamps and the keys the voices hold,
// about 25 times a second while they change.
TEST(Lv2Ports, TheNotifyOutputCarriesLampsAndHeldKeys) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    Instance lv2(bundle, urids, kRate, 256);
    ASSERT_TRUE(lv2.ok());
    std::vector<float> lamps;
    std::vector<int> keys;
    // A chord; a message comes within a 25th of a second and holds its keys.
    lv2.run(256, {{0, {0x90, 60, 100}}, {1, {0x90, 64, 100}}, {2, {0x90, 67, 100}}});
    int messages = 0;
    float brightest = 0.0f;
    std::vector<int> held;
    for (int k = 0; k < 40; ++k) {
        lv2.run(256);
        if (!lv2.activity(lamps, keys)) continue;
        ++messages;
        ASSERT_EQ(lamps.size(), (std::size_t)lv2port::kLamps);
        ASSERT_EQ(keys.size(), (std::size_t)lv2port::kLanes);
        for (float l : lamps) brightest = std::max(brightest, l);
        held = keys;
    }
    EXPECT_GE(messages, 3) << "0.23 s of a sounding chord";
    EXPECT_LE(messages, 7);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<int>{0, 0, 0, 0, 0, 60, 64, 67}));
    EXPECT_GT(brightest, 0.0f) << "a lamp of the sounding patch is lit";
    // Released: the keys go.
    lv2.run(256, {{0, {0x80, 60, 0}}, {0, {0x80, 64, 0}}, {0, {0x80, 67, 0}}});
    for (int k = 0; k < 10; ++k) {
        lv2.run(256);
        if (lv2.activity(lamps, keys)) held = keys;
    }
    EXPECT_EQ(held, std::vector<int>(lv2port::kLanes, 0));
}

// MIDI learn through the plug-in's own controller map: the UI's Learn and
// Forget requests on the event input, the map's state on the notify output.
TEST(Lv2Ports, TheUiLearnsAndForgetsControllersInThePlugin) {
    Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    Instance lv2(bundle, urids, kRate, 2048);
    ASSERT_TRUE(lv2.ok());
    int learning = -2;
    std::vector<int> controllers;
    // The map as it starts: within a second, MasterVol on 7, DelayTime on none.
    bool told = false;
    for (int k = 0; k < 30 && !told; ++k) {
        lv2.run(2048);
        told = lv2.controllers(learning, controllers);
    }
    ASSERT_TRUE(told);
    ASSERT_EQ(controllers.size(), (std::size_t)kNumParams);
    EXPECT_EQ(learning, -1);
    EXPECT_EQ(controllers[kMasterVol], 7);
    EXPECT_EQ(controllers[kDelayTime], -1);
    auto until = [&](auto done) {
        for (int k = 0; k < 30; ++k) {
            lv2.run(2048);
            if (lv2.controllers(learning, controllers) && done()) return true;
        }
        return false;
    };
    // Learn DelayTime: waiting, then controller 74 is taken and already turns it.
    lv2.ask(lv2port::kLearn, kDelayTime);
    EXPECT_TRUE(until([&] { return learning == kDelayTime; }));
    lv2.run(2048, {{3, {0xB0, 74, 127}}});
    EXPECT_TRUE(until([&] { return learning == -1 && controllers[kDelayTime] == 74; }));
    EXPECT_EQ(entryOf(patchTextOf(lv2, urids), "DelayTime"), pattern(1.0f));
    lv2.run(2048, {{3, {0xB0, 74, 0}}});
    lv2.run(2048);
    EXPECT_EQ(entryOf(patchTextOf(lv2, urids), "DelayTime"), pattern(0.0f));
    // Forget it: controller 74 drives nothing any more.
    lv2.ask(lv2port::kForget, kDelayTime);
    EXPECT_TRUE(until([&] { return controllers[kDelayTime] == -1; }));
    lv2.run(2048, {{3, {0xB0, 74, 127}}});
    lv2.run(2048);
    EXPECT_EQ(entryOf(patchTextOf(lv2, urids), "DelayTime"), pattern(0.0f));
    // A learn given up (-1) leaves the map as it was.
    lv2.ask(lv2port::kLearn, kGlide);
    EXPECT_TRUE(until([&] { return learning == kGlide; }));
    lv2.ask(lv2port::kLearn, -1);
    EXPECT_TRUE(until([&] { return learning == -1; }));
    EXPECT_EQ(controllers[kGlide], -1);
}
