// The built library loaded as a host loads it: through its exported entry
// point only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/DispatchRule.h"
#include "support/PluginFiles.h"
#include "tools/host/PluginHost.h"

using host::MidiMessage;
using host::PluginHost;

namespace {

// Drives the built plug-in library through its exported entry point and pins what a host can
// observe: identity answers, chunk layouts, clamping, controller mapping, event timing and pitch.
// The fixture gives each of its tests a freshly loaded instance, opened, set to 44100 Hz and 512
// frames, then resumed. Tests that need a clean voice state or a changed settings file create
// further hosts of their own. For sound, the MIDI list is sent before the process call whose
// frames it belongs to; renderLeft repeats that pair block by block, and fundamental measures the
// pitch of what it collected.
class Loaded : public ::testing::Test {
protected:
    void SetUp() override {
        // load reports an error as text, so an empty string means success. A fatal failure in
        // SetUp also keeps the test body from running without a plug-in.
        ASSERT_EQ(plugin.load(TESSARINE_PLUGIN_PATH), "");
        plugin.open();
        plugin.setSampleRate(44100);
        plugin.setBlockSize(512);
        plugin.resume();
    }
    PluginHost plugin;
};

// The ints are cut to bytes with no range check, which lets a test build malformed messages such
// as a controller byte of 0xFF.
MidiMessage msg(int delta, int status, int d1, int d2) {
    MidiMessage m;
    m.deltaFrames = delta;
    m.data[0] = (std::uint8_t)status;
    m.data[1] = (std::uint8_t)d1;
    m.data[2] = (std::uint8_t)d2;
    return m;
}

// The messages go to the call that holds frame `at`, their deltaFrames
// counted from its start.
std::vector<float> renderLeft(PluginHost& p, const std::vector<MidiMessage>& messages, int block, int total,
                              int at = 0) {
    std::vector<float> out;
    p.setBlockSize(block);
    for (int done = 0; done < total; done += block) {
        // The last call is shorter when block does not divide total: 20000 frames in blocks of
        // 4096 end with a call of 3616.
        int n = std::min(block, total - done);
        std::vector<MidiMessage> list;
        // The calls cover the frames without overlap, so the messages go out once, or not at all
        // if the frame lies at or beyond total.
        if (at >= done && at < done + n)
            for (MidiMessage m : messages) {
                // Works on a copy, so the caller's list stays as it was. With frame 4400 and
                // blocks of 1000, the call starting at 4000 gets a delta of 400.
                m.deltaFrames += at - done;
                list.push_back(m);
            }
        p.sendMidi(list);
        p.process(n);
        out.insert(out.end(), p.output(0), p.output(0) + n);
    }
    return out;
}

// Frequency of the strongest spectral peak between lo and hi (0.05 Hz steps).
double fundamental(const std::vector<float>& x, double rate, double lo, double hi) {
    // Starting below zero lets the first candidate win even for silence, so a silent signal yields
    // lo. The tuning test then fails, since its lo is 5 percent off the expected pitch.
    double best = lo, bestMag = -1;
    // Sums the signal against a sine and cosine at each candidate frequency instead of using an
    // FFT, whose bins would be 4 Hz apart for 11025 samples at 44100 Hz. The cost is steps times
    // samples, so keep the range narrow.
    for (double f = lo; f <= hi; f += 0.05) {
        double re = 0, im = 0, w = 2 * M_PI * f / rate;
        for (size_t i = 0; i < x.size(); ++i) {
            re += x[i] * std::cos(w * (double)i);
            im += x[i] * std::sin(w * (double)i);
        }
        // The squared magnitude orders the candidates just as the magnitude would, so no root is
        // needed.
        double m = re * re + im * im;
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    return best;
}

}  // namespace

TEST(PluginEntry, HostVersionZeroGetsNoInstance) {
    void* lib = dlopen(TESSARINE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    auto entry = (Entry)dlsym(lib, "VSTPluginMain");
    auto alias = (Entry)dlsym(lib, "main");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(alias, nullptr);
    // Answers 0 to whatever the plug-in asks, including the host version, which is the case under
    // test. Without captures the lambda converts to the plain function pointer the entry point
    // takes.
    auto oldHost = [](vst::AEffect*, vst::Int32, vst::Int32, vst::IntPtr, void*, float) -> vst::IntPtr { return 0; };
    EXPECT_EQ(entry(oldHost), nullptr);
    EXPECT_EQ(alias(oldHost), nullptr);
    EXPECT_EQ(dlsym(lib, "createEditor"), nullptr);  // nothing else is exported
    dlclose(lib);
}

TEST_F(Loaded, IdentityAndHostQueries) {
    vst::AEffect* e = plugin.effect();
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->numParams, 270);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 0x131);
    EXPECT_EQ((std::uint32_t)e->uniqueID, 0x34687331u);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(plugin.effectName(), "Tessarine x64");
    EXPECT_EQ(plugin.productString(), "Tessarine x64");
    EXPECT_EQ(plugin.vendorString(), "Nubrix");
    EXPECT_EQ(plugin.vendorVersion(), 1000);
    EXPECT_EQ(plugin.vstVersion(), 2400);
    EXPECT_EQ(plugin.category(), 2);
    EXPECT_EQ(plugin.dispatch(vst::effGetTailSize), 0);
    EXPECT_EQ(plugin.dispatch(vst::effIdentify), vst::fourCC('N', 'v', 'E', 'f'));
    // The match is exact: the same word with a capital R is answered with -1, like the strings the
    // plug-in does not list.
    struct CanDo {
        const char* text;
        int answer;
    } cando[] = {{"receiveVstEvents", 1},     {"receiveVstMidiEvent", 1}, {"midiProgramNames", 1},
                 {"ReceiveVstMidiEvent", -1}, {"sendVstMidiEvent", -1},   {"", -1}};
    for (const CanDo& c : cando) EXPECT_EQ(plugin.canDo(c.text), c.answer) << c.text;

    vst::VstPinProperties pin;
    // Fills the struct with a known byte, so that a field the plug-in leaves alone can be told
    // from one it writes.
    std::memset(&pin, 0x5a, sizeof pin);
    ASSERT_EQ(plugin.dispatch(vst::effGetOutputProperties, 0, 0, &pin), 1);
    // The label is the product name followed directly by the output number counted from 1, so
    // output 0 ends in "641".
    EXPECT_STREQ(pin.label, "Tessarine x641");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_EQ((unsigned char)pin.shortLabel[0], 0x5a);  // other fields as the host passed them
    ASSERT_EQ(plugin.dispatch(vst::effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Tessarine x642");
    // Index 2 is past the two outputs: the answer must be 0 and the struct must stay unchanged
    // byte for byte.
    vst::VstPinProperties untouched, probe;
    std::memset(&untouched, 0x33, sizeof untouched);
    probe = untouched;
    EXPECT_EQ(plugin.dispatch(vst::effGetOutputProperties, 2, 0, &probe), 0);
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);
    EXPECT_EQ(plugin.dispatch(vst::effGetInputProperties, 0, 0, &probe), 0);

    vst::MidiProgramName mp{};
    // The index is an input the host sets in the struct. 5 is accepted; 128 is one past the last
    // program and gets 0.
    mp.thisProgramIndex = 5;
    EXPECT_EQ(plugin.dispatch(vst::effGetMidiProgramName, 0, 0, &mp), 1);
    EXPECT_STREQ(mp.name, "Basic");
    EXPECT_EQ(mp.midiProgram, 0);
    EXPECT_EQ(mp.midiBankMsb, -1);
    mp.thisProgramIndex = 128;
    EXPECT_EQ(plugin.dispatch(vst::effGetMidiProgramName, 0, 0, &mp), 0);
    // Here the answer is the channel itself, also written into the struct; 16 is past the last
    // MIDI channel (0 to 15) and gives -1.
    EXPECT_EQ(plugin.dispatch(vst::effGetCurrentMidiProgram, 9, 0, &mp), 9);
    EXPECT_EQ(mp.thisProgramIndex, 9);
    EXPECT_STREQ(mp.name, "Basic");
    EXPECT_EQ(plugin.dispatch(vst::effGetCurrentMidiProgram, 16, 0, &mp), -1);
    vst::MidiProgramCategory cat{};
    cat.thisCategoryIndex = 3;
    EXPECT_EQ(plugin.dispatch(vst::effGetMidiProgramCategory, 0, 0, &cat), 1);
    EXPECT_STREQ(cat.name, "None");
    EXPECT_EQ(cat.parentCategoryIndex, -1);
    EXPECT_EQ(cat.thisCategoryIndex, 3);
    vst::MidiKeyName key{};
    // Starts non-empty so that the empty string afterwards shows the plug-in cleared it, although
    // it answers 0.
    std::strcpy(key.keyName, "x");
    EXPECT_EQ(plugin.dispatch(vst::effGetMidiKeyName, 0, 0, &key), 0);
    EXPECT_STREQ(key.keyName, "");
    EXPECT_EQ(plugin.dispatch(vst::effHasMidiProgramsChanged), 0);
    // Both slots start non-null, so the nulls found afterwards must have been written by the call,
    // which still answers 0.
    void* arrangement[2] = {(void*)1, (void*)1};
    EXPECT_EQ(plugin.dispatch(vst::effGetSpeakerArrangement, 0, (vst::IntPtr)&arrangement[0], &arrangement[1]), 0);
    EXPECT_EQ(arrangement[0], nullptr);
    EXPECT_EQ(arrangement[1], nullptr);
    EXPECT_EQ(plugin.dispatch(vst::effSetTotalSampleToProcess, 0, 4321), 4321);
    EXPECT_EQ(plugin.dispatch(vst::effSetBypass, 0, 1), 0);
    EXPECT_EQ(plugin.dispatch(vst::effGetNumMidiInputChannels), 0);
    EXPECT_EQ(plugin.dispatch(vst::effCanBeAutomated, 12), 1);
    EXPECT_EQ(plugin.dispatch(vst::effString2Parameter, 12, 0, (void*)"0.5"), 0);
    EXPECT_EQ(plugin.dispatch(vst::effBeginSetProgram), 1);
    EXPECT_EQ(plugin.dispatch(vst::effEndSetProgram), 1);
    for (int op : {vst::effStartProcess, vst::effStopProcess, vst::effSetPanLaw, vst::effBeginLoadBank,
                   vst::effShellGetNextPlugin, vst::effVendorSpecific})
        EXPECT_EQ(plugin.dispatch(op), 0) << op;
    vst::ERect* rect = nullptr;
    ASSERT_EQ(plugin.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    // Only width and height are pinned, as differences of the edges; the position of the rectangle
    // is left open.
    EXPECT_EQ(rect->right - rect->left, 855);
    EXPECT_EQ(rect->bottom - rect->top, 550);
}

TEST_F(Loaded, ParametersAndProgramsThroughTheInterface) {
    std::vector<std::uint8_t> preset = plugin.getChunk(true);
    ASSERT_EQ(preset.size(), 5134u);
    // After four leading bytes come NUL-terminated name=value entries. This one has 18 characters
    // and its NUL, so the next begins at 4 + 19 = 23.
    EXPECT_STREQ((const char*)preset.data() + 4, "_Name_=1 Osc Basic");
    // A value is the float's 32-bit pattern in eight hex digits; 3c23d70a is 0.01f.
    EXPECT_STREQ((const char*)preset.data() + 23, "M1Type=3c23d70a");
    // Every parameter equals the first factory program's value.
    const char* p = (const char*)preset.data() + 23;
    // Entries must follow parameter index order, since the walk pairs the i-th entry with
    // parameter i. Copying the bits back into a float allows an exact comparison with no rounding
    // in between.
    for (int i = 0; i < 270; ++i) {
        const char* eq = std::strchr(p, '=');
        ASSERT_NE(eq, nullptr);
        EXPECT_EQ(std::string(p, eq), plugin.parameterName(i));
        std::uint32_t bits = (std::uint32_t)std::strtoul(eq + 1, nullptr, 16);
        float v;
        std::memcpy(&v, &bits, 4);
        ASSERT_EQ(plugin.getParameter(i), v) << i;
        p += std::strlen(p) + 1;
    }
    EXPECT_EQ(plugin.program(), 0);
    const char* names[] = {
        "1 Osc Basic",    "2 Osc Parallel",   "3 Osc Typical", "Most Simple Patch", "Module Catalog", "E.Piano",
        "Accordion",      "Wide Organ",       "Sitar",         "Marimba",           "Glocken",        "Strings",
        "Strings2",       "Multi Saw",        "FM Gong",       "Power Lead",        "Barking Lead",   "Sizzling Lead",
        "HPF Lead",       "Frizzy",           "Winds",         "Sync Growl",        "Artifacts",      "Antiphase",
        "Undulation",     "Relaxed Tone",     "Tremolo Pad",   "Ascent Steps",      "Pulsing",        "Alien Heart",
        "RandomSequence", "Robotic Sequence", "Warm Beat",     "Industry",          "Gun Shot",       "Explosive Drum",
        "Explosion",      "Helicopter"};
    for (int i = 0; i < 128; ++i) EXPECT_EQ(plugin.programName(i), i < 38 ? names[i] : "Empty") << i;

    // Values above the range are clamped to 1, and NaN becomes 0 rather than being stored.
    plugin.setParameter(5, 1.7f);
    EXPECT_EQ(plugin.getParameter(5), 1.0f);
    plugin.setParameter(5, std::nanf(""));
    EXPECT_EQ(plugin.getParameter(5), 0.0f);
    // Calls the effect's own function pointers for indices around the valid range 0 to 269. Index
    // 270 stores a value; 271 and -1 ignore the write and read as 0.
    vst::AEffect* e = plugin.effect();
    e->setParameter(e, 270, 0.3f);  // the screen entry keeps its own value
    EXPECT_FLOAT_EQ(e->getParameter(e, 270), 0.3f);
    e->setParameter(e, 271, 0.3f);
    EXPECT_EQ(e->getParameter(e, 271), 0.0f);
    e->setParameter(e, -1, 0.3f);
    EXPECT_EQ(e->getParameter(e, -1), 0.0f);
    plugin.setParameter(3, 0.01f);
    // The display cuts after six decimals instead of rounding: 0.01f is slightly below 0.01, about
    // 0.0099999998, and so shows as 0.009999.
    EXPECT_EQ(plugin.parameterDisplay(3), "0.009999");
    plugin.setParameter(3, 0.5f);
    EXPECT_EQ(plugin.parameterDisplay(3), "0.500000");
    EXPECT_EQ(plugin.parameterName(269), "MasterPan");
    EXPECT_EQ(plugin.parameterName(270), "");

    std::vector<std::uint8_t> bank = plugin.getChunk(false);
    // This is 4 + 128 x 5130, where a single program's chunk is 4 + 5130. Bank entries also carry
    // a two-digit program number, which moves the second entry from offset 23 to 25.
    ASSERT_EQ(bank.size(), 656644u);
    EXPECT_STREQ((const char*)bank.data() + 4, "00_Name_=1 Osc Basic");
    EXPECT_STREQ((const char*)bank.data() + 25, "00M1Type=3c23d70a");
    EXPECT_STREQ((const char*)bank.data() + 43, "00M1Sli1=3f800000");
}

TEST_F(Loaded, BankRoundTripAndIndependentInstances) {
    plugin.setProgram(7);
    // The edit belongs to program 7, now current, so the bank saved next carries it, and the other
    // instance shows it once it selects program 7.
    plugin.setParameter(40, 0.625f);
    std::vector<std::uint8_t> bank = plugin.getChunk(false);
    PluginHost other;
    ASSERT_EQ(other.load(TESSARINE_PLUGIN_PATH), "");
    other.open();
    EXPECT_NE(other.getParameter(40), 0.625f);  // a second instance has its own registry
    EXPECT_EQ(other.setChunk(bank, false), 1);
    EXPECT_EQ(other.getChunk(false), bank);
    other.setProgram(7);
    EXPECT_EQ(other.getParameter(40), 0.625f);
    // Chunk buffers are per instance: one instance's save leaves the other's data.
    std::vector<std::uint8_t> mine = plugin.getChunk(true);
    EXPECT_EQ(other.getChunk(false), bank);
    EXPECT_EQ(plugin.getChunk(true), mine);
}

TEST_F(Loaded, MalformedChunksLeaveEveryParameterInRange) {
    // The fixed seed makes the damaged chunks the same on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(99);
    std::vector<std::uint8_t> bank = plugin.getChunk(false);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> c = bank;
        c.resize(4 + rng() % (bank.size() - 4));
        for (int k = 0; k < 200; ++k) c[4 + rng() % (c.size() - 4)] = (std::uint8_t)rng();
        if (round % 3 == 0) c[1] = 'j';  // foreign magic some of the time
        // Even rounds load the damaged bank as a single program, odd ones as a bank. Since the
        // changed magic comes every third round, both ways meet both kinds of header.
        plugin.setChunk(c, round % 2 == 0);
        for (int i = 0; i <= 270; ++i) {
            float v = plugin.getParameter(i);
            // Written so that NaN fails too, as both comparisons are false for it.
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << round << " " << i;
        }
    }
}

TEST_F(Loaded, ControllersDriveMappedParametersAsAutomation) {
    // Drops anything logged so far, so the count below covers only these two messages.
    plugin.clearAutomationLog();
    plugin.sendMidi({msg(0, 0xB0, 7, 127), msg(0, 0xB0, 10, 0)});
    plugin.process(128);
    EXPECT_EQ(plugin.getParameter(268), 1.0f);
    EXPECT_EQ(plugin.getParameter(269), 0.0f);
    ASSERT_EQ(plugin.automationLog().size(), 2u);
    EXPECT_EQ(plugin.automationLog()[0].index, 268);
    EXPECT_EQ(plugin.automationLog()[0].value, 1.0f);
    EXPECT_EQ(plugin.automationLog()[1].index, 269);
    EXPECT_EQ(plugin.automationLog()[1].value, 0.0f);
}

// A null event list is an empty one: answered with 1, and the events that
// did not come due in the last call are applied as by any other list.
TEST_F(Loaded, NullEventListActsAsAnEmptyOne) {
    plugin.clearAutomationLog();
    plugin.sendMidi({msg(300, 0xB0, 7, 127)});
    plugin.process(256);  // two renders: the counter reaches 256 < 300
    EXPECT_TRUE(plugin.automationLog().empty());
    // The waiting event is applied by this call itself, with no further process call. The second
    // null list finds nothing left, so the log stays at one entry.
    EXPECT_EQ(plugin.dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);
    ASSERT_EQ(plugin.automationLog().size(), 1u);
    EXPECT_EQ(plugin.automationLog()[0].index, 268);
    EXPECT_EQ(plugin.dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(plugin.automationLog().size(), 1u);
}

// The host's block size decides only after which render an event is
// applied: the output of a chord at frame 4400 equals that of a host with
// 128-frame calls that sends it at the start of the call before that render.
TEST_F(Loaded, HostBlockSizeOnlyMovesTheRenderAnEventIsAppliedAfter) {
    std::vector<MidiMessage> chord = {msg(0, 0x90, 60, 100), msg(0, 0x90, 64, 100), msg(0, 0x90, 67, 100)};
    const int total = 20000, at = 4400;
    // Each run gets a new instance so that no voice or effect state carries over. The lambda
    // returns a value, which rules out the fatal ASSERT macros, so the load is checked with
    // EXPECT.
    auto render = [&](int block, int frame) {
        PluginHost p;
        EXPECT_EQ(p.load(TESSARINE_PLUGIN_PATH), "");
        p.open();
        p.setSampleRate(44100);
        p.resume();
        return renderLeft(p, chord, block, total, frame);
    };
    for (int block : {1, 37, 64, 1000, 4096}) {
        SCOPED_TRACE(testing::Message() << "host block " << block);
        // Render k of the reference covers the 128 frames from 128 * (k - 1). If the rule gives 36
        // renders, the reference sends its chord at frame 4480, the start of the call that makes
        // the 36th.
        const std::vector<float> reference = render(128, 128 * (rendersBeforeDispatch(block, at) - 1));
        const std::vector<float> out = render(block, at);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(out[(size_t)i], 0.0f);
        // Guards the comparison below: two silent outputs would also be equal.
        double energy = 0;
        for (float x : out) energy += (double)x * x;
        EXPECT_GT(energy, 1.0);
        EXPECT_EQ(std::memcmp(out.data(), reference.data(), total * sizeof(float)), 0);
    }
}

TEST_F(Loaded, FirstProgramPlaysInTune) {
    struct Case {
        int key;
        double hz;
    } cases[] = {{45, 110.0}, {57, 220.0}, {69, 440.0}, {81, 880.0}};
    for (const Case& c : cases) {
        PluginHost p;
        ASSERT_EQ(p.load(TESSARINE_PLUGIN_PATH), "");
        p.open();
        p.setSampleRate(44100);
        p.resume();
        std::vector<float> x = renderLeft(p, {msg(0, 0x90, c.key, 100)}, 512, 44100);
        float peak = 0;
        for (float v : x) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, 1.0f);
        // Takes the stretch from 0.25 to 0.5 seconds, leaving out the start of the note.
        std::vector<float> steady(x.begin() + 11025, x.begin() + 22050);
        // The 5 percent window is narrower than a semitone (about 5.9 percent) and excludes the
        // octaves. For 440 Hz it searches 418 to 462 and accepts 435.6 to 444.4.
        double f = fundamental(steady, 44100.0, c.hz * 0.95, c.hz * 1.05);
        EXPECT_NEAR(f, c.hz, c.hz * 0.01) << "key " << c.key;
    }
}

TEST(PluginSettings, EditedSettingsFileDrivesControllersInTheNextInstance) {
    // Works on its own copy of the library, with the settings file that belongs to it, so the
    // edits below stay within this test.
    PrivatePluginCopy copy;
    {
        PluginHost first;
        ASSERT_EQ(first.load(copy.library), "");
        first.open();
    }  // closing writes the settings file with defaults
    std::ifstream in(copy.settings());
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Changes only the first match. The assertion inside returns from the lambda, not from the
    // test, and then leaves the text unchanged.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = s.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
    };
    replace("M1Knb1=-1", "M1Knb1=74");
    replace("M2Knb1=-1", "M2Knb1=74");
    replace("Glide=-1", "Glide=300");
    // Adds a key to check that a later write of the file keeps entries it was not given by the
    // plug-in.
    s += "Custom=9\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next instance loads.
    std::ofstream(copy.settings()) << s;
    {
        PluginHost second;
        ASSERT_EQ(second.load(copy.library), "");
        second.open();
        second.resume();
        second.clearAutomationLog();
        second.sendMidi({msg(0, 0xB0, 74, 64)});
        second.process(128);
        // One controller may drive several parameters: the single message logs both mapped knobs,
        // lower index first.
        ASSERT_EQ(second.automationLog().size(), 2u);
        EXPECT_EQ(second.automationLog()[0].index, 7);
        EXPECT_EQ(second.automationLog()[1].index, 32);
        EXPECT_FLOAT_EQ(second.getParameter(7), 64.0f / 127.0f);
        // Glide=300 left a free position in the map; a malformed control
        // change whose controller byte is 0xFF drives nothing (slot 1 stays
        // as it was), and neither does 0x80.
        const float slotType = second.getParameter(0);
        second.clearAutomationLog();
        second.sendMidi({msg(0, 0xB0, 0xFF, 0x7F), msg(0, 0xB0, 0x80, 0x7F)});
        second.process(128);
        EXPECT_TRUE(second.automationLog().empty());
        EXPECT_EQ(second.getParameter(0), slotType);
    }
    // Read once the second instance is gone. The out-of-range 300 has come back as 0, while the
    // added key and the valid mapping are kept.
    std::ifstream again(copy.settings());
    std::stringstream t2;
    t2 << again.rdbuf();
    EXPECT_NE(t2.str().find("Glide=0\n"), std::string::npos);
    EXPECT_NE(t2.str().find("Custom=9\n"), std::string::npos);
    EXPECT_NE(t2.str().find("M2Knb1=74\n"), std::string::npos);
}
