// The state-chunk reader under arbitrary bytes. The first input byte picks the
// form (bit 0 set: program chunk, clear: bank chunk); the rest is the chunk
// handed to setChunk. After each input every parameter must lie within 0..1,
// every jack must refer to a port, a note rendered through the loaded patch
// must stay finite and within -1..1, and the state must survive a round trip:
// getChunk, setChunk into a second instance, getChunk again, byte for byte.
//
// Both instances live across inputs. The first is put back to the factory
// state before each input, undoing only what the last input changed; a
// program state that an earlier input already played and round-tripped is
// not played and round-tripped again (many inputs end in the same state).
#pragma once

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "fuzz/Harness.h"

namespace fuzzing {

class ChunkHarness {
public:
    // Programs other than the current one whose round trip a bank input
    // checks when it is chosen to (a bank chunk may change all 128).
    static constexpr int kOtherProgramsChecked = 1;
    // Program states remembered as checked; the memory is emptied when full.
    static constexpr std::size_t kRememberedStates = 1 << 20;

    ChunkHarness() : a_(makeInstance()), b_(makeInstance()) {
        const char* full = std::getenv("TESSARINE_FUZZ_FULL_ROUNDTRIP");
        alwaysFullRoundTrip_ = full && *full && *full != '0';
    }

    std::string run(const std::uint8_t* data, std::size_t size) {
        if (size == 0) return {};
        const bool preset = (data[0] & 1) != 0;
        // Choices made by a hash of the input's bytes, so that they are the
        // same whenever the input is replayed.
        const std::uint64_t h = hash(data, size);
        // A full 656 KB bank round trip costs as much as a hundred small
        // inputs: one bank input in 64 does it. Every input checks the
        // current program if it changed, and one bank input in four also
        // another program it changed (selecting it costs as much as loading
        // the chunk).
        const bool fullRoundTrip = alwaysFullRoundTrip_ || (!preset && h % 64 == 0);
        const int othersChecked = !preset && (h >> 8) % 4 == 0 ? kOtherProgramsChecked : 0;
        Tessarine& a = *a_;
        // An exact-size copy, so that reading one byte too far is caught.
        std::vector<char> chunk(data + 1, data + size);
        reset(a, readsMagic(chunk));

        vst::Int32 answer = a.setChunk(chunk.empty() ? nullptr : chunk.data(), (vst::Int32)chunk.size(), preset);
        // A program chunk changes the current program (0) only.
        changed_.clear();
        const ProgramSnapshot& factory = factoryPrograms();
        for (int p = 0; p < (preset ? 1 : SynthCore::kNumPrograms); ++p)
            if (!factory.same(a, p)) changed_.push_back(p);
        if (answer != 1) return format("setChunk answered %d", (int)answer);
        if (std::string f = checkParameters(a); !f.empty()) return f;
        if (std::string f = checkJacks(a); !f.empty()) return f;

        // The round trips load into the second instance as it is: a chunk
        // that the plug-in wrote lists every program (bank) or every
        // parameter and the name (program), so nothing of b's earlier state
        // shows in what it writes back.
        Tessarine& b = *b_;
        if (fullRoundTrip) {
            std::vector<char> first = chunkOf(a, false);
            b.setChunk(first.data(), (vst::Int32)first.size(), false);
            std::vector<char> second = chunkOf(b, false);
            if (std::string d = firstDifference(first, second); !d.empty())
                return "bank chunk changed in a round trip: " + d;
        }
        const int current = a.getProgram();
        int others = 0;
        for (std::size_t k = 0; k < changed_.size(); ++k) {
            // The current program, and others from a place the hash picks.
            const int p = changed_[(k + h) % changed_.size()];
            if (p != current && others++ >= othersChecked) continue;
            if (p != a.getProgram()) a.setProgram(p);
            std::vector<char> first = chunkOf(a, true);
            const std::uint64_t state = hash(first.data(), first.size());
            if (checked_.count(state) != 0) continue;  // this state passed before
            if (p == current) {
                if (std::string f = playNote(a); !f.empty()) return "the loaded patch: " + f;
                if (std::string f = checkSignals(a); !f.empty()) return "the loaded patch: " + f;
            }
            b.setChunk(first.data(), (vst::Int32)first.size(), true);
            std::vector<char> second = chunkOf(b, true);
            if (std::string d = firstDifference(first, second); !d.empty())
                return format("program %d chunk changed in a round trip: ", p) + d;
            if (checked_.size() >= kRememberedStates) checked_.clear();
            checked_.insert(state);
        }
        return {};
    }

private:
    static std::uint64_t hash(const void* bytes, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }

    // Whether the chunk starts with a magic the plug-in reads ("1sh4", or
    // "hjv1" of older versions): then setChunk applies the current program
    // at its end, in either form.
    static bool readsMagic(const std::vector<char>& chunk) {
        return chunk.size() >= 4 &&
               (std::memcmp(chunk.data(), "1sh4", 4) == 0 || std::memcmp(chunk.data(), "hjv1", 4) == 0);
    }

    // Back to the factory programs and program 0: the programs the last
    // input changed get their factory values again. Program 0 is applied
    // (270 parameter writes) when another program is current, or when the
    // parameters may differ from it and the coming setChunk will not apply
    // it anyway.
    void reset(Tessarine& t, bool chunkApplies) {
        const ProgramSnapshot& s = factoryPrograms();
        bool programZeroChanged = !appliedOnce_;
        for (int p : changed_) {
            Program& prg = t.program(p);
            for (int i = 0; i < kNumParams; ++i) prg.values[i].store(s.values[p][i]);
            prg.name.set(s.names[p]);
            programZeroChanged |= p == 0;
        }
        if (t.getParameter(kScreenEntry) != 0.0f) t.setParameter(kScreenEntry, 0.0f);
        if (t.getProgram() != 0 || (programZeroChanged && !chunkApplies)) t.setProgram(0);
        appliedOnce_ = true;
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
    bool appliedOnce_ = false;
    std::vector<int> changed_;                   // programs the last input changed
    std::unordered_set<std::uint64_t> checked_;  // hashes of program states played and round-tripped
};

inline std::string runChunkInput(const std::uint8_t* data, std::size_t size) {
    static ChunkHarness* harness = new ChunkHarness;  // lives for the process
    return harness->run(data, size);
}

}  // namespace fuzzing
