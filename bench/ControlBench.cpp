// Operations of the user-interface and automation threads: one parameter
// write with its whole fan-out, a program change, the bank chunk out and in,
// and building an instance (with the factory bank) and what it keeps
// resident.
#include <cstdio>
#include <unistd.h>

#include "bench/BenchSupport.h"

namespace {

using namespace bench;

// One parameter write on program 0, alternating between two values:
// registry, program, editor, every section (jack resolution, depths,
// readouts) and the voices.
void SetParameter(benchmark::State& state, const char* name) {
    auto synth = makeInstance();
    synth->setProgram(0);
    const int index = synth->findParameter(name);
    float v = 0.25f;
    for (auto _ : state) {
        synth->setParameter(index, v);
        v = v == 0.25f ? 0.75f : 0.25f;
    }
}
// A control of slot 2, the VCF of "1 Osc Basic".
BENCHMARK_CAPTURE(SetParameter, SlotControl, "M2Knb1");
// A global parameter: the mixer recomputes its gains and readouts.
BENCHMARK_CAPTURE(SetParameter, Global, "MasterVol");

void SetProgram(benchmark::State& state) {
    auto synth = makeInstance();
    int p = 0;
    for (auto _ : state) {
        synth->setProgram(p);
        p = p == 0 ? 4 : 0;
    }
}
BENCHMARK(SetProgram)->Unit(benchmark::kMicrosecond);

void GetChunkBank(benchmark::State& state) {
    auto synth = makeInstance();
    void* data = nullptr;
    for (auto _ : state) {
        vst::Int32 size = synth->getChunk(&data, false);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(GetChunkBank)->Unit(benchmark::kMicrosecond);

void SetChunkBank(benchmark::State& state) {
    auto synth = makeInstance();
    void* data = nullptr;
    const vst::Int32 size = synth->getChunk(&data, false);
    std::vector<char> bank((const char*)data, (const char*)data + size);
    for (auto _ : state) {
        vst::Int32 r = synth->setChunk(bank.data(), size, false);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(SetChunkBank)->Unit(benchmark::kMicrosecond);

// Construction, the factory bank and program 0 included; destruction is
// not timed.
void InstanceConstruction(benchmark::State& state) {
    for (auto _ : state) {
        auto synth = makeInstance();
        benchmark::DoNotOptimize(synth.get());
        state.PauseTiming();
        synth.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(InstanceConstruction)->Unit(benchmark::kMillisecond);

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Resident memory that each instance adds: 16 instances built and one
// second of audio rendered through each, then the growth of the process's
// resident set divided by 16.
void InstanceResidentMemory(benchmark::State& state) {
    constexpr int kInstances = 16;
    double perInstance = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentBytes();
        std::vector<std::unique_ptr<Tessarine>> all;
        for (int i = 0; i < kInstances; ++i) {
            all.push_back(makeInstance());
            BlockRenderer(*all.back()).render(kSampleRate / kBlockFrames);
        }
        perInstance = (double)(residentBytes() - before) / kInstances;
        all.clear();
        state.ResumeTiming();
    }
    state.counters["resident_MiB"] = perInstance / (1024.0 * 1024.0);
}
BENCHMARK(InstanceResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
