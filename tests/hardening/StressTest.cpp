// Concurrency stress: one instance driven from four threads at once, as hosts
// do. Built with ThreadSanitizer by scripts/sanitize.sh (longer run there),
// where any data race fails the run; here and there the audio thread checks
// that the output stays finite and that every jack refers to a valid port.
//   host automation : every one of the 270 parameters, round and round
//   editor          : automated knob writes and on-screen keyboard notes
//   programs        : program changes, program and bank chunks saved and loaded
//   audio           : 64-frame blocks with controller bursts and notes
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "hardening/Engine.h"

using hardening::MidiList;

namespace {

constexpr int kNamedPrograms = 38;

struct Figures {
    std::atomic<long> automation{0}, editor{0}, notes{0}, programs{0}, chunks{0}, blocks{0};
};

}  // namespace

TEST(Stress, FourThreadsOnOneInstanceStayFiniteWithValidJacks) {
    const double seconds = hardening::envNumber("TESSARINE_STRESS_SECONDS", 1.0);
    std::unique_ptr<Tessarine> instance = hardening::makeInstance();
    Tessarine& t = *instance;
    t.resume();

    // The values that automation alternates between for each parameter: two
    // factory programs, so that cables and module types change while the
    // patch stays one that a person could have made.
    const fuzzing::ProgramSnapshot& factory = fuzzing::factoryPrograms();
    const int programA = 2, programB = 15;

    std::atomic<bool> stop{false};
    std::atomic<bool> audioFailed{false};
    std::string audioFailure;
    Figures n;

    std::thread automation([&] {
        vst::AEffect* e = t.getAeffect();
        for (int round = 0; !stop.load(); ++round) {
            const int from = round % 2 ? programA : programB;
            for (int i = 0; i < kNumParams && !stop.load(); ++i) {
                e->setParameter(e, i, factory.values[from][i]);
                n.automation.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });

    std::thread editor([&] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> any(0.0f, 1.0f);
        int held = -1;
        while (!stop.load()) {
            // Knobs and sliders of the slots, the mixer levels and effects.
            const int slot = 1 + (int)(rng() % kNumSlots);
            const int k = kPosSli + (int)(rng() % 14);
            t.setParameterAutomated(slotParam(slot, k), any(rng));
            t.setParameterAutomated(kOMVol1 + (int)(rng() % 3), any(rng));
            t.setParameterAutomated(kDelayTime + (int)(rng() % 5), any(rng));
            n.editor.fetch_add(3, std::memory_order_relaxed);
            // The on-screen keyboard: release the previous key, press the next.
            if (held >= 0) t.voices().postNoteOff(held);
            held = 36 + (int)(rng() % 60);
            t.voices().postNoteOn(held, 100);
            n.notes.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
        if (held >= 0) t.voices().postNoteOff(held);
    });

    std::thread programs([&] {
        std::mt19937 rng(2);
        std::vector<char> saved;
        for (int round = 0; !stop.load(); ++round) {
            t.setProgram((int)(rng() % kNamedPrograms));
            n.programs.fetch_add(1, std::memory_order_relaxed);
            if (round % 3 == 0) {
                saved = fuzzing::chunkOf(t, true);
            } else if (!saved.empty()) {
                t.setChunk(saved.data(), (vst::Int32)saved.size(), true);
            }
            if (round % 25 == 0) {
                std::vector<char> bank = fuzzing::chunkOf(t, false);
                if (round % 50 == 0) t.setChunk(bank.data(), (vst::Int32)bank.size(), false);
            }
            n.chunks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::thread audio([&] {
        float left[64], right[64];
        float* outs[2] = {left, right};
        MidiList events;
        for (long b = 0; !stop.load(); ++b) {
            events.clear();
            // A controller burst every block: the two mapped controllers
            // (volume and pan), modulation, the pedal, and now and then notes,
            // pitch bend and all-notes-off.
            for (int k = 0; k < 6; ++k)
                events.add(k * 10, 0xB0 | (int)(b % 16), k % 2 ? 10 : 7, (int)((b * 7 + k) % 128));
            events.add(5, 0xB0, 1, (int)(b % 128));
            events.add(7, 0xB0, 64, b % 32 < 16 ? 127 : 0);
            if (b % 4 == 0) events.add(20, 0x90, 40 + (int)(b % 48), 90);
            if (b % 4 == 2) events.add(30, 0x80, 40 + (int)((b - 2) % 48), 0);
            if (b % 8 == 1) events.add(40, 0xE0, (int)(b % 128), (int)((b / 3) % 128));
            if (b % 500 == 499) events.add(60, 0xB0, 123, 0);
            events.sendTo(t);
            t.processReplacing(nullptr, outs, 64);
            n.blocks.fetch_add(1, std::memory_order_relaxed);
            std::string f = fuzzing::checkOutput(left, right, 64);
            if (f.empty()) f = fuzzing::checkJacks(t);
            if (!f.empty()) {
                audioFailure = fuzzing::format("block %ld: ", b) + f;
                audioFailed.store(true);
                stop.store(true);
            }
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stop.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.store(true);
    automation.join();
    editor.join();
    programs.join();
    audio.join();

    EXPECT_FALSE(audioFailed.load()) << audioFailure;
    EXPECT_GT(n.blocks.load(), 0);
    EXPECT_GT(n.automation.load(), kNumParams);
    EXPECT_GT(n.programs.load(), 0);
    std::printf(
        "stress: %.1f s, 4 threads: %ld audio blocks of 64 frames, %ld automation writes, %ld editor writes, "
        "%ld keyboard notes, %ld program changes, %ld chunk operations\n",
        seconds, n.blocks.load(), n.automation.load(), n.editor.load(), n.notes.load(), n.programs.load(),
        n.chunks.load());
}
