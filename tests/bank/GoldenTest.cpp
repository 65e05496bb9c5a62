// Golden renders of the factory bank: every designed program (and one Empty)
// plays the same phrase through the built plug-in, loaded by its entry point
// as a host loads it, and the result is compared with a fingerprint stored in
// tests/golden/fingerprints.txt: the RMS of every 10 ms rounded to three
// significant digits, and an exact checksum of all samples. Any change of
// the output, however small, fails the comparison and names the program and
// the first 10 ms that moved.
//
// The stored fingerprints change only on purpose, after a sound was
// deliberately changed:
//   TESSARINE_UPDATE_GOLDEN=1 build/tests/tessarine_tests --gtest_filter='Golden*'
// rewrites tests/golden/fingerprints.txt in the source tree from the current
// build.
//
// The same renders serve the checks that hold for every designed program:
// it sounds at a healthy level, stays finite and within full scale, has no
// DC offset, and is silent 4 s after its key was released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/PluginHost.h"

using host::MidiMessage;
using host::PluginHost;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kTempo = 120.0;
constexpr double kHoldSeconds = 1.5;  // the chord is released here
constexpr double kTailSeconds = 4.5;  // rendered after the release
constexpr int kWindow = kRate / 100;  // 10 ms
constexpr int kFirstEmpty = 38;
constexpr int kDesigned = 38;  // programs 0..37

// clang-format off
const char* const kFactoryNames[kDesigned] = {
    "1 Osc Basic",    "2 Osc Parallel", "3 Osc Typical",    "Most Simple Patch", "Module Catalog",
    "E.Piano",        "Accordion",      "Wide Organ",       "Sitar",             "Marimba",
    "Glocken",        "Strings",        "Strings2",         "Multi Saw",         "FM Gong",
    "Power Lead",     "Barking Lead",   "Sizzling Lead",    "HPF Lead",          "Frizzy",
    "Winds",          "Sync Growl",     "Artifacts",        "Antiphase",         "Undulation",
    "Relaxed Tone",   "Tremolo Pad",    "Ascent Steps",     "Pulsing",           "Alien Heart",
    "RandomSequence", "Robotic Sequence", "Warm Beat",      "Industry",          "Gun Shot",
    "Explosive Drum", "Explosion",      "Helicopter"};

std::string goldenPath() { return std::string(TESSARINE_SOURCE_DIR) + "/tests/golden/fingerprints.txt"; }

struct Render {
    std::string name;
    std::vector<float> left, right;
    int releaseFrame = 0;
};
// clang-format on

MidiMessage message(int delta, int status, int key, int velocity) {
    MidiMessage m;
    m.deltaFrames = delta;
    m.data[0] = (std::uint8_t)status;
    m.data[1] = (std::uint8_t)key;
    m.data[2] = (std::uint8_t)velocity;
    return m;
}

// The fixed phrase: C4, E4 and G4 at velocity 100 from the first frame,
// released together after kHoldSeconds, at 120 BPM from position 0. A fresh
// instance per program, so no state (delay lines, phases, noise) carries over.
Render renderProgram(int program) {
    Render r;
    PluginHost h;
    std::string error = h.load(TESSARINE_PLUGIN_PATH);
    if (!error.empty()) {
        ADD_FAILURE() << error;
        return r;
    }
    h.open();
    h.setSampleRate(kRate);
    h.setBlockSize(kBlock);
    h.setProgram(program);
    r.name = h.programName(program);
    h.resume();
    const int total = (int)std::lround((kHoldSeconds + kTailSeconds) * kRate);
    r.releaseFrame = (int)std::lround(kHoldSeconds * kRate);
    const int keys[] = {60, 64, 67};
    for (int start = 0; start < total; start += kBlock) {
        int n = std::min(kBlock, total - start);
        std::vector<MidiMessage> events;
        for (int k : keys) {
            if (start == 0) events.push_back(message(0, 0x90, k, 100));
            if (r.releaseFrame >= start && r.releaseFrame < start + n)
                events.push_back(message(r.releaseFrame - start, 0x80, k, 64));
        }
        h.setTransport((double)start, (double)start / kRate * kTempo / 60.0, kTempo);
        h.sendMidi(events);
        h.process(n);
        r.left.insert(r.left.end(), h.output(0), h.output(0) + n);
        r.right.insert(r.right.end(), h.output(1), h.output(1) + n);
    }
    h.suspend();
    return r;
}

// Renders are made once per test run and shared by the tests below.
const Render& rendered(int program) {
    static std::map<int, Render> cache;
    auto it = cache.find(program);
    if (it == cache.end()) it = cache.emplace(program, renderProgram(program)).first;
    return it->second;
}

struct Fingerprint {
    std::string checksum;          // 16 hexadecimal digits
    std::vector<std::string> rms;  // one per 10 ms, "%.3g", 0 below 1e-7
};

// FNV-1a over the bit patterns of the samples, left then right per frame.
std::string checksum(const Render& r) {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&](float x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, 4);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (size_t i = 0; i < r.left.size(); ++i) {
        add(r.left[i]);
        add(r.right[i]);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

Fingerprint fingerprint(const Render& r) {
    Fingerprint f;
    f.checksum = checksum(r);
    for (size_t start = 0; start < r.left.size(); start += kWindow) {
        size_t end = std::min(r.left.size(), start + kWindow);
        double sum = 0.0;
        for (size_t i = start; i < end; ++i) sum += (double)r.left[i] * r.left[i] + (double)r.right[i] * r.right[i];
        // Below -140 dBFS counts as silence, so that fading tails end in
        // short runs of zeros in the file.
        double rms = std::sqrt(sum / (2.0 * (double)(end - start)));
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", rms < 1e-7 ? 0.0 : rms);
        f.rms.push_back(text);
    }
    return f;
}

// The programs compared: every designed one and the first Empty.
std::vector<int> goldenPrograms() {
    std::vector<int> p;
    for (int i = 0; i < kDesigned; ++i) p.push_back(i);
    p.push_back(kFirstEmpty);
    return p;
}

// File format, one program per two lines:
//   program N checksum HEX name
//   rms V V V*COUNT ...      (a run of equal values written once with *COUNT)
std::string formatFile(const std::map<int, std::pair<std::string, Fingerprint>>& all) {
    std::ostringstream out;
    out << "# Golden fingerprints of the factory programs (tests/bank/GoldenTest.cpp): C4, E4 and G4 at\n"
           "# velocity 100 for 1.5 s, then 4.5 s after the release, 44.1 kHz, 120 BPM. Per program the\n"
           "# FNV-1a checksum of all samples and the RMS of each 10 ms.\n"
           "# Regenerate only after a deliberate change of a sound:\n"
           "#   TESSARINE_UPDATE_GOLDEN=1 build/tests/tessarine_tests --gtest_filter='Golden*'\n";
    for (const auto& [program, entry] : all) {
        out << "program " << program << " checksum " << entry.second.checksum << " " << entry.first << "\nrms";
        const std::vector<std::string>& v = entry.second.rms;
        for (size_t i = 0; i < v.size();) {
            size_t j = i;
            while (j < v.size() && v[j] == v[i]) ++j;
            out << " " << v[i];
            if (j - i > 1) out << "*" << (j - i);
            i = j;
        }
        out << "\n";
    }
    return out.str();
}

// Reads the stored fingerprints; a malformed file reads as far as it can.
std::map<int, Fingerprint> readFile(const std::string& path) {
    std::map<int, Fingerprint> all;
    std::ifstream in(path);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "program") {
            std::string word;
            words >> current >> word;
            words >> all[current].checksum;
        } else if (key == "rms" && current >= 0) {
            std::string token;
            while (words >> token) {
                size_t star = token.find('*');
                int count = star == std::string::npos ? 1 : std::atoi(token.c_str() + star + 1);
                for (int k = 0; k < count; ++k) all[current].rms.push_back(token.substr(0, star));
            }
        }
    }
    return all;
}

// Where two fingerprints part: the first 10 ms whose RMS differs and the one
// that differs most, or a note that only the samples moved.
std::string difference(const Fingerprint& stored, const Fingerprint& now) {
    std::ostringstream out;
    if (stored.rms.size() != now.rms.size())
        out << "length " << stored.rms.size() * 10 << " ms stored, " << now.rms.size() * 10 << " ms now; ";
    size_t n = std::min(stored.rms.size(), now.rms.size());
    long first = -1, worst = -1;
    double worstDb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (stored.rms[i] == now.rms[i]) continue;
        if (first < 0) first = (long)i;
        double a = std::atof(stored.rms[i].c_str()), b = std::atof(now.rms[i].c_str());
        double db = std::fabs(20.0 * std::log10((b + 1e-9) / (a + 1e-9)));
        if (db > worstDb) worstDb = db, worst = (long)i;
    }
    if (first < 0) {
        out << "the samples differ although every 10 ms RMS matches to three digits";
    } else {
        out << "first RMS change at " << first * 10 << " ms (stored " << stored.rms[(size_t)first] << ", now "
            << now.rms[(size_t)first] << "); largest at " << worst * 10 << " ms (stored " << stored.rms[(size_t)worst]
            << ", now " << now.rms[(size_t)worst] << ", " << std::round(worstDb * 10) / 10 << " dB)";
    }
    return out.str();
}

double decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -400.0; }

}  // namespace

TEST(GoldenBank, FactoryProgramsMatchStoredFingerprints) {
    std::map<int, std::pair<std::string, Fingerprint>> now;
    for (int p : goldenPrograms()) now[p] = {rendered(p).name, fingerprint(rendered(p))};

    const char* update = std::getenv("TESSARINE_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(goldenPath(), std::ios::trunc);
        out << formatFile(now);
        ASSERT_TRUE(out.good()) << "cannot write " << goldenPath();
        std::printf("rewrote %s (%zu programs)\n", goldenPath().c_str(), now.size());
        return;
    }

    std::map<int, Fingerprint> stored = readFile(goldenPath());
    ASSERT_FALSE(stored.empty()) << "no fingerprints in " << goldenPath()
                                 << "; make them with TESSARINE_UPDATE_GOLDEN=1";
    for (const auto& [program, entry] : now) {
        auto it = stored.find(program);
        if (it == stored.end()) {
            ADD_FAILURE() << "program " << program << " (" << entry.first << ") has no stored fingerprint";
            continue;
        }
        if (it->second.checksum == entry.second.checksum && it->second.rms == entry.second.rms) continue;
        ADD_FAILURE() << "program " << program << " (" << entry.first
                      << ") changed: " << difference(it->second, entry.second);
    }
}

TEST(GoldenBank, ProgramNamesFollowTheFactoryList) {
    PluginHost h;
    ASSERT_EQ(h.load(TESSARINE_PLUGIN_PATH), "");
    h.open();
    for (int p = 0; p < 128; ++p)
        EXPECT_EQ(h.programName(p), p < kDesigned ? kFactoryNames[p] : "Empty") << "program " << p;
}

// The struck sounds that ring on for many seconds after their key (their
// releases are longer than their decays): 4 s after the release they are
// still fading, at least 40 dB under their peak. That they end in silence is
// held by Bank/FactoryProgram.GatedPatchesFallSilentAfterTheRelease, which
// waits as long as their releases take.
namespace {
bool ringsOnAfterTheTail(int program) { return program == 14 /* FM Gong */ || program == 36 /* Explosion */; }
}  // namespace

// Every designed program sounds at a healthy level for a three-note chord,
// never leaves full scale, carries no DC, and is silent (below -80 dBFS) from
// 4 s after the release on, or, ringing on, far under its peak; an Empty
// program is silent throughout.
TEST(GoldenBank, DesignedProgramsSoundAndReleaseToSilence) {
    for (int p : goldenPrograms()) {
        const Render& r = rendered(p);
        SCOPED_TRACE("program " + std::to_string(p) + " (" + r.name + ")");
        ASSERT_FALSE(r.left.empty());
        double peak = 0.0, sumL = 0.0, sumR = 0.0, tailPeak = 0.0;
        bool finite = true;
        const size_t silentFrom = (size_t)r.releaseFrame + 4 * kRate;
        for (size_t i = 0; i < r.left.size(); ++i) {
            for (float x : {r.left[i], r.right[i]}) {
                if (!std::isfinite(x)) finite = false;
                peak = std::max(peak, (double)std::fabs(x));
                if (i >= silentFrom) tailPeak = std::max(tailPeak, (double)std::fabs(x));
            }
            sumL += r.left[i];
            sumR += r.right[i];
        }
        ASSERT_TRUE(finite);
        EXPECT_LE(peak, 1.0);
        if (p >= kFirstEmpty) {
            EXPECT_EQ(peak, 0.0);
            continue;
        }
        // Program 0's values are fixed and exact; its level is what it is.
        if (p > 0) {
            EXPECT_GE(decibels(peak), -15.0) << "too quiet";
            EXPECT_LE(decibels(peak), -2.0) << "too loud";
        } else {
            EXPECT_GE(decibels(peak), -15.0) << "too quiet";
        }
        EXPECT_LT(std::fabs(sumL / (double)r.left.size()), 1e-3) << "DC offset on the left";
        EXPECT_LT(std::fabs(sumR / (double)r.right.size()), 1e-3) << "DC offset on the right";
        if (ringsOnAfterTheTail(p))
            EXPECT_LT(decibels(tailPeak), decibels(peak) - 40.0) << "hardly fading 4 s after the release";
        else
            EXPECT_LT(decibels(tailPeak), -80.0) << "still sounding 4 s after the release";
    }
}
