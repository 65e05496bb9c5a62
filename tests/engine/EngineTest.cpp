// The engine without a plug-in format: an Instrument driven through its own
// calls renders what the VST instance renders for the same host, and asks
// its host, not the VST interface, for the time and the automation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Instrument.h"
#include "support/Instance.h"

namespace {

// A format of our own: answers the time like the test host and records what
// the engine tells it, in order.
struct RecordingHost final : EngineHost {
    bool giveTime = false;
    double tempo = 0.0, ppq = 0.0;
    std::vector<std::string> calls;
    bool hostTime(double& t, double& p) override {
        if (!giveTime) return false;
        t = tempo;
        p = ppq;
        return true;
    }
    void parameterWritten(int index, float value) override {
        calls.push_back("written " + std::to_string(index) + " " + std::to_string(value));
    }
    void parameterAutomated(int index, float value) override {
        calls.push_back("automated " + std::to_string(index) + " " + std::to_string(value));
    }
};

struct Message {
    int frame, status, d1, d2;
};

MidiEvent engineEvent(int delta, int status, int d1, int d2) {
    MidiEvent e;
    e.deltaFrames = delta;
    e.bytes[0] = (unsigned char)status;
    e.bytes[1] = (unsigned char)d1;
    e.bytes[2] = (unsigned char)d2;
    return e;
}

}  // namespace

TEST(Engine, WithoutAPluginFormatRendersWhatThePluginRenders) {
    // Notes, a bend, controllers 7 (MasterVol) and 10 (MasterPan), a
    // note-off and an event beyond its call, in calls of 100 frames with the
    // host's tempo and position.
    const std::vector<Message> messages = {{0, 0x90, 60, 100},   {30, 0x90, 64, 90},  {130, 0xE0, 0x00, 0x50},
                                           {250, 0xB0, 7, 90},   {260, 0xB0, 10, 30}, {700, 0x80, 60, 0},
                                           {990, 0x90, 67, 127}, {1500, 0x80, 64, 0}};
    constexpr int kBlock = 100, kTotal = 3000;

    TestInstance plugin;
    plugin.host.giveTime = true;
    plugin.host.time.tempo = 97.5;
    plugin.host.time.ppqPos = 12.25;
    RecordingHost host;
    host.giveTime = true;
    host.tempo = 97.5;
    host.ppq = 12.25;
    Instrument engine;
    engine.attach(host);

    std::vector<float> l, r, el(kBlock), er(kBlock);
    size_t next = 0;
    for (int start = 0; start < kTotal; start += kBlock) {
        std::vector<vst::VstMidiEvent> list;
        engine.beginEvents();
        for (; next < messages.size() && messages[next].frame < start + kBlock; ++next) {
            const Message& m = messages[next];
            list.push_back(midiEvent(m.frame - start, m.status, m.d1, m.d2));
            engine.queueEvent(engineEvent(m.frame - start, m.status, m.d1, m.d2));
        }
        plugin.midi(list);
        plugin.render(kBlock, l, r);
        engine.render(el.data(), er.data(), kBlock);
        ASSERT_EQ(std::memcmp(l.data(), el.data(), sizeof(float) * kBlock), 0) << "left, call at " << start;
        ASSERT_EQ(std::memcmp(r.data(), er.data(), sizeof(float) * kBlock), 0) << "right, call at " << start;
    }
    EXPECT_EQ(engine.engineTime().beatsPerBlock.load(), plugin->beatsPerBlock());
    EXPECT_EQ(engine.engineTime().ppqPosition.load(), 12.25f);

    // The controllers' writes: stored and shown first, then automated, as
    // the plug-in reports them to its host.
    std::vector<std::string> controllerCalls;
    for (const std::string& c : host.calls)
        if (c.rfind("written " + std::to_string(kMasterVol) + " ", 0) == 0 ||
            c.rfind("written " + std::to_string(kMasterPan) + " ", 0) == 0 || c.rfind("automated", 0) == 0)
            controllerCalls.push_back(c);
    const float vol = 90.0f / 127.0f, pan = 30.0f / 127.0f;
    const std::vector<std::string> expected = {"written " + std::to_string(kMasterVol) + " " + std::to_string(vol),
                                               "automated " + std::to_string(kMasterVol) + " " + std::to_string(vol),
                                               "written " + std::to_string(kMasterPan) + " " + std::to_string(pan),
                                               "automated " + std::to_string(kMasterPan) + " " + std::to_string(pan)};
    EXPECT_EQ(controllerCalls, expected);
    ASSERT_EQ(plugin.host.automation.size(), 2u);
    EXPECT_EQ(plugin.host.automation[0].index, kMasterVol);
    EXPECT_EQ(plugin.host.automation[0].value, vol);
    EXPECT_EQ(plugin.host.automation[1].index, kMasterPan);
}

TEST(Engine, WithoutAHostRunsAt120BeatsPerMinuteAndTellsNobody) {
    Instrument engine;
    std::vector<float> l(256), r(256);
    engine.beginEvents();
    engine.queueEvent(engineEvent(0, 0xB0, 7, 127));
    engine.render(l.data(), r.data(), 256);
    EXPECT_EQ(engine.getParameter(kMasterVol), 1.0f);
    EXPECT_EQ(engine.engineTime().beatsPerBlock.load(), (float)((1.0 / 60.0) / (double)(44100.0f / 128.0f) * 120.0));
    EXPECT_EQ(engine.engineTime().ppqPosition.load(), 0.0f);
    // The sections in the order the instance runs them: the modular
    // section, then the effects.
    ASSERT_EQ(engine.moduleList().count(), 2);
    EXPECT_EQ(engine.moduleList().module(0), &engine.modular());
    EXPECT_EQ(engine.moduleList().module(1), &engine.effect());
}
