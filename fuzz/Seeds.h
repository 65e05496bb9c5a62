// Seeds that are made from the plug-in at run time rather than committed:
// the factory programs and the whole factory bank as chunk inputs (the bank
// alone is 656 KB), and for the host-action target one action stream per
// factory program. Written when TESSARINE_FUZZ_WRITE_SEEDS names a folder.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/ActionsHarness.h"
#include "fuzz/Harness.h"

namespace fuzzing {

inline void writeSeedFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Number of factory programs with a sound (the rest are named Empty).
inline int namedFactoryPrograms() {
    const ProgramSnapshot& s = factoryPrograms();
    int n = 0;
    while (n < SynthCore::kNumPrograms && std::strcmp(s.names[n], "Empty") != 0) ++n;
    return n;
}

inline void writeChunkSeeds(const std::string& dir) {
    std::unique_ptr<Tessarine> t = makeInstance();
    std::vector<char> bank = chunkOf(*t, false);
    std::vector<std::uint8_t> seed{0x00};
    seed.insert(seed.end(), bank.begin(), bank.end());
    writeSeedFile(dir + "/factory-bank", seed);
    const int named = namedFactoryPrograms();
    for (int p = 0; p < named; ++p) {
        t->setProgram(p);
        std::vector<char> program = chunkOf(*t, true);
        seed.assign(1, 0x01);
        seed.insert(seed.end(), program.begin(), program.end());
        writeSeedFile(dir + "/factory-program-" + std::to_string(p), seed);
    }
}

// Action streams in the encoding of ActionsHarness.
class ActionWriter {
public:
    using A = ActionsHarness;
    ActionWriter& program(int p) { return put({A::kProgram, 0, (std::uint8_t)p}); }
    // Plain MIDI messages on channel 0 at the start of the next block.
    ActionWriter& midi(std::initializer_list<std::array<int, 3>> messages) {
        bytes_.push_back(A::kMidi);
        bytes_.push_back((std::uint8_t)(messages.size() - 1));
        for (const auto& m : messages) {
            bytes_.push_back((std::uint8_t)((m[0] >> 4) & 7));  // kind: status class, channel 0
            bytes_.push_back((std::uint8_t)m[1]);
            bytes_.push_back((std::uint8_t)m[2]);
            bytes_.push_back(0);  // deltaFrames
            bytes_.push_back(0);
        }
        return *this;
    }
    ActionWriter& render(int frames) {
        return put({A::kRender, (std::uint8_t)(frames & 0xFF), (std::uint8_t)(frames >> 8)});
    }
    ActionWriter& sampleRate(int tableIndex) { return put({A::kSampleRate, (std::uint8_t)tableIndex}); }
    ActionWriter& parameter(int index, std::uint16_t value) {
        return put({A::kSetParameter, 0, (std::uint8_t)((index + 2) & 0xFF), (std::uint8_t)((index + 2) >> 8), 100,
                    (std::uint8_t)(value & 0xFF), (std::uint8_t)(value >> 8)});
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    ActionWriter& put(std::initializer_list<std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

inline void writeActionSeeds(const std::string& dir) {
    const int named = namedFactoryPrograms();
    for (int p = 0; p < named; ++p) {
        ActionWriter w;
        w.program(p)
            .midi({{0x90, 60, 100}, {0x90, 64, 90}, {0xB0, 7, 100}})
            .render(4096)
            .midi({{0xE0, 0, 0x60}, {0xB0, 10, 20}})
            .render(2048)
            .midi({{0x80, 60, 0}, {0x90, 64, 0}})
            .render(8192);
        writeSeedFile(dir + "/factory-program-" + std::to_string(p), w.bytes());
    }
}

// Called once before fuzzing starts: writes the seeds of target ("chunk" or
// "actions") and ends the process when the variable is set.
inline void writeSeedsIfAsked(const char* target) {
    const char* dir = std::getenv("TESSARINE_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir) return;
    if (std::string(target) == "chunk") writeChunkSeeds(dir);
    if (std::string(target) == "actions") writeActionSeeds(dir);
    std::exit(0);
}

}  // namespace fuzzing
