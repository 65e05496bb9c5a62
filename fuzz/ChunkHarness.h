// The state-chunk reader under arbitrary bytes. The first input byte picks the
// form (bit 0 set: program chunk, clear: bank chunk); the rest is the chunk
// handed to setChunk. After each input every parameter must lie within 0..1,
// every jack must refer to a port, a note rendered through the loaded patch
// must stay finite and within -1..1, and the state must survive a round trip:
// getChunk, setChunk into a second instance, getChunk again, byte for byte.
#pragma once

#include <cstdlib>

#include "fuzz/Harness.h"

namespace fuzzing {

class ChunkHarness {
public:
    ChunkHarness() : a_(makeInstance()), b_(makeInstance()) {
        const char* full = std::getenv("TESSARINE_FUZZ_FULL_ROUNDTRIP");
        alwaysFullRoundTrip_ = full && *full && *full != '0';
    }

    std::string run(const std::uint8_t* data, std::size_t size) {
        if (size == 0) return {};
        const bool preset = (data[0] & 1) != 0;
        // A full 656 KB bank round trip costs as much as a hundred small
        // inputs: one input in 64 (chosen by a hash of its bytes, so the
        // choice is the same whenever the input is replayed) does it; every
        // input checks the programs it touched in program form.
        const bool fullRoundTrip = alwaysFullRoundTrip_ || hash(data, size) % 64 == 0;
        Tessarine& a = *a_;
        restoreFactoryPrograms(a);

        // An exact-size copy, so that reading one byte too far is caught.
        std::vector<char> chunk(data + 1, data + size);
        vst::Int32 answer = a.setChunk(chunk.empty() ? nullptr : chunk.data(), (vst::Int32)chunk.size(), preset);
        if (answer != 1) return format("setChunk answered %d", (int)answer);
        if (std::string f = checkParameters(a); !f.empty()) return f;
        if (std::string f = checkJacks(a); !f.empty()) return f;
        if (std::string f = playNote(a); !f.empty()) return "the loaded patch: " + f;
        if (std::string f = checkSignals(a); !f.empty()) return "the loaded patch: " + f;

        Tessarine& b = *b_;
        restoreFactoryPrograms(b);
        if (fullRoundTrip) {
            std::vector<char> first = chunkOf(a, false);
            b.setChunk(first.data(), (vst::Int32)first.size(), false);
            std::vector<char> second = chunkOf(b, false);
            if (std::string d = firstDifference(first, second); !d.empty())
                return "bank chunk changed in a round trip: " + d;
        }
        const ProgramSnapshot& factory = factoryPrograms();
        for (int p = 0; p < SynthCore::kNumPrograms; ++p) {
            if (factory.same(a, p)) continue;
            a.setProgram(p);
            b.setProgram(p);
            std::vector<char> first = chunkOf(a, true);
            b.setChunk(first.data(), (vst::Int32)first.size(), true);
            std::vector<char> second = chunkOf(b, true);
            if (std::string d = firstDifference(first, second); !d.empty())
                return format("program %d chunk changed in a round trip: ", p) + d;
        }
        return {};
    }

private:
    static std::uint32_t hash(const std::uint8_t* data, std::size_t size) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
        return h;
    }

    // A chord through the current program, released again; 1024 frames.
    static std::string playNote(Tessarine& t) {
        MidiList on, off;
        for (int key : {48, 60, 79}) on.add(0, 0x90, key, 100);
        off.add(0, 0xB0, 123, 0).add(0, 0xB0, 64, 0);  // all notes off, pedal up
        float left[512], right[512];
        float* outs[2] = {left, right};
        for (MidiList* events : {&on, &off}) {
            events->sendTo(t);
            t.processReplacing(nullptr, outs, 512);
            if (std::string f = checkOutput(left, right, 512); !f.empty()) return f;
        }
        return {};
    }

    std::unique_ptr<Tessarine> a_, b_;
    bool alwaysFullRoundTrip_ = false;
};

inline std::string runChunkInput(const std::uint8_t* data, std::size_t size) {
    static ChunkHarness* harness = new ChunkHarness;  // lives for the process
    return harness->run(data, size);
}

}  // namespace fuzzing
