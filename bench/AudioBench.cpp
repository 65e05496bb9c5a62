// The audio path: whole blocks through the host entry for the factory
// program "1 Osc Basic", the worst patch and an idle instance; each module
// type alone in one slot with its heaviest settings; the effects section
// alone. Every benchmark reports its real-time factor as audio_seconds
// (seconds of audio rendered per second of processor time).
#include "bench/BenchSupport.h"
#include "platform/FloatMode.h"

namespace {

using namespace bench;

// ---------------------------------------------------------------- whole blocks

void OscBasicEightNotes(benchmark::State& state) {
    auto synth = makeInstance();
    synth->setProgram(0);
    holdEightNotes(*synth);
    BlockRenderer r(*synth);
    r.render(400);  // past the envelopes' attack and decay
    for (auto _ : state) {
        r.render();
        benchmark::DoNotOptimize(r.left());
    }
    reportRealTimeFactor(state);
}
BENCHMARK(OscBasicEightNotes);

void WorstPatchEightNotes(benchmark::State& state) {
    auto synth = makeInstance();
    synth->setProgram(kEmptyProgram);
    applyPatch(*synth, worstPatch());
    holdEightNotes(*synth);
    BlockRenderer r(*synth);
    r.render(400);
    for (auto _ : state) {
        r.render();
        benchmark::DoNotOptimize(r.left());
    }
    reportRealTimeFactor(state);
}
BENCHMARK(WorstPatchEightNotes);

void IdleInstance(benchmark::State& state) {
    auto synth = makeInstance();
    synth->setProgram(kEmptyProgram);
    BlockRenderer r(*synth);
    r.render(400);
    for (auto _ : state) {
        r.render();
        benchmark::DoNotOptimize(r.left());
    }
    reportRealTimeFactor(state);
}
BENCHMARK(IdleInstance);

// ---------------------------------------------------------------- one module alone

// Slot 1 with the given patch (on the empty program, eight notes held);
// the loop runs only the slot's process routine.
void runSlot(benchmark::State& state, const Patch& patch) {
    auto synth = makeInstance();
    synth->setProgram(kEmptyProgram);
    applyPatch(*synth, patch);
    holdEightNotes(*synth);
    BlockRenderer(*synth).render(400);
    ModuleSlot& slot = synth->modular().slot(1);
    platform::FlushToZeroScope ftz;  // as inside processReplacing
    for (auto _ : state) {
        processSlot(slot, kBlockFrames);
        benchmark::DoNotOptimize(slot.out[0].data());
    }
    reportRealTimeFactor(state);
}

// Jack values: 0.01 is the slot's own output 1 (the previous block), 0.41
// the keyboard CV and 0.42 the keyboard Gate.
// clang-format off
const Patch kVcoFmSync = {
    {"M1Type", "0.01"}, {"M1Sli1", "1"},   {"M1Sli2", "0.1"}, {"M1Sli4", "1"},    {"M1Sli5", "0.5"},
    {"M1Sli6", "0.5"},  {"M1Sw2", "0.7"},  {"M1Sw3", "1"},    {"M1Jk1", "0.42"},  {"M1Jk2", "0.01"},
    {"M1Jk4", "0.41"},  {"M1Jk5", "0.01"}, {"M1Jk6", "0.42"}, {"OMJk1", "0.01"},
};
// clang-format on
void VcoSquareFmSync(benchmark::State& state) { runSlot(state, kVcoFmSync); }
BENCHMARK(VcoSquareFmSync);

// FM off, hard sync from its own output still on.
void VcoSquareSync(benchmark::State& state) {
    Patch p = kVcoFmSync;
    p.push_back({"M1Sw3", "0"});
    runSlot(state, p);
}
BENCHMARK(VcoSquareSync);

void VcoRandomFm(benchmark::State& state) {
    Patch p = kVcoFmSync;
    p.push_back({"M1Sw2", "0"});
    runSlot(state, p);
}
BENCHMARK(VcoRandomFm);

void VcfAllModulation(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.02"}, {"M1Sli1", "1"},    {"M1Sli2", "0.5"},  {"M1Sli3", "0.5"},
                       {"M1Sli4", "1"},    {"M1Sli5", "0.6"},  {"M1Sli6", "0.5"},  {"M1Knb1", "0.4"},
                       {"M1Knb2", "0.7"},  {"M1Sw1", "0"},     {"M1Sw3", "1"},     {"M1Jk1", "0.41"},
                       {"M1Jk2", "0.42"},  {"M1Jk3", "0.01"},  {"M1Jk4", "0.41"},  {"M1Jk5", "0.01"},
                       {"M1Jk6", "0.42"},  {"OMJk1", "0.01"},
                   });
}
// clang-format on
BENCHMARK(VcfAllModulation);

// The common case: one signal input, cutoff from the keyboard CV and Gate.
void VcfLowPassOneInput(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.02"}, {"M1Sli1", "1"},    {"M1Sli4", "1"},    {"M1Sli5", "1"},
                       {"M1Knb1", "0.27"}, {"M1Knb2", "0.84"}, {"M1Sw1", "0"},     {"M1Jk1", "0.42"},
                       {"M1Jk4", "0.41"},  {"M1Jk5", "0.42"},  {"OMJk1", "0.01"},
                   });
}
// clang-format on
BENCHMARK(VcfLowPassOneInput);

void VcaAllModulation(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.03"}, {"M1Sli1", "1"},    {"M1Sli2", "0.5"},  {"M1Sli3", "0.5"},
                       {"M1Sli4", "1"},    {"M1Sli5", "0.6"},  {"M1Sli6", "0.5"},  {"M1Knb1", "0.1"},
                       {"M1Sw3", "0"},     {"M1Sw4", "1"},     {"M1Jk1", "0.41"},  {"M1Jk2", "0.42"},
                       {"M1Jk3", "0.01"},  {"M1Jk4", "0.42"},  {"M1Jk5", "0.41"},  {"M1Jk6", "0.01"},
                       {"OMJk1", "0.01"},
                   });
}
// clang-format on
BENCHMARK(VcaAllModulation);

void AdsrBothEnvelopes(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.04"}, {"M1Knb1", "0.3"}, {"M1Knb2", "0.5"}, {"M1Knb3", "0.5"},
                       {"M1Knb4", "0.4"},  {"M1Knb5", "0.2"}, {"M1Knb6", "0.6"}, {"M1Knb7", "0.3"},
                       {"M1Knb8", "0.5"},  {"M1Jk1", "0.42"}, {"M1Jk2", "0.42"},
                   });
}
// clang-format on
BENCHMARK(AdsrBothEnvelopes);

void LfoRandomAndSynced(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.05"}, {"M1Knb1", "0.9"}, {"M1Knb2", "0.5"}, {"M1Sw1", "0"},
                       {"M1Sw2", "0.3"},   {"M1Sw4", "1"},    {"M1Jk1", "0.42"}, {"M1Jk2", "0.42"},
                   });
}
// clang-format on
BENCHMARK(LfoRandomAndSynced);

void MiscAllSections(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.06"}, {"M1Jk1", "0.41"}, {"M1Jk2", "0.42"}, {"M1Jk3", "0.41"},
                       {"M1Jk4", "0.42"},  {"M1Jk5", "0.41"},
                   });
}
// clang-format on
BENCHMARK(MiscAllSections);

void SeqSmooth(benchmark::State& state) {
    // clang-format off
    runSlot(state, {
                       {"M1Type", "0.07"}, {"M1Sli1", "0.5"}, {"M1Knb1", "0.2"}, {"M1Knb2", "0.8"},
                       {"M1Knb3", "0.4"},  {"M1Knb4", "0.9"}, {"M1Knb5", "0.1"}, {"M1Knb6", "0.6"},
                       {"M1Knb7", "0.3"},  {"M1Knb8", "0.7"}, {"M1Sw1", "1"},    {"M1Sw4", "1"},
                       {"M1Jk1", "0.42"},
                   });
}
// clang-format on
BENCHMARK(SeqSmooth);

// ---------------------------------------------------------------- effects alone

// Delay and chorus on, fed by "1 Osc Basic" with eight notes.
void EffectsSection(benchmark::State& state) {
    auto synth = makeInstance();
    synth->setProgram(0);
    applyPatch(*synth, {{"DelayLev", "0.4"}, {"DelayFdbk", "0.6"}, {"ChorusLev", "0.5"}, {"ChorusRate", "0.7"}});
    holdEightNotes(*synth);
    BlockRenderer(*synth).render(400);
    MoEffect& effect = synth->effect();
    platform::FlushToZeroScope ftz;
    for (auto _ : state) {
        effect.process(kBlockFrames);
        benchmark::DoNotOptimize(effect.output().v);
    }
    reportRealTimeFactor(state);
}
BENCHMARK(EffectsSection);

}  // namespace
