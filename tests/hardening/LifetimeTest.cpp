// Instances and their lifetime: sixteen instances rendering at once on their
// own threads give exactly the output of each one alone, and building and
// destroying instances returns all their memory. The normal suite runs a few
// cycles; scripts/sanitize.sh runs 1,000 under LeakSanitizer
// (TESSARINE_LIFETIME_CYCLES, spread over TESSARINE_LIFETIME_THREADS).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <thread>
#include <vector>

#include "hardening/Engine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARINE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARINE_SANITIZED 1
#endif

using hardening::MidiList;

namespace {

// Half a second of program p: a chord, a bend, the release; both channels.
std::vector<float> performance(Tessarine& t, int p) {
    t.setProgram(p);
    t.resume();
    std::vector<float> out;
    float l[300], r[300];
    float* outs[2] = {l, r};
    for (int call = 0; call < 80; ++call) {
        MidiList m;
        if (call == 0) m.add(0, 0x90, 57, 100).add(10, 0x90, 64, 80).add(20, 0x90, 69, 90);
        if (call == 30) m.add(0, 0xE0, 0, 0x50).add(1, 0xB0, 7, 90);
        if (call == 50) m.add(0, 0x80, 57, 0).add(0, 0x80, 64, 0).add(0, 0x80, 69, 0);
        m.sendTo(t);
        t.processReplacing(nullptr, outs, 300);
        out.insert(out.end(), l, l + 300);
        out.insert(out.end(), r, r + 300);
    }
    return out;
}

#if !defined(TESSARINE_SANITIZED)
// Bytes in use in all arenas and in separately mapped blocks.
size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
#endif

}  // namespace

TEST(Lifetime, SixteenInstancesRenderingAtOnceMatchEachOneAlone) {
    constexpr int kInstances = 16;
    std::vector<std::vector<float>> alone(kInstances);
    for (int k = 0; k < kInstances; ++k) {
        std::unique_ptr<Tessarine> t = hardening::makeInstance();
        alone[k] = performance(*t, k * 2);  // a different factory program each
    }
    std::vector<std::vector<float>> together(kInstances);
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k)
        threads.emplace_back([&, k] {
            std::unique_ptr<Tessarine> t = hardening::makeInstance();
            together[k] = performance(*t, k * 2);
        });
    for (std::thread& th : threads) th.join();
    for (int k = 0; k < kInstances; ++k) {
        ASSERT_EQ(together[k].size(), alone[k].size());
        double energy = 0;
        for (float x : alone[k]) energy += (double)x * x;
        EXPECT_GT(energy, 0.0) << "program " << k * 2 << " must sound";
        EXPECT_EQ(std::memcmp(together[k].data(), alone[k].data(), alone[k].size() * sizeof(float)), 0)
            << "instance " << k << " (program " << k * 2 << ") differs from its run alone";
    }
}

TEST(Lifetime, CreateAndDestroyCyclesReturnTheirMemory) {
    const int cycles = (int)hardening::envNumber("TESSARINE_LIFETIME_CYCLES", 12);
    const int threads = (int)hardening::envNumber("TESSARINE_LIFETIME_THREADS", 1);
    auto cycle = [](int n) {
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<Tessarine> t = hardening::makeInstance();
            float l[256], r[256];
            float* outs[2] = {l, r};
            t->resume();
            t->processReplacing(nullptr, outs, 256);
            void* data = nullptr;
            t->getChunk(&data, i % 2 == 0);
        }
    };
    cycle(1);  // first-use tables and the settings file exist from here on
#if !defined(TESSARINE_SANITIZED)
    const size_t before = heapInUse();
#endif
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k) workers.emplace_back(cycle, cycles / threads + (k < cycles % threads ? 1 : 0));
    for (std::thread& w : workers) w.join();
#if !defined(TESSARINE_SANITIZED)
    // Heap in use, in bytes; an instance holds about 9 MB,
    // so a leak of any of its parts shows far above the allocator's slack.
    const size_t after = heapInUse();
    EXPECT_LT((long)after - (long)before, 64 * 1024) << cycles << " cycles";
#endif
    std::printf("lifetime: %d create/destroy cycles on %d threads\n", cycles, threads);
}
