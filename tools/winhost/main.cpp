// tessarine-winhost: a Windows console host that checks the 64-bit Windows
// build of the plug-in the way a host meets it: it loads the DLL with the
// system loader, finds the entry point by name, answers the host callbacks
// (version 2400, time info, automation), and checks identity, the factory
// bank read from the DLL's resources, audio, the state chunk, program names
// and the settings file beside the DLL (also the kinds of file a user may
// have there, and the profile functions' reading of numbers against the
// table the Linux reader follows). It also renders programs to raw files and saves the
// factory bank chunk, for comparison with a build for another system, and
// compares a raw file with a WAV file sample by sample.
//
//   tessarine-winhost check DLL [--no-editor] [--png COUNT]
//   tessarine-winhost render DLL OUT_PREFIX [FIRST [LAST]]   (OUT_PREFIX<N>.f32)
//   tessarine-winhost chunk DLL OUT.bin                      (bank of a new instance)
//   tessarine-winhost compare A.f32 B.wav [--tolerance X]
//   tessarine-winhost compare-programs PREFIX_A PREFIX_B FIRST LAST [--tolerance X]
//       (PREFIX_A<N>.f32 against PREFIX_B<N>.wav for each program N)
//
// Everything runs on the main thread, which plays the host's user-interface
// and audio threads in turn.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ProfileCases.h"
#include "tools/host/MidiFile.h"
#include "tools/host/PluginHost.h"

namespace {

// ---- what the plug-in must be ----
constexpr vst::Int32 kUniqueId = ('4' << 24) | ('h' << 16) | ('s' << 8) | '1';
// The next four numbers must match the plug-in under test exactly: checkIdentity compares the
// parameter and program counts, checkChunks the two chunk sizes.
constexpr int kNumParams = 270;
constexpr int kNumPrograms = 128;
constexpr vst::Int32 kFlagsWithEditor = 0x131;  // editor, replacing, program chunks, synth
// Clears the editor bit only, so 0x131 becomes 0x130; commandCheck picks this value when
// --no-editor is given.
constexpr vst::Int32 kFlagsWithoutEditor = kFlagsWithEditor & ~vst::effFlagsHasEditor;
constexpr int kBankChunkSize = 656644;
constexpr int kProgramChunkSize = 5134;
constexpr int kBankResourceId = 218;
// The bank resource is a complete bank file, a 160-byte header and then the chunk: 160 + 656644 =
// 656804 bytes. checkResources wants exactly this size.
constexpr std::size_t kBankFileSize = 160 + kBankChunkSize;

// ---- the note that is rendered ----
constexpr double kRate = 44100.0;
// The render rarely ends on a block boundary: 1.5 s is 66150 frames, which makes 129 full blocks
// and a last one of 102 frames.
constexpr int kBlock = 512;
constexpr int kKey = 69;
constexpr int kVelocity = 100;
constexpr double kNoteSeconds = 1.0;
constexpr double kTailSeconds = 0.5;
constexpr double kTempo = 120.0;

// The MinGW C99 formatting (gnu_printf) is compiled in: see CMakeLists.txt.
std::string format(const char* fmt, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
// Results longer than 1023 characters are cut, since vsnprintf stays within the buffer and ends
// the text with a null. The attribute on the declaration lets the compiler check the arguments
// against the format.
std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. Comparing
// these patterns is stricter than ==: 0.0 and -0.0 differ, and two NaNs with the same bits are
// equal.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A directory of that name also counts as existing, and a path whose attributes cannot be read
// counts as missing.
bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file gives an empty list, the same as an empty file. The final line end does not add
// an empty last line, but blank lines within the file are kept, and the callers deal with them.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        // Binary mode leaves the carriage return of a Windows line end in place, so one is dropped
        // here and the callers can compare plain text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool writeText(const std::string& path, const std::string& text) {
    // Binary mode writes the text as given. In text mode each \n would become \r\n, and the \r\n
    // pairs that commandCheck passes would get a second \r.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return (bool)out;
}

// Prints one line per check and counts them.
class Report {
public:
    // error empty: the check passed.
    void check(const std::string& name, const std::string& error) {
        if (error.empty()) {
            ++passed_;
            std::printf("PASS %s\n", name.c_str());
        } else {
            ++failed_;
            std::printf("FAIL %s: %s\n", name.c_str(), error.c_str());
        }
        // The next check runs plug-in code in this same process. Flushing now keeps the finished
        // lines if that code brings the process down while the output goes to a pipe or file.
        std::fflush(stdout);
    }
    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// ---- paths ----

struct Paths {
    std::string dll;      // full path, "\" separators, for the Windows calls
    std::string hostDll;  // the same with "/", so the shared host code takes it as a path
    std::string ini;      // the settings file the plug-in keeps beside itself
};

// Derives all three paths from one argument, relative or absolute. The settings path swaps the
// extension for .ini, so C:\x\plug.dll gives C:\x\plug.ini.
Paths pathsFor(const char* argument) {
    Paths p;
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(argument, (DWORD)sizeof full, full, nullptr);
    // On success the result is the length without the null; when the buffer is too small it is the
    // size needed, which is not below sizeof full. In that case, and on 0 for failure, the
    // argument is used as it was typed.
    p.dll = (n > 0 && n < sizeof full) ? std::string(full, n) : std::string(argument);
    p.hostDll = p.dll;
    std::replace(p.hostDll.begin(), p.hostDll.end(), '\\', '/');
    std::size_t slash = p.dll.find_last_of("\\/");
    std::size_t dot = p.dll.find_last_of('.');
    // A dot counts as the start of an extension only after the last separator. C:\v1.2\plug has
    // its last dot in the folder name, so .ini is appended to the whole path and the folder is not
    // cut.
    p.ini = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? p.dll.substr(0, dot) : p.dll) +
            ".ini";
    return p;
}

// ---- a host callback that refuses to be a VST 2 host ----

vst::IntPtr versionZeroHost(vst::AEffect*, vst::Int32, vst::Int32, vst::IntPtr, void*, float) { return 0; }

// ---- the checks ----

std::string checkExports(const Paths& paths) {
    // Loads the DLL directly, without PluginHost, so that a missing or wrong export is reported by
    // name before any instance is made.
    HMODULE module = LoadLibraryA(paths.dll.c_str());
    if (module == nullptr) return format("LoadLibraryA failed with error %lu", (unsigned long)GetLastError());
    FARPROC entry = GetProcAddress(module, "VSTPluginMain");
    FARPROC alias = GetProcAddress(module, "main");
    std::string error;
    if (entry == nullptr)
        error = "no export VSTPluginMain";
    else if (alias == nullptr)
        error = "no export main";
    else if (entry != alias)
        error = "main and VSTPluginMain are different functions";
    FreeLibrary(module);
    return error;
}

// Calls the entry point with a callback that answers 0 to every request, the version query
// included, and wants a null effect back. The test for the settings file relies on commandCheck
// having deleted it beforehand; a file left from an earlier run would be blamed on this start.
std::string checkOldHostRefused(const Paths& paths) {
    HMODULE module = LoadLibraryA(paths.dll.c_str());
    if (module == nullptr) return format("LoadLibraryA failed with error %lu", (unsigned long)GetLastError());
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    // The step through void* keeps GCC from warning about a cast between unrelated function types.
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    std::string error;
    if (entry == nullptr) {
        error = "no export VSTPluginMain";
    } else if (vst::AEffect* effect = entry(&versionZeroHost)) {
        error = "an instance was made for a host that answers version 0";
        // The unwanted instance is closed before FreeLibrary below, because its code may be
        // unmapped once the module is released.
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    } else if (fileExists(paths.ini)) {
        error = "the refused start wrote " + paths.ini;
    }
    FreeLibrary(module);
    return error;
}

// Compares the fields of the effect structure first and then the answers to host queries. All the
// comparisons run, but only the first mismatch is kept, so the report has one reason per check.
std::string checkIdentity(host::PluginHost& h, vst::Int32 expectedFlags) {
    const vst::AEffect* e = h.effect();
    std::string error;
    auto expect = [&](bool ok, const std::string& what) {
        // A later mismatch does not replace an earlier one. The message arguments are built even
        // when the comparison holds.
        if (!ok && error.empty()) error = what;
    };
    expect(e->flags == expectedFlags, format("flags 0x%x, want 0x%x", (unsigned)e->flags, (unsigned)expectedFlags));
    // The four characters are packed with the first in the highest byte, so '4hs1' is 0x34687331.
    expect(e->uniqueID == kUniqueId, format("unique id 0x%08x, want '4hs1'", (unsigned)e->uniqueID));
    expect(e->numParams == kNumParams, format("%d parameters", e->numParams));
    expect(e->numPrograms == kNumPrograms, format("%d programs", e->numPrograms));
    expect(e->numInputs == 0 && e->numOutputs == 2, format("%d inputs, %d outputs", e->numInputs, e->numOutputs));
    expect(e->version == 1 && e->initialDelay == 0, format("version %d, delay %d", e->version, e->initialDelay));
    expect(h.effectName() == "Tessarine x64", "effect name \"" + h.effectName() + "\"");
    expect(h.productString() == "Tessarine x64", "product \"" + h.productString() + "\"");
    expect(h.vendorString() == "Nubrix", "vendor \"" + h.vendorString() + "\"");
    expect(h.vstVersion() == 2400, format("VST version %d", h.vstVersion()));
    expect(h.category() == 2, format("category %d, want synth (2)", h.category()));
    // In VST 2 an answer of 1 means yes, 0 means not known and -1 means no, so testing for
    // non-zero would accept a refusal.
    expect(h.canDo("receiveVstMidiEvent") == 1, "cannot receive MIDI events");
    return error;
}

std::string checkFactoryBank(host::PluginHost& h) {
    struct Named {
        int index;
        const char* name;
    };
    static const Named kNames[] = {
        {0, "1 Osc Basic"}, {3, "Most Simple Patch"}, {37, "Helicopter"}, {38, "Empty"}, {127, "Empty"}};
    for (const Named& n : kNames) {
        std::string name = h.programName(n.index);
        if (name != n.name) return format("program %d is \"%s\", want \"%s\"", n.index, name.c_str(), n.name);
    }
    if (h.program() != 0) return format("current program %d, want 0", h.program());
    int type = h.findParameter("M1Type");
    if (type < 0) return "no parameter M1Type";
    std::uint32_t bits = bitsOf(h.getParameter(type));
    if (bits != 0x3c23d70a) return format("M1Type of program 0 is %08x, want 3c23d70a", (unsigned)bits);
    return {};
}

// The resources as the system sees them, the DLL loaded as data only.
std::string checkResources(const Paths& paths, int pngCount) {
    HMODULE module =
        LoadLibraryExA(paths.dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return format("LoadLibraryExA failed with error %lu", (unsigned long)GetLastError());
    std::string error;
    HRSRC bank = FindResourceA(module, MAKEINTRESOURCEA(kBankResourceId), "FXB");
    if (bank == nullptr) {
        error = "no resource FXB 218";
    } else {
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, bank)));
        DWORD size = SizeofResource(module, bank);
        if (data == nullptr || size != kBankFileSize || std::memcmp(data, "CcnK", 4) != 0 ||
            std::memcmp(data + 8, "FBCh", 4) != 0)
            error = format("FXB 218 is %lu bytes and no bank file of %zu", (unsigned long)size, kBankFileSize);
    }
    std::vector<int> ids;
    auto collect = [](HMODULE, LPCSTR, LPSTR name, LONG_PTR list) -> BOOL {
        if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(list)->push_back((int)(ULONG_PTR)name);
        return TRUE;
    };
    EnumResourceNamesA(module, "PNG", collect, reinterpret_cast<LONG_PTR>(&ids));
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int id : ids) {
        HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(id), "PNG");
        const void* data = image ? LockResource(LoadResource(module, image)) : nullptr;
        if (error.empty() &&
            (data == nullptr || SizeofResource(module, image) < 8 || std::memcmp(data, kPngSignature, 8)))
            error = format("PNG %d is no PNG image", id);
    }
    if (error.empty() && (int)ids.size() != pngCount)
        error = format("%zu PNG resources, want %d", ids.size(), pngCount);
    FreeLibrary(module);
    return error;
}

// The program plays the note from frame 0; the events, block size and
// transport are those of the command-line host's render, so the two renders
// can be compared sample by sample.
std::vector<float> renderNote(host::PluginHost& h, int program) {
    // Rate, block size and program are set while processing is off; resume comes after them, and
    // suspend ends the run.
    h.setSampleRate(kRate);
    h.setBlockSize(kBlock);
    h.setProgram(program);
    // The note lasts 44100 frames and the whole render 66150, the extra half second holding the
    // release.
    const long long noteOff = std::llround(kNoteSeconds * kRate);
    const long long total = (long long)std::ceil((kNoteSeconds + kTailSeconds) * kRate);
    host::TempoMap tempo(480, kTempo);
    std::vector<float> interleaved;
    interleaved.reserve((std::size_t)total * 2);
    h.resume();
    // One round per block, in a fixed order: set the transport, send the events, process, copy the
    // output. Events and transport must be in place before the process call that uses them.
    for (long long start = 0; start < total; start += kBlock) {
        int frames = (int)std::min<long long>(kBlock, total - start);
        std::vector<host::MidiMessage> events;
        if (start == 0) events.push_back({0, {0x90, kKey, kVelocity}});
        // Event times are offsets within the block. Frame 44100 falls in the block that starts at
        // 44032, so the note-off is sent at offset 68. The half-open range puts it in exactly one
        // block, even if it lands on a boundary.
        if (noteOff >= start && noteOff < start + frames) events.push_back({(int)(noteOff - start), {0x80, kKey, 64}});
        double seconds = (double)start / kRate;
        h.setTransport((double)start, tempo.quartersAt(seconds), tempo.bpmAt(seconds));
        h.sendMidi(events);
        h.process(frames);
        for (int i = 0; i < frames; ++i) {
            interleaved.push_back(h.output(0)[i]);
            interleaved.push_back(h.output(1)[i]);
        }
    }
    h.suspend();
    return interleaved;
}

// Interleaved stereo 32-bit floats, in the machine's byte order.
bool writeRaw(const std::string& path, const std::vector<float>& audio) {
    // Binary mode is essential here: in text mode each byte of value 10 inside a float would be
    // written as two bytes and shift everything after it. The file has no header.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(audio.data()), (std::streamsize)(audio.size() * sizeof(float)));
    return (bool)out;
}

std::string checkRender(const std::vector<float>& audio) {
    float peak = 0.0f;
    for (float s : audio) {
        // Must come before the peak: std::max(peak, NaN) returns peak, so a NaN would otherwise
        // pass unnoticed.
        if (!std::isfinite(s)) return "non-finite samples";
        peak = std::max(peak, std::fabs(s));
    }
    // The limits are wide, about -40 dB to +12 dB around full scale; they catch a silent or
    // runaway render, not a wrong sound. An empty buffer has peak 0 and counts as silent.
    if (peak < 0.01f) return format("silent (peak %g)", peak);
    if (peak > 4.0f) return format("peak %g is far above full scale", peak);
    return {};
}

// Changes the current program of the instance it is given, saves bank and program, and loads them
// into a second instance. The first instance no longer holds the factory bank afterwards, so
// checks that need that bank must run earlier.
std::string checkChunks(const Paths& paths, host::PluginHost& a) {
    int cutoff = a.findParameter("M2Knb1");
    if (cutoff < 0) return "no parameter M2Knb1";
    // The parameter and the name are changed so that the saved bank differs from the factory one.
    // With an unchanged bank, a setChunk that did nothing would pass the comparison below.
    a.setParameter(cutoff, 0.25f);
    char name[] = "Round Trip";
    a.dispatch(vst::effSetProgramName, 0, 0, name);
    std::vector<std::uint8_t> bank = a.getChunk(false);
    std::vector<std::uint8_t> program = a.getChunk(true);
    if (bank.size() != (std::size_t)kBankChunkSize) return format("bank chunk of %zu bytes", bank.size());
    if (program.size() != (std::size_t)kProgramChunkSize) return format("program chunk of %zu bytes", program.size());

    host::PluginHost b;
    if (std::string error = b.load(paths.hostDll); !error.empty()) return "second instance: " + error;
    b.open();
    // Shows that the two instances do not share their programs, and that the equality tested after
    // setChunk is the work of setChunk.
    if (b.getChunk(false) == bank) return "a fresh instance already has the changed bank";
    if (b.setChunk(bank, false) != 1) return "setChunk of the bank did not answer 1";
    if (b.getChunk(false) != bank) return "the bank chunk read back differs";
    // Matching chunk bytes alone would not show that the sound in use was updated, so the name and
    // the parameter are also read through the ordinary calls.
    if (b.currentProgramName() != "Round Trip" || bitsOf(b.getParameter(cutoff)) != bitsOf(0.25f))
        return "the bank chunk did not reach the current program";
    // The program chunk is loaded into another slot than the one it came from, so reading it back
    // equal shows that it does not depend on the slot.
    b.setProgram(5);
    // The answer is not tested here; the chunk read back next decides the check.
    b.setChunk(program, true);
    std::vector<std::uint8_t> again = b.getChunk(true);
    if (again != program) return "the program chunk read back differs";
    return {};
}

// A control change reaches parameters through the controller map; the plug-in
// reports each write to the host with audioMasterAutomate.
std::vector<host::AutomationRecord> automationForController(host::PluginHost& h, int controller, int value) {
    h.setSampleRate(kRate);
    h.setBlockSize(kBlock);
    h.resume();
    // Cleared after resume and before the event, so that the returned records are only those from
    // the controller change and the one block processed after it.
    h.clearAutomationLog();
    // 0xB0 is a control change on the first MIDI channel, at offset 0 of the block. Controller and
    // value are MIDI data bytes and must lie between 0 and 127.
    h.sendMidi({{0, {0xB0, (std::uint8_t)controller, (std::uint8_t)value}}});
    h.process(kBlock);
    h.suspend();
    return h.automationLog();
}

// Wants one record for each expected index, in the given order, all with the same value. A
// missing, extra or repeated record fails as well as a wrong value.
std::string expectAutomation(const std::vector<host::AutomationRecord>& log, const std::vector<int>& indices,
                             float value) {
    std::vector<int> got;
    for (const host::AutomationRecord& r : log) {
        got.push_back(r.index);
        // Compared without a tolerance, so the plug-in has to arrive at the same float as the
        // caller's expression, such as 64.0f / 127.0f.
        if (r.value != value) return format("parameter %d automated to %g, want %g", r.index, r.value, value);
    }
    if (got != indices) {
        std::string text;
        for (int i : got) text += format(" %d", i);
        return "automated parameters:" + (text.empty() ? std::string(" none") : text);
    }
    return {};
}

// The file an instance writes when it found none: every parameter in order,
// -1 but for MasterVol 7 and MasterPan 10.
std::string checkFreshSettings(const Paths& paths, const std::vector<std::string>& names) {
    if (!fileExists(paths.ini)) return paths.ini + " was not written";
    std::vector<std::string> lines = readLines(paths.ini);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != names.size() + 1) return format("%zu lines, want %zu", lines.size(), names.size() + 1);
    if (lines[0] != "[midicc]") return "first line \"" + lines[0] + "\"";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* value = names[i] == "MasterVol" ? "7" : names[i] == "MasterPan" ? "10" : "-1";
        std::string want = names[i] + "=" + value;
        if (lines[i + 1] != want)
            return format("line %zu is \"%s\", want \"%s\"", i + 2, lines[i + 1].c_str(), want.c_str());
    }
    return {};
}

// The user's file of commandCheck after an instance read and rewrote it: the
// keys it had are updated where they stand (Glide's 300 is no controller and
// comes back as 0), the other parameters follow in parameter order at the end
// of the section, and the lines that are not the plug-in's stay. Blank lines
// are the profile functions' own business.
std::string checkRewrittenSettings(const Paths& paths, const std::vector<std::string>& names) {
    // These five lines and the two appended at the end follow the text that commandCheck writes; a
    // change to one needs the same change to the other.
    std::vector<std::string> want = {"[midicc]", "M1Knb1=74", "NotAParameter=5", "M2Knb1=74", "Glide=0"};
    for (const std::string& name : names) {
        // These three already stand at the top of the section, so they are left out of the
        // appended part. With 270 parameters that part has 267 lines.
        if (name == "M1Knb1" || name == "M2Knb1" || name == "Glide") continue;
        const char* value = name == "MasterVol" ? "7" : name == "MasterPan" ? "10" : "-1";
        want.push_back(name + "=" + value);
    }
    want.push_back("[other]");
    want.push_back("Keep=this");
    std::vector<std::string> got;
    for (const std::string& line : readLines(paths.ini))
        if (!line.empty()) got.push_back(line);
    // Runs to the end of the longer list. The shorter one supplies "(end of file)" from there on,
    // so missing and surplus lines are both reported as a mismatch.
    for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
        const std::string g = i < got.size() ? got[i] : "(end of file)";
        const std::string w = i < want.size() ? want[i] : "(end of file)";
        // The number counts non-blank lines, so it can be lower than the line number in an editor.
        if (g != w) return format("line %zu is \"%s\", want \"%s\"", i + 1, g.c_str(), w.c_str());
    }
    return {};
}

// A name of 27 characters, the most a program keeps: hosts are given at most
// 23 and the terminator (their buffers are 24 bytes), the chunk all 27.
std::string checkProgramNames(host::PluginHost& h) {
    char name[] = "A program name of 27 chars!";
    h.dispatch(vst::effSetProgramName, 0, 0, name);
    const std::string want = std::string(name).substr(0, 23);
    for (vst::Int32 opcode : {vst::effGetProgramName, vst::effGetProgramNameIndexed}) {
        char text[64];
        std::memset(text, '#', sizeof text);
        h.dispatch(opcode, opcode == vst::effGetProgramNameIndexed ? h.program() : 0, 0, text);
        if (std::string(text) != want) return format("opcode %d gives \"%s\"", (int)opcode, text);
        for (std::size_t i = 24; i < sizeof text; ++i)
            if (text[i] != '#') return format("opcode %d writes beyond the 24 bytes", (int)opcode);
    }
    std::vector<std::uint8_t> chunk = h.getChunk(true);
    const std::string entry = std::string("_Name_=") + name + '\0';
    if (chunk.size() < 4 + entry.size() || std::memcmp(chunk.data() + 4, entry.data(), entry.size()) != 0)
        return "the program chunk does not hold the whole name";
    return {};
}

// The measured table of tests/support/ProfileCases.h, measured again: each
// text written as a file and read with the system's GetPrivateProfileIntA.
std::string checkProfileTable(const Paths& paths) {
    const std::string file = paths.ini.substr(0, paths.ini.size() - 4) + " cases.ini";
    std::string error;
    auto measure = [&](std::string_view text, int want, const std::string& what) {
        if (!writeText(file, std::string(text))) {
            error = "cannot write " + file;
            return;
        }
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());  // no cached copy
        const int got = (int)GetPrivateProfileIntA("midicc", "K", profilecases::kDefault, file.c_str());
        if (got != want && error.empty()) error = format("%s reads %d, the table says %d", what.c_str(), got, want);
    };
    for (const profilecases::NumberCase& c : profilecases::kNumbers) {
        std::string shown;
        for (unsigned char ch : c.value)
            shown += ch >= 32 && ch < 127 ? std::string(1, (char)ch) : format("\\x%02x", ch);
        measure("[midicc]\r\nK=" + std::string(c.value) + "\r\n", c.result, "the value \"" + shown + "\"");
    }
    for (const profilecases::FileCase& c : profilecases::kFiles)
        measure(c.text, c.result, std::string("the file: ") + c.what);
    DeleteFileA(file.c_str());
    return error;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Settings files a user may have, each met by one instance: what the
// instance's controllers are, and what is left of the file. On Windows the
// system's profile functions read and write it.
void checkSettingsFiles(const Paths& paths, Report& report) {
    const std::string user = "; mine\r\n[midicc]\r\nM1Knb1=0x4a\r\nM5Knb1=-99999999999\r\n[other]\r\nkeep=1\r\n";
    auto instance = [&](const std::string& what, auto&& checks) {
        host::PluginHost h;
        if (std::string error = h.load(paths.hostDll); !error.empty()) {
            report.check(what, error);
            return;
        }
        h.open();
        checks(h);
    };
    // Controller 74 drives M1Knb1 alone; the mod wheel (1) drives nothing,
    // for M5Knb1's number wraps to a negative one.
    auto userControllers = [&](host::PluginHost& h) {
        std::string error = expectAutomation(automationForController(h, 74, 127), {h.findParameter("M1Knb1")}, 1.0f);
        if (error.empty()) error = expectAutomation(automationForController(h, 1, 127), {}, 1.0f);
        return error;
    };

    writeText(paths.ini, "\xEF\xBB\xBF" + user);
    instance("settings file with a byte-order mark", [&](host::PluginHost& h) {
        report.check("settings file with a byte-order mark: 0x4a is 74, -99999999999 no controller",
                     userControllers(h));
    });
    {
        const std::string after = fileBytes(paths.ini);
        std::string error;
        if (after.compare(0, 3, "\xEF\xBB\xBF") != 0)
            error = "the byte-order mark is gone";
        else if (after.find("[midicc]") != after.rfind("[midicc]"))
            error = "a second [midicc] section";
        else if (after.find("keep=1") == std::string::npos)
            error = "the other section is gone";
        else if (GetPrivateProfileIntA("midicc", "M1Knb1", 0, paths.ini.c_str()) != 74)
            error = "M1Knb1 lost its 74";
        report.check("settings file with a byte-order mark rewritten in place", error);
    }

    // A read-only file: read, and left as it is, where the file system keeps
    // it read-only for this user (Wine run as root writes it regardless).
    writeText(paths.ini, user);
    SetFileAttributesA(paths.ini.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE probe = CreateFileA(paths.ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool enforced = probe == INVALID_HANDLE_VALUE;
    if (!enforced) CloseHandle(probe);
    instance("read-only settings file",
             [&](host::PluginHost& h) { report.check("read-only settings file read", userControllers(h)); });
    if (enforced)
        report.check("read-only settings file left as it is",
                     fileBytes(paths.ini) == user ? "" : "the file was changed");
    else
        std::printf("SKIP read-only settings file left as it is: this user may write read-only files here\n");
    SetFileAttributesA(paths.ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(paths.ini.c_str());

    // A folder of that name: the defaults, and the folder stays.
    CreateDirectoryA(paths.ini.c_str(), nullptr);
    instance("a folder in the settings file's place", [&](host::PluginHost& h) {
        report.check("a folder in the settings file's place: the default controllers",
                     expectAutomation(automationForController(h, 7, 0), {h.findParameter("MasterVol")}, 0.0f));
    });
    const DWORD attributes = GetFileAttributesA(paths.ini.c_str());
    report.check("a folder in the settings file's place stays a folder",
                 attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : "it is gone");
    RemoveDirectoryA(paths.ini.c_str());
}

int commandCheck(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessarine-winhost check DLL [--no-editor] [--png COUNT]\n");
        return 2;
    }
    Paths paths = pathsFor(argv[2]);
    bool withEditor = true;
    int pngCount = 0;
    for (int a = 3; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--no-editor")
            withEditor = false;
        else if (arg == "--png" && a + 1 < argc)
            pngCount = std::atoi(argv[++a]);
        else {
            std::fprintf(stderr, "tessarine-winhost: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    std::printf("plug-in %s\nsettings %s\n", paths.dll.c_str(), paths.ini.c_str());
    DeleteFileA(paths.ini.c_str());

    Report report;
    report.check("exports VSTPluginMain and main", checkExports(paths));
    report.check("no instance for a host of version 0", checkOldHostRefused(paths));
    report.check("resources FXB 218 and PNG", checkResources(paths, pngCount));

    std::vector<std::string> names;
    {
        host::PluginHost h;
        std::string error = h.load(paths.hostDll);
        report.check("loads through VSTPluginMain", error);
        if (!error.empty()) {
            std::printf("winhost: %d passed, %d failed\n", report.passed(), report.failed());
            return 1;
        }
        h.open();
        for (int i = 0; i < h.numParams(); ++i) names.push_back(h.parameterName(i));
        report.check("identity", checkIdentity(h, withEditor ? kFlagsWithEditor : kFlagsWithoutEditor));
        report.check("factory bank from the resource", checkFactoryBank(h));

        std::vector<float> audio = renderNote(h, 0);
        report.check("renders program 0", checkRender(audio));

        int masterVol = h.findParameter("MasterVol");
        report.check("controller 7 automates MasterVol",
                     expectAutomation(automationForController(h, 7, 64), {masterVol}, 64.0f / 127.0f));
        report.check("bank and program chunks round-trip", checkChunks(paths, h));
        report.check("program names fit the hosts' 24 bytes, the chunk keeps 27 characters", checkProgramNames(h));
    }
    report.check("settings file written beside the DLL", checkFreshSettings(paths, names));

    // A settings file of the user's: two parameters on one controller, a
    // number out of range, and lines that are not the plug-in's.
    writeText(paths.ini,
              "[midicc]\r\nM1Knb1=74\r\nNotAParameter=5\r\nM2Knb1=74\r\nGlide=300\r\n\r\n[other]\r\nKeep=this\r\n");
    {
        host::PluginHost h;
        if (std::string error = h.load(paths.hostDll); !error.empty()) {
            report.check("settings file read", error);
        } else {
            h.open();
            std::vector<int> both = {h.findParameter("M1Knb1"), h.findParameter("M2Knb1")};
            report.check("settings file read: controller 74 drives M1Knb1 and M2Knb1",
                         expectAutomation(automationForController(h, 74, 127), both, 1.0f));
            report.check("settings file read: MasterVol keeps its default controller 7",
                         expectAutomation(automationForController(h, 7, 0), {h.findParameter("MasterVol")}, 0.0f));
        }
    }
    report.check("settings file rewritten in place", checkRewrittenSettings(paths, names));
    report.check("the profile functions read numbers and files as the measured table says", checkProfileTable(paths));
    checkSettingsFiles(paths, report);

    std::printf("winhost: %d passed, %d failed\n", report.passed(), report.failed());
    return report.failed() == 0 ? 0 : 1;
}

// ---- render ----

// Each program in a fresh instance, as the command-line host renders it.
int commandRender(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tessarine-winhost render DLL OUT_PREFIX [FIRST [LAST]]\n");
        return 2;
    }
    Paths paths = pathsFor(argv[2]);
    // Without FIRST only program 0 is rendered, and without LAST only FIRST. A LAST below FIRST
    // renders nothing and returns 0. With prefix out/p and the range 3 to 5, the files are
    // out/p3.f32 to out/p5.f32.
    int first = argc > 4 ? std::atoi(argv[4]) : 0;
    int last = argc > 5 ? std::atoi(argv[5]) : first;
    for (int program = first; program <= last; ++program) {
        // A new instance for each program keeps sounding voices and other leftovers of one render
        // out of the next, so a file does not depend on the range it was rendered in.
        host::PluginHost h;
        if (std::string error = h.load(paths.hostDll); !error.empty()) {
            std::fprintf(stderr, "tessarine-winhost: %s\n", error.c_str());
            return 1;
        }
        h.open();
        std::string out = format("%s%d.f32", argv[3], program);
        if (!writeRaw(out, renderNote(h, program))) {
            std::fprintf(stderr, "tessarine-winhost: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}

// ---- speed ----

// The real-time factor of program 0 with eight held notes, as
// scripts/bench.sh measures the Linux build: SECONDS of audio in 4096-frame
// calls, timed with the performance counter around the calls (Wine's thread
// times are too coarse for them), best of five renders, each in a fresh
// instance. Run it on an idle core (taskset).
double counterSeconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

int commandSpeed(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessarine-winhost speed DLL [SECONDS]\n");
        return 2;
    }
    Paths paths = pathsFor(argv[2]);
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    constexpr int kCall = 4096;
    double best = 0.0;
    for (int run = 0; run < 5; ++run) {
        host::PluginHost h;
        if (std::string error = h.load(paths.hostDll); !error.empty()) {
            std::fprintf(stderr, "tessarine-winhost: %s\n", error.c_str());
            return 1;
        }
        h.open();
        h.setSampleRate(kRate);
        h.setBlockSize(kCall);
        h.setProgram(0);
        h.resume();
        std::vector<host::MidiMessage> notes;
        for (int key : {36, 43, 48, 55, 60, 64, 67, 72}) notes.push_back({0, {0x90, (std::uint8_t)key, 100}});
        h.sendMidi(notes);
        const long long total = std::llround(seconds * kRate);
        double spent = 0.0;
        for (long long start = 0; start < total; start += kCall) {
            const int frames = (int)std::min<long long>(kCall, total - start);
            const double before = counterSeconds();
            h.process(frames);
            spent += counterSeconds() - before;
        }
        h.suspend();
        if (spent > 0.0) best = std::max(best, seconds / spent);
    }
    std::printf("program 0, eight notes: %.0fx real time\n", best);
    return 0;
}

// ---- chunk ----

int commandChunk(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tessarine-winhost chunk DLL OUT.bin\n");
        return 2;
    }
    host::PluginHost h;
    if (std::string error = h.load(pathsFor(argv[2]).hostDll); !error.empty()) {
        std::fprintf(stderr, "tessarine-winhost: %s\n", error.c_str());
        return 1;
    }
    h.open();
    std::vector<std::uint8_t> bank = h.getChunk(false);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank.data()), (std::streamsize)bank.size());
    // Writing zero bytes leaves the stream in a good state, so an empty chunk needs its own test.
    // The file holds the bare chunk, without the 160-byte header of a bank file.
    if (bank.empty() || !out) {
        std::fprintf(stderr, "tessarine-winhost: no bank chunk written to %s\n", argv[3]);
        return 1;
    }
    return 0;
}

// ---- compare ----

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // An empty file is read successfully and gives no bytes; false means only that the file could
    // not be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::uint32_t little32(const std::uint8_t* p) {
    // Joins the bytes by hand, so p needs no alignment: 44 AC 00 00 gives 44100. The casts come
    // before the shifts because a byte promoted to int could overflow when shifted by 24.
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24);
}

// The samples of a 32-bit float stereo WAV file, interleaved.
std::string readFloatWav(const std::vector<std::uint8_t>& b, std::vector<float>& samples) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return "not a WAV file";
    bool haveFormat = false;
    for (std::size_t p = 12; p + 8 <= b.size();) {
        std::uint32_t size = little32(&b[p + 4]);
        const std::uint8_t* body = &b[p + 8];
        if (p + 8 + size > b.size()) return "a chunk runs past the end of the file";
        if (!std::memcmp(&b[p], "fmt ", 4) && size >= 16) {
            int tag = body[0] | (body[1] << 8), channels = body[2] | (body[3] << 8), bits = body[14] | (body[15] << 8);
            if (tag == 0xFFFE && size >= 26) tag = body[24] | (body[25] << 8);  // extensible: the sub-format
            if (tag != 3 || channels != 2 || bits != 32) return "not 32-bit float stereo";
            haveFormat = true;
        } else if (!std::memcmp(&b[p], "data", 4)) {
            if (!haveFormat) return "data before the format";
            samples.resize(size / sizeof(float));
            std::memcpy(samples.data(), body, samples.size() * sizeof(float));
            return {};
        }
        p += 8 + size + (size & 1);
    }
    return "no data chunk";
}

// A render of this build (raw) against one of another build (WAV).
struct Comparison {
    // Both flags start as false, so a comparison that returns early counts as failed without
    // further work.
    bool readable = false;
    bool withinTolerance = false;
    std::string text;
};

Comparison compareFiles(const std::string& rawPath, const std::string& wavPath, double tolerance) {
    Comparison c;
    std::vector<std::uint8_t> raw, wav;
    if (!readFile(rawPath, raw) || !readFile(wavPath, wav)) {
        c.text = "cannot read " + rawPath + " or " + wavPath;
        return c;
    }
    std::vector<float> a(raw.size() / sizeof(float)), b;
    std::memcpy(a.data(), raw.data(), a.size() * sizeof(float));
    if (std::string error = readFloatWav(wav, b); !error.empty()) {
        c.text = wavPath + ": " + error;
        return c;
    }
    c.readable = true;
    if (a.size() != b.size()) {
        c.text = format("different lengths: %zu and %zu frames", a.size() / 2, b.size() / 2);
        return c;
    }
    std::size_t differing = 0, first = a.size(), worst = 0;
    double maxDiff = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        peak = std::max(peak, (double)std::fabs(b[i]));
        if (bitsOf(a[i]) == bitsOf(b[i])) continue;
        ++differing;
        if (first == a.size()) first = i;
        double d = std::fabs((double)a[i] - (double)b[i]);
        if (!(d <= maxDiff)) {  // also catches a NaN on one side
            maxDiff = d;
            worst = i;
        }
    }
    if (differing == 0) {
        c.withinTolerance = true;
        c.text = format("identical bit for bit, %zu frames, peak %.3g", a.size() / 2, peak);
        return c;
    }
    c.withinTolerance = maxDiff <= tolerance;
    c.text = format(
        "%zu of %zu samples differ, the first at frame %zu (internal block %zu); max |difference| %.3g "
        "at frame %zu, peak %.3g",
        differing, a.size(), first / 2, first / 2 / 128, maxDiff, worst / 2, peak);
    return c;
}

// Looks from the given argument onwards, takes the first --tolerance that has a value after it,
// and ignores other arguments. Without one, or with a value that is no number, the tolerance is 0.
double toleranceOption(int argc, char** argv, int from) {
    for (int a = from; a + 1 < argc; ++a)
        if (std::string(argv[a]) == "--tolerance") return std::atof(argv[a + 1]);
    return 0.0;
}

int commandCompare(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tessarine-winhost compare A.f32 B.wav [--tolerance X]\n");
        return 2;
    }
    Comparison c = compareFiles(argv[2], argv[3], toleranceOption(argc, argv, 4));
    std::printf("%s\n", c.text.c_str());
    return !c.readable ? 2 : c.withinTolerance ? 0 : 1;
}

// PREFIX_A<N>.f32 against PREFIX_B<N>.wav for each program N, one PASS or
// FAIL line each.
int commandComparePrograms(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: tessarine-winhost compare-programs PREFIX_A PREFIX_B FIRST LAST [--tolerance X]\n");
        return 2;
    }
    double tolerance = toleranceOption(argc, argv, 6);
    Report report;
    for (int p = std::atoi(argv[4]); p <= std::atoi(argv[5]); ++p) {
        Comparison c = compareFiles(format("%s%d.f32", argv[2], p), format("%s%d.wav", argv[3], p), tolerance);
        report.check(format("program %d renders as on the other build", p), c.withinTolerance ? std::string() : c.text);
        if (c.withinTolerance) std::printf("     %s\n", c.text.c_str());
    }
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "check") return commandCheck(argc, argv);
    if (command == "render") return commandRender(argc, argv);
    if (command == "chunk") return commandChunk(argc, argv);
    if (command == "speed") return commandSpeed(argc, argv);
    if (command == "compare") return commandCompare(argc, argv);
    if (command == "compare-programs") return commandComparePrograms(argc, argv);
    std::fprintf(stderr,
                 "usage:\n"
                 "  tessarine-winhost check DLL [--no-editor] [--png COUNT]\n"
                 "  tessarine-winhost render DLL OUT_PREFIX [FIRST [LAST]]\n"
                 "  tessarine-winhost chunk DLL OUT.bin\n"
                 "  tessarine-winhost speed DLL [SECONDS]\n"
                 "  tessarine-winhost compare A.f32 B.wav [--tolerance X]\n"
                 "  tessarine-winhost compare-programs PREFIX_A PREFIX_B FIRST LAST [--tolerance X]\n");
    return 2;
}
