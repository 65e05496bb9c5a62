// Real-time safety of the audio entry points: inside processEvents and
// processReplacing (and the LV2 build's run) no heap allocation, no mutex and
// no blocking system call.
// This file interposes the C allocator (malloc, calloc, realloc, free and the
// aligned forms), operator new and delete, pthread_mutex_lock and _trylock,
// and the common libc system-call entry points (read, write, open, openat,
// fopen, nanosleep, clock_nanosleep, usleep, sched_yield, poll, syscall, which
// carries futex). Each hook counts a call made while the calling thread's
// "in audio callback" flag is set and otherwise only forwards. clock_gettime
// is left alone: it runs in the vDSO without entering the kernel.
//
// glibc's own internal calls (printf writing through its hidden aliases, for
// instance) bypass these symbols; allocation through malloc and new is caught
// in full, since every allocator in the process ends there.
//
// Sanitizer builds bring their own allocator and interceptors; the hooks and
// the tests are left out of them.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TESSARINE_NO_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARINE_NO_HOOKS 1
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include "hardening/Engine.h"
#if defined(TESSARINE_LV2_BUNDLE)
#include "tools/lv2host/Lv2Host.h"
#endif

namespace rt {

struct Counts {
    std::atomic<long> allocations{0}, locks{0}, syscalls{0};
};
Counts counts;

// Set around the calls under test; thread-local, so other threads of the
// test process are never counted.
__attribute__((tls_model("initial-exec"))) thread_local int inCallback = 0;
// Name of the first counted call of the thread, for the failure message.
__attribute__((tls_model("initial-exec"))) thread_local const char* firstCall = nullptr;

inline void note(std::atomic<long>& counter, const char* what) {
    if (!inCallback) return;
    counter.fetch_add(1, std::memory_order_relaxed);
    if (!firstCall) firstCall = what;
}

struct Scope {
    Scope() { ++inCallback; }
    ~Scope() { --inCallback; }
};

}  // namespace rt

#if !defined(TESSARINE_NO_HOOKS)

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    rt::note(rt::counts.allocations, "malloc");
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    rt::note(rt::counts.allocations, "calloc");
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    rt::note(rt::counts.allocations, "realloc");
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) rt::note(rt::counts.allocations, "free");
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t n) {
    rt::note(rt::counts.allocations, "aligned_alloc");
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    rt::note(rt::counts.allocations, "memalign");
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    rt::note(rt::counts.allocations, "posix_memalign");
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}  // extern "C"

// operator new and delete end in the hooks above; replaced so that every
// form is counted by name even where a library would not go through malloc.
void* operator new(size_t n) {
    rt::note(rt::counts.allocations, "operator new");
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    rt::note(rt::counts.allocations, "operator new[]");
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    rt::note(rt::counts.allocations, "operator new");
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    rt::note(rt::counts.allocations, "operator new[]");
    return __libc_malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) {
    rt::note(rt::counts.allocations, "aligned operator new");
    if (void* p = __libc_memalign((size_t)a, n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) {
    rt::note(rt::counts.allocations, "aligned operator new[]");
    if (void* p = __libc_memalign((size_t)a, n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p) rt::note(rt::counts.allocations, "operator delete");
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    if (p) rt::note(rt::counts.allocations, "operator delete[]");
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete[](p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete[](p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete[](p); }

namespace rt {

// The libc functions behind the hooks, looked up once before main.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
struct Real {
    int (*mutexLock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    int (*mutexTrylock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    ssize_t (*read)(int, void*, size_t) = next<ssize_t (*)(int, void*, size_t)>("read");
    ssize_t (*write)(int, const void*, size_t) = next<ssize_t (*)(int, const void*, size_t)>("write");
    int (*open)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open");
    int (*openat)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat");
    FILE* (*fopen)(const char*, const char*) = next<FILE* (*)(const char*, const char*)>("fopen");
    int (*nanosleep)(const timespec*, timespec*) = next<int (*)(const timespec*, timespec*)>("nanosleep");
    int (*clockNanosleep)(clockid_t, int, const timespec*,
                          timespec*) = next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    int (*usleep)(useconds_t) = next<int (*)(useconds_t)>("usleep");
    int (*schedYield)() = next<int (*)()>("sched_yield");
    int (*poll)(pollfd*, nfds_t, int) = next<int (*)(pollfd*, nfds_t, int)>("poll");
    long (*syscall)(long, ...) = next<long (*)(long, ...)>("syscall");
};
const Real& real() {
    static const Real r;
    return r;
}
const bool resolvedEarly = (real(), true);

}  // namespace rt

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    rt::note(rt::counts.locks, "pthread_mutex_lock");
    return rt::real().mutexLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    rt::note(rt::counts.locks, "pthread_mutex_trylock");
    return rt::real().mutexTrylock(m);
}
ssize_t read(int fd, void* buf, size_t n) {
    rt::note(rt::counts.syscalls, "read");
    return rt::real().read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
    rt::note(rt::counts.syscalls, "write");
    return rt::real().write(fd, buf, n);
}
int open(const char* path, int flags, ...) {
    rt::note(rt::counts.syscalls, "open");
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
    va_end(args);
    return rt::real().open(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    rt::note(rt::counts.syscalls, "openat");
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
    va_end(args);
    return rt::real().openat(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    rt::note(rt::counts.syscalls, "fopen");
    return rt::real().fopen(path, mode);
}
int nanosleep(const timespec* t, timespec* rem) {
    rt::note(rt::counts.syscalls, "nanosleep");
    return rt::real().nanosleep(t, rem);
}
int clock_nanosleep(clockid_t c, int flags, const timespec* t, timespec* rem) {
    rt::note(rt::counts.syscalls, "clock_nanosleep");
    return rt::real().clockNanosleep(c, flags, t, rem);
}
int usleep(useconds_t us) {
    rt::note(rt::counts.syscalls, "usleep");
    return rt::real().usleep(us);
}
int sched_yield() noexcept {
    rt::note(rt::counts.syscalls, "sched_yield");
    return rt::real().schedYield();
}
int poll(pollfd* fds, nfds_t n, int timeout) {
    rt::note(rt::counts.syscalls, "poll");
    return rt::real().poll(fds, n, timeout);
}
long syscall(long number, ...) noexcept {
    rt::note(rt::counts.syscalls, "syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& x : a) x = va_arg(args, long);
    va_end(args);
    return rt::real().syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}  // extern "C"

namespace {

using hardening::MidiList;

void resetCounts() {
    rt::counts.allocations.store(0);
    rt::counts.locks.store(0);
    rt::counts.syscalls.store(0);
    rt::firstCall = nullptr;
}

// Every kind of event the audio thread handles: notes on all channels, the
// mapped controllers (volume, pan), the pedal, all-notes-off, pitch bend,
// and messages that are ignored.
MidiList burst(int step) {
    MidiList m;
    m.add(0, 0x90, 48 + step % 12, 100).add(0, 0x95, 60, 90).add(2, 0x9F, 67 + step % 5, 80);
    m.add(5, 0xB0, 7, 100 - step % 30).add(6, 0xB3, 10, step * 9 % 128).add(7, 0xB0, 1, step % 128);
    m.add(8, 0xB0, 64, step % 2 ? 127 : 0).add(9, 0xE0, step * 13 % 128, step * 5 % 128);
    m.add(40, 0xA0, 60, 30).add(41, 0xC0, step % 128, 0).add(42, 0xD0, 20, 0).add(43, 0xF8, 0, 0);
    m.add(130, 0x80, 48 + step % 12, 0).add(131, 0x90, 60, 0);
    if (step % 7 == 6) m.add(200, 0xB0, 123, 0);
    return m;
}

}  // namespace

TEST(Realtime, TheHooksCountInsideTheFlaggedRegionOnly) {
    resetCounts();
    void* volatile outside = std::malloc(32);
    std::free(outside);
    EXPECT_EQ(rt::counts.allocations.load(), 0);
    {
        rt::Scope scope;
        // Through volatile pointers, so that the compiler cannot drop the pairs.
        void* volatile p = std::malloc(32);
        std::free(p);
        int* volatile q = new int(1);
        delete q;
        std::mutex m;
        m.lock();
        m.unlock();
        timespec zero{0, 0};
        nanosleep(&zero, nullptr);
        write(-1, "", 0);
    }
    EXPECT_EQ(rt::counts.allocations.load(), 4);
    EXPECT_EQ(rt::counts.locks.load(), 1);
    EXPECT_EQ(rt::counts.syscalls.load(), 2);
}

TEST(Realtime, AudioCallbacksNeitherAllocateNorLockNorCallTheSystem) {
    std::unique_ptr<Tessarine> instance = hardening::makeInstance();
    Tessarine& t = *instance;
    t.resume();
    float left[512], right[512];
    float* outs[2] = {left, right};
    long calls = 0, writes = 0;
    resetCounts();
    for (int p = 0; p < SynthCore::kNumPrograms; ++p) {
        t.setProgram(p);
        fuzzing::hostState().giveTime.store(p % 2 == 1);
        fuzzing::hostState().time.tempo = 90.0 + p;
        for (int step = 0; step < 12; ++step) {
            MidiList events = burst(step);
            if (step == 3) t.voices().postNoteOn(72, 100);  // the on-screen keyboard, drained on the audio thread
            if (step == 8) t.voices().postNoteOff(72);
            if (step == 2) {
                // The editor's MIDI learn and forget, completed on the audio
                // thread by the burst's controllers.
                t.learnController(2 * p);
                t.forgetController(2 * p + 1);
            }
            rt::Scope audio;
            t.processEvents(events.list());
            t.processReplacing(nullptr, outs, step % 3 == 0 ? 512 : 37 * step);
            calls += 2;
            if (step == 5) {
                // A controller mapped to any parameter writes it from the audio
                // thread: every parameter, with the program's own value.
                for (int i = 0; i < kNumParams; ++i) t.setParameterAutomated(i, t.program(p).values[i].load());
                writes += kNumParams;
            }
        }
    }
    fuzzing::hostState().giveTime.store(false);
    EXPECT_EQ(t.learningParameter(), -1);
    EXPECT_EQ(t.controllerOf(2 * (SynthCore::kNumPrograms - 1)), 7);  // the burst's first learnable controller
    EXPECT_EQ(t.controllerOf(2 * SynthCore::kNumPrograms - 1), -1);
    // The test binary's settings file, which every instance here shares,
    // gets back the "none" of the parameters learned above.
    for (int p = 0; p < SynthCore::kNumPrograms; ++p) t.forgetController(2 * p);
    EXPECT_EQ(rt::counts.allocations.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    EXPECT_EQ(rt::counts.locks.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    EXPECT_EQ(rt::counts.syscalls.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    std::printf(
        "realtime: %d programs, %ld audio calls, %ld parameter writes on the audio thread: "
        "%ld allocations, %ld locks, %ld system calls\n",
        SynthCore::kNumPrograms, calls, writes, rt::counts.allocations.load(), rt::counts.locks.load(),
        rt::counts.syscalls.load());
}

#if defined(TESSARINE_LV2_BUNDLE)
// The LV2 build loaded through lilv: run with MIDI, controllers (reported
// on the notify output), the transport, ports that the host moves, odd cycle
// sizes and a restored state.
TEST(Realtime, TheLv2RunNeitherAllocatesNorLocksNorCallsTheSystem) {
    lv2test::Bundle bundle{TESSARINE_LV2_BUNDLE};
    ASSERT_NE(bundle.plugin(), nullptr);
    lv2test::UridMap urids;
    lv2test::Instance lv2(bundle, urids, 44100.0, 1024);
    ASSERT_TRUE(lv2.ok());
    std::vector<std::vector<lv2test::Midi>> bursts(12);
    for (int step = 0; step < 12; ++step) {
        auto& b = bursts[(std::size_t)step];
        b.push_back({0, {0x90, (std::uint8_t)(48 + step % 12), 100}});
        b.push_back({2, {0x9F, (std::uint8_t)(67 + step % 5), 80}});
        b.push_back({5, {0xB0, 7, (std::uint8_t)(100 - step % 30)}});
        b.push_back({6, {0xB3, 10, (std::uint8_t)(step * 9 % 128)}});
        b.push_back({8, {0xB0, 64, (std::uint8_t)(step % 2 ? 127 : 0)}});
        b.push_back({9, {0xE0, (std::uint8_t)(step * 13 % 128), (std::uint8_t)(step * 5 % 128)}});
        b.push_back({130, {0x80, (std::uint8_t)(48 + step % 12), 0}});
        if (step % 7 == 6) b.push_back({200, {0xB0, 123, 0}});
    }
    const auto* state =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(lv2.get(), LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    const auto saved = lv2.save();
    ASSERT_EQ(saved.size(), 1u);
    struct Saved {
        const std::string* bytes;
        LV2_URID key, type;
    } text{&saved[0].bytes, urids.id(lv2port::kPatchKey), urids.id(LV2_ATOM__Chunk)};
    auto retrieve = [](LV2_State_Handle h, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                       std::uint32_t* flags) -> const void* {
        auto* t = static_cast<Saved*>(h);
        if (key != t->key) return nullptr;
        *size = t->bytes->size();
        *type = t->type;
        *flags = 0;
        return t->bytes->data();
    };
    long runs = 0, notified = 0;
    resetCounts();
    for (int round = 0; round < 40; ++round) {
        if (round % 10 == 9) {
            // A restored state (not on the audio thread): the next runs
            // report every parameter that its port does not show.
            state->restore(lilv_instance_get_handle(lv2.get()), retrieve, &text, 0, nullptr);
        }
        for (int step = 0; step < 12; ++step) {
            lv2.control(kDelayTime) = (float)((round * 12 + step) % 10) / 10.0f;
            if (step == 4)
                for (int i = 0; i < kNumParams; ++i) lv2.control(i) = (float)((i + round) % 7) / 7.0f;
            const int frames = step % 3 == 0 ? 512 : 37 * step;
            {
                rt::Scope audio;
                lv2.run(frames, bursts[(std::size_t)step], step == 0 ? 90.0 + round : 0.0, 4.0 * round);
            }
            ++runs;
            notified += (long)lv2.notified().size();
        }
    }
    EXPECT_EQ(rt::counts.allocations.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    EXPECT_EQ(rt::counts.locks.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    EXPECT_EQ(rt::counts.syscalls.load(), 0) << "first: " << (rt::firstCall ? rt::firstCall : "-");
    EXPECT_GT(notified, 0) << "the controllers and the restored states were reported";
    std::printf(
        "realtime: %ld LV2 runs, %ld parameter changes notified: %ld allocations, %ld locks, "
        "%ld system calls\n",
        runs, notified, rt::counts.allocations.load(), rt::counts.locks.load(), rt::counts.syscalls.load());
}
#endif

#endif  // !TESSARINE_NO_HOOKS
