// One instance under a stream of host actions decoded from arbitrary bytes:
// MIDI events of every kind and channel (junk status bytes and deltaFrames
// beyond the block included), parameter writes with any float (NaN and the
// infinities included) and any index, program changes with any number,
// sample-rate changes (tiny, huge, fractional, zero, negative, NaN), block
// sizes, suspend and resume, on-screen keyboard notes, host tempo answers,
// program chunks, and render calls of 0 to 8192 frames. After every render
// each sample must be finite and within -1..1, every parameter within 0..1
// and every jack must refer to a port; after the input, in addition, every
// slot output and the state that outlives a program change must be finite
// (so that the input that makes a non-finite value is the one that fails,
// not a later one on the same instance).
#pragma once

#include <array>
#include <cstdlib>

#include "fuzz/Harness.h"

namespace fuzzing {

// Reads the input front to back; past its end every read gives 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool more() const { return i_ < n_; }
    std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
    std::uint16_t u16() { return (std::uint16_t)(u8() | (u8() << 8)); }
    std::uint32_t u32() { return (std::uint32_t)u16() | ((std::uint32_t)u16() << 16); }
    std::int32_t i32() { return (std::int32_t)u32(); }
    float f32() {
        std::uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double f64() {
        std::uint64_t u = (std::uint64_t)u32() | ((std::uint64_t)u32() << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

class ActionsHarness {
public:
    static constexpr int kMaxFrames = 8192;
    // What one input may do at most, so that the target runs a thousand
    // inputs a second under the sanitizers: render 16 blocks (46 ms at 44.1 kHz)
    // and load two programs (a program change or a program chunk applies
    // all 270 parameters); later render calls get no frames, later loads are
    // read from the input but not done. Longer evolutions come from the
    // inputs that follow: the instance, its voices' envelopes, filters and
    // delay lines live on from one input to the next (only programs, notes
    // and host settings are reset).
    static constexpr long kFrameBudget = 1 << 11;
    static constexpr int kProgramLoads = 2;

    enum Action : std::uint8_t {
        kMidi,
        kSetParameter,
        kAutomate,
        kProgram,
        kSampleRate,
        kBlockSize,
        kSuspendResume,
        kRender,
        kKeyboard,
        kHostTime,
        kProgramChunk,
        kNumActions
    };

    ActionsHarness() : t_(makeInstance()) {
        const char* fresh = std::getenv("TESSARINE_FUZZ_FRESH");
        freshEveryInput_ = fresh && *fresh && *fresh != '0';
        const char* trace = std::getenv("TESSARINE_FUZZ_TRACE");
        trace_ = trace && *trace && *trace != '0';
    }

    std::string run(const std::uint8_t* data, std::size_t size) {
        if (freshEveryInput_) t_ = makeInstance();
        reset();
        ByteReader in(data, size);
        Tessarine& t = *t_;
        vst::AEffect* e = t.getAeffect();
        int steps = 0;
        long budget = kFrameBudget;
        int programLoads = kProgramLoads;
        while (in.more() && steps++ < 512) {
            touched_[(std::size_t)t.getProgram()] = true;
            switch (in.u8() % kNumActions) {
            case kMidi:
                sendMidi(in);
                break;
            case kSetParameter: {
                const std::int32_t i = parameterIndex(in);
                const float v = anyFloat(in);
                trace("setParameter %d %.9g", (int)i, (double)v);
                e->setParameter(e, i, v);
                break;
            }
            case kAutomate: {
                const std::int32_t i = parameterIndex(in);
                const float v = anyFloat(in);
                trace("setParameterAutomated %d %.9g", (int)i, (double)v);
                t.setParameterAutomated(i, v);
                break;
            }
            case kProgram: {
                const std::int32_t p = in.u8() < 128 ? in.u8() % 130 : in.i32();
                if (programLoads <= 0) {
                    trace("program %d (skipped: no program loads left)", (int)p);
                    break;
                }
                --programLoads;
                trace("program %d", (int)p);
                if (p & 1)
                    e->dispatcher(e, vst::effSetProgram, 0, p, nullptr, 0.0f);
                else
                    t.setProgram(p);
                break;
            }
            case kSampleRate: {
                const float rate = sampleRate(in);
                trace("sample rate %.9g", (double)rate);
                e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
                break;
            }
            case kBlockSize:
                e->dispatcher(e, vst::effSetBlockSize, 0, in.i32(), nullptr, 0.0f);
                break;
            case kSuspendResume: {
                const int on = in.u8() & 1;
                trace("%s", on ? "resume" : "suspend");
                e->dispatcher(e, vst::effMainsChanged, 0, on, nullptr, 0.0f);
                break;
            }
            case kRender: {
                int frames = in.u16() % (kMaxFrames + 1);
                if (frames > budget) frames = (int)budget;
                budget -= frames;
                trace("render %d", frames);
                if (std::string f = render(frames); !f.empty()) return f;
                break;
            }
            case kKeyboard: {
                const int key = in.u8() % 128, velocity = in.u8() % 128;
                trace("keyboard %d %d", key, velocity);
                if (velocity)
                    t.voices().postNoteOn(key, velocity);
                else
                    t.voices().postNoteOff(key);
                break;
            }
            case kHostTime: {
                HostState& h = hostState();
                const std::uint8_t mode = in.u8();
                h.giveTime.store(mode & 1);
                h.time.tempo = (mode & 2) ? in.f64() : (double)(in.u16() % 1000);
                h.time.ppqPos = (mode & 4) ? in.f64() : (double)in.u16() / 16.0;
                h.time.flags = vst::kVstPpqPosValid | vst::kVstTempoValid;
                trace("host time %d tempo %.9g ppq %.9g", mode & 1, h.time.tempo, h.time.ppqPos);
                break;
            }
            case kProgramChunk: {
                // A short program chunk made of input bytes after the magic.
                const int n = in.u8() % 64;
                char chunk[4 + 64] = {'1', 's', 'h', '4'};
                for (int k = 0; k < n; ++k) chunk[4 + k] = (char)in.u8();
                if (programLoads <= 0) {
                    trace("program chunk of %d bytes (skipped: no program loads left)", n);
                    break;
                }
                --programLoads;
                trace("program chunk of %d bytes", n);
                t.setChunk(chunk, 4 + n, true);
                break;
            }
            default:
                break;
            }
        }
        touched_[(std::size_t)t.getProgram()] = true;
        if (std::string f = render(256); !f.empty()) return "final block: " + f;
        if (std::string f = checkParameters(t); !f.empty()) return f;
        if (std::string f = checkSignals(t); !f.empty()) return f;
        return checkJacks(t);
    }

private:
    // Back to the factory programs, program 0, 44.1 kHz, no held notes, no
    // waiting events, centred bend, no host transport. Only the programs
    // that were current during the last input can differ from the factory's
    // (parameter writes, controllers and program chunks all go to the
    // current program), so only they are compared and put back. Program 0 is
    // selected again when another program is current; otherwise only the
    // parameters that differ from it are written.
    void reset() {
        Tessarine& t = *t_;
        hostState().giveTime.store(false);
        vst::AEffect* e = t.getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        const ProgramSnapshot& factory = factoryPrograms();
        bool restored = false;
        for (int p = 0; p < SynthCore::kNumPrograms; ++p) {
            if (!touched_[(std::size_t)p] || factory.same(t, p)) continue;
            Program& prg = t.program(p);
            for (int i = 0; i < kNumParams; ++i) prg.values[i].store(factory.values[p][i]);
            prg.name.set(factory.names[p]);
            restored = true;
        }
        touched_.fill(false);
        if (t.getParameter(kScreenEntry) != 0.0f) t.setParameter(kScreenEntry, 0.0f);
        if (t.getProgram() != 0) {
            t.setProgram(0);
        } else if (restored) {
            for (int i = 0; i < kNumParams; ++i) {
                const float v = factory.values[0][i];
                if (std::bit_cast<std::uint32_t>(t.getParameter(i)) != std::bit_cast<std::uint32_t>(v))
                    t.setParameter(i, v);
            }
        }
        midi_.clear();
        midi_.add(0, 0xB0, 123, 0).add(0, 0xB0, 64, 0).add(0, 0xE0, 0, 0x40);
        flushEvents();
        render(kBlockFrames);  // one block: the events above are dispatched after it
        flushEvents();         // dispatches whatever was still waiting
    }

    void flushEvents() {
        vst::AEffect* e = t_->getAeffect();
        e->dispatcher(e, vst::effProcessEvents, 0, 0, midi_.list(), 0.0f);
        midi_.clear();
    }

    void sendMidi(ByteReader& in) {
        static const int kStatus[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
        static const int kControllers[] = {0, 1, 7, 10, 64, 123, 126, 120, 121};
        const int n = in.u8() % 16 + 1;
        midi_.clear();
        for (int k = 0; k < n; ++k) {
            const std::uint8_t kind = in.u8();
            int status;
            if ((kind & 15) < 8)
                status = kStatus[kind & 7] | (kind >> 4);  // any kind, any channel
            else
                status = in.u8();  // junk: any byte, data bytes included
            int d1 = in.u8(), d2 = in.u8();
            if ((status & 0xF0) == 0xB0 && (kind & 0x10)) d1 = kControllers[d1 % 9];
            std::int32_t delta = in.u16() % 1001;
            if ((kind & 0xE0) == 0xE0) delta = in.i32();  // beyond any block, or negative
            midi_.add(delta, status, d1, d2, (kind & 0xF8) == 0xF8 ? vst::kVstSysExType : vst::kVstMidiType);
            trace("  event %02x %d %d at %d%s", status & 0xFF, d1 & 0xFF, d2 & 0xFF, (int)delta,
                  (kind & 0xF8) == 0xF8 ? " (sysex type)" : "");
        }
        flushEvents();
    }

    static std::int32_t parameterIndex(ByteReader& in) {
        const std::uint8_t sel = in.u8();
        if (sel >= 250) return in.i32();
        return (std::int32_t)(in.u16() % 276) - 2;  // -2..273
    }

    static float anyFloat(ByteReader& in) {
        static const float kSpecial[] = {NAN,  -NAN,       INFINITY, -INFINITY, 0.0f, -0.0f, 1e-45f, -1e-45f,
                                         1.0f, 1.0000001f, 2.0f,     -1.0f,     0.5f, 1e30f, -1e30f, 0.99999994f};
        const std::uint8_t sel = in.u8();
        if (sel < 32) return kSpecial[sel % 16];
        if (sel < 128) return (float)in.u16() / 65535.0f;
        return in.f32();
    }

    // clang-format off
    static float sampleRate(ByteReader& in) {
        static const float kRates[] = {0.0f,    -44100.0f, NAN,      INFINITY, -INFINITY, 1e-30f,   0.5f,
                                       1.0f,    1234.5678f, 8000.0f, 22050.0f, 44100.0f,  48000.0f, 88200.0f,
                                       96000.0f, 192000.0f, 384000.0f, 1e6f,   2.5e6f,    1e9f,     3e38f};
        const std::uint8_t sel = in.u8();
        if (sel < 200) return kRates[sel % 21];
        return in.f32();
    }
    // clang-format on

    std::string render(int frames) {
        float* outs[2] = {left_, right_};
        vst::AEffect* e = t_->getAeffect();
        e->processReplacing(e, nullptr, outs, frames);
        if (std::string f = checkOutput(left_, right_, frames); !f.empty()) return f;
        if (std::string f = checkParameters(*t_); !f.empty()) return f;
        return checkJacks(*t_);
    }

    // TESSARINE_FUZZ_TRACE=1 prints every decoded action, for turning a
    // failing input into a readable test.
    template <class... Args>
    void trace(const char* fmt, Args... args) const {
        if (trace_) {
            std::fprintf(stderr, fmt, args...);
            std::fputc('\n', stderr);
        }
    }

    std::unique_ptr<Tessarine> t_;
    std::array<bool, SynthCore::kNumPrograms> touched_{};  // programs current during the input
    bool freshEveryInput_ = false;
    bool trace_ = false;
    MidiList midi_;  // the events of the next processEvents call
    float left_[kMaxFrames];
    float right_[kMaxFrames];
};

inline std::string runActionsInput(const std::uint8_t* data, std::size_t size) {
    static ActionsHarness* harness = new ActionsHarness;  // lives for the process
    return harness->run(data, size);
}

}  // namespace fuzzing
