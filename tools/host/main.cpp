// tessarine-host: a command-line VST 2.4 host. Prints a plug-in's identity,
// parameters and programs, renders MIDI files or notes through it into a WAV
// file, and saves its state chunk. Everything runs on the main thread, which
// plays the host's user-interface and audio threads in turn.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <time.h>
#include <vector>

#include "tools/host/EditorCommands.h"
#include "tools/host/MidiFile.h"
#include "tools/host/PluginHost.h"

namespace {

// Turns one command line into one run of a plug-in, or into a demo MIDI file, and reports the
// outcome as text and an exit code. Control goes from main through run, which splits the arguments
// against a table of permitted options and calls the command. Commands that need the plug-in hold
// a Session, whose scope decides when it is loaded and unloaded. Rendering first merges its notes
// and MIDI events into one sorted timeline, then configures the plug-in, starts it, feeds it block
// by block and stops it. Errors travel as exceptions to main, while gStage is updated before
// plug-in work so that the signal handler can name what was going on.
constexpr char kToolName[] = "tessarine-host";

// An error that ends the command: one line on stderr, exit code 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A command line that does not fit: the message, then the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The defaults quoted here are repeated as strings in commandRender, and the option names in the
// rule tables in run. A change to one of them has to be made in both places.
const char kUsage[] =
    "usage:\n"
    "  tessarine-host info PLUGIN\n"
    "  tessarine-host render PLUGIN OUT.wav [options]\n"
    "      --midi FILE.mid         play a Standard MIDI File (type 0 or 1)\n"
    "      --note KEY[:VEL[:SEC]]  play a note from time 0 (repeatable; KEY 0-127 or a name\n"
    "                              such as C4 or F#3; velocity 100 and 1 s by default)\n"
    "      --program N|NAME        select a program by number or by name\n"
    "      --chunk FILE            load a state chunk before rendering: a raw chunk (as the\n"
    "                              chunk command writes it) or a chunk bank or program file\n"
    "                              (.fxb, .fxp); a program chunk goes into the program that\n"
    "                              --program selects, a bank chunk is loaded before it\n"
    "      --chunk-preset          take a raw chunk whose form its header does not show as\n"
    "                              a program chunk (by default such a chunk is a bank)\n"
    "      --set INDEX=VALUE       write a parameter (0..1) before rendering; INDEX may\n"
    "                              also be a parameter name (repeatable)\n"
    "      --rate HZ               sample rate (44100)\n"
    "      --block N               host block size (512)\n"
    "      --tempo BPM             initial tempo (120; a MIDI file's tempo events win)\n"
    "      --tail SEC              rendering after the last event (2)\n"
    "      --max-length SEC        refuse events lasting longer than this (3600: one hour);\n"
    "                              the tail comes after them\n"
    "      --pcm16                 write 16-bit PCM instead of 32-bit float\n"
    "      --chunk-out FILE        save the bank chunk (the whole state) after rendering\n"
    "      --verbose               also print the chunk's form, settings, events and the\n"
    "                              plug-in's automation\n"
    "      --quiet                 print nothing but errors and warnings (no progress)\n"
    "      Renders of more than a minute show their progress on stderr when it is a terminal.\n"
    "  tessarine-host chunk PLUGIN OUT.bin [--preset] [--program N|NAME]\n"
    "      saves the state chunk: the bank (all programs), or with --preset the program\n"
    "      that --program selects (the current one by default)\n"
    "  tessarine-host make-demo-midi OUT.mid\n";

// What the process is doing, for the one-line report if the plug-in crashes.
const char* volatile gStage = "starting";

// The text goes out as separate write calls on ready-made strings, because printf and std::string
// may take locks or allocate, which can hang or crash again inside a signal handler. gStage is a
// pointer to a literal, so reading it here needs no copying.
void onFatalSignal(int signal) {
    const char* name = signal == SIGSEGV  ? "segmentation fault"
                       : signal == SIGBUS ? "bus error"
                       : signal == SIGFPE ? "arithmetic exception"
                       : signal == SIGILL ? "illegal instruction"
                                          : "abort";
    // Only async-signal-safe calls here.
    auto put = [](const char* s) { (void)!write(STDERR_FILENO, s, std::strlen(s)); };
    put(kToolName);
    put(": the plug-in crashed (");
    put(name);
    put(") while ");
    put(gStage);
    put("\n");
    // _exit skips destructors and exit handlers, so ~Session does not call into the crashed
    // plug-in again. Text still buffered in stdout is dropped with them.
    _exit(1);
}

void installCrashReport() {
    // The handler runs on this separate 65536-byte stack, since after a stack overflow the normal
    // one has no room left for it. The buffer is static because the system keeps using the memory
    // after this function returns.
    static std::vector<char> altStack(1 << 16);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    // SA_ONSTACK selects the alternate stack. SA_RESETHAND restores the default action before the
    // handler starts, so a second fault of the same kind inside it ends the process instead of
    // entering it again.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf writes at most 1023 characters and the terminator, so a longer text, for instance
    // one with a very long path, is cut and not overrun.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// ---- files ----

std::vector<std::uint8_t> readFile(const std::string& path, const char* what) {
    // The stream iterators copy raw bytes, so blanks and zero bytes survive. An empty file gives
    // an empty vector and no error here; the callers decide what that means.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(format("cannot read %s %s: %s", what, path.c_str(), std::strerror(errno)));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure(format("cannot read %s %s", what, path.c_str()));
    return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure(format("cannot write %s %s: %s", what, path.c_str(), std::strerror(errno)));
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    // Closing flushes what is still buffered, so a full disk shows up in the stream state tested
    // next. Left to the destructor, such an error would pass unnoticed.
    out.close();
    if (!out) throw Failure(format("cannot write %s %s", what, path.c_str()));
}

// ---- command line ----

struct OptionRule {
    const char* name;
    bool takesValue;
};

// Options are kept as a list and not as a map, because --note and --set may be repeated and their
// order matters. value() lets the last occurrence win, values() returns them all, and has() also
// serves the options that carry no value.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // in command-line order

    bool has(const std::string& name) const {
        for (const auto& o : options)
            if (o.first == name) return true;
        return false;
    }
    // The last value given for the option, or the fallback.
    std::string value(const std::string& name, const std::string& fallback = {}) const {
        std::string v = fallback;
        for (const auto& o : options)
            if (o.first == name) v = o.second;
        return v;
    }
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> v;
        for (const auto& o : options)
            if (o.first == name) v.push_back(o.second);
        return v;
    }
};

// Checks only the shape of the command line: whether an option is known and whether it has a
// value. The number of positional arguments and the meaning of the values are left to the
// commands. Options and positional arguments may be mixed in any order.
Arguments parseArguments(int argc, char** argv, int first, const std::vector<OptionRule>& rules) {
    Arguments args;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // An argument counts as an option from three characters on, so a lone "-" or "--" and
        // anything with a single dash are positional.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            args.positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        bool inlineValue = false;
        // Only the first '=' separates name and value. "--set=3=0.5" therefore gives the name
        // "set" and the value "3=0.5", which commandRender splits again.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionRule* item = nullptr;
        for (const OptionRule& s : rules)
            if (name == s.name) item = &s;
        if (item == nullptr) throw UsageError("unknown option --" + name);
        if (item->takesValue && !inlineValue) {
            if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
            // The following argument is taken as it is, even if it begins with dashes, and the
            // increment keeps the loop from reading it a second time.
            value = argv[++i];
        } else if (!item->takesValue && inlineValue) {
            throw UsageError("option --" + name + " takes no value");
        }
        args.options.emplace_back(name, value);
    }
    return args;
}

double parseNumber(const std::string& text, const char* what, double low, double high) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad. The test below also refuses trailing text such as "2s", and
    // "inf" and "nan", which strtod itself accepts.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v))
        throw Failure(format("%s must be a number, not \"%s\"", what, text.c_str()));
    if (v < low || v > high) throw Failure(format("%s must be within %g..%g, not %s", what, low, high, text.c_str()));
    return v;
}

// Accepts digits only, with no sign and no blanks. Callers use it to tell a number from a name, so
// "-1" is looked up as a name where names are allowed.
bool isInteger(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

long parseInteger(const std::string& text, const char* what, long low, long high) {
    // At most nine digits pass, so the largest value is 999999999 and strtol cannot overflow even
    // where long has 32 bits. Leading zeros count towards the nine.
    if (!isInteger(text) || text.size() > 9)
        throw Failure(format("%s must be a whole number, not \"%s\"", what, text.c_str()));
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) throw Failure(format("%s must be within %ld..%ld, not %ld", what, low, high, v));
    return v;
}

// A key as a MIDI number (0-127) or a name: C4 is 60, sharps '#', flats 'b'.
int parseKey(const std::string& text) {
    if (isInteger(text)) return (int)parseInteger(text, "note key", 0, 127);
    static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() >= 2) {
        char letter = (char)std::toupper((unsigned char)text[0]);
        if (letter >= 'A' && letter <= 'G') {
            int key = kSemitones[letter - 'A'];
            std::size_t pos = 1;
            // The length test above guarantees a second character. Only a lower-case 'b' is a flat
            // here, so "Bb3" reads as the letter B lowered by one.
            if (text[pos] == '#')
                key += 1, ++pos;
            else if (text[pos] == 'b')
                key -= 1, ++pos;
            std::string octave = text.substr(pos);
            bool negative = !octave.empty() && octave[0] == '-';
            if (negative) octave = octave.substr(1);
            if (isInteger(octave) && octave.size() <= 2) {
                int n = (int)std::strtol(octave.c_str(), nullptr, 10) * (negative ? -1 : 1);
                // Octave -1 starts at key 0, hence the added 1. C4 is 0 + 12 * 5 = 60, F#3 is 5 +
                // 1 + 12 * 4 = 54, and Cb4 is -1 + 60 = 59. G9 gives 127, the highest key, while
                // G#9 gives 128 and is refused below.
                key += 12 * (n + 1);
                if (key >= 0 && key <= 127) return key;
                throw Failure("note " + text + " lies outside MIDI keys 0-127");
            }
        }
    }
    throw Failure("note key must be 0-127 or a name such as C4 or F#3, not \"" + text + "\"");
}

// ---- set-up shared by the commands ----

class Session {
public:
    // load returns an error text, which is empty on success, and open is reached only then. If
    // this throws, ~Session does not run, because the object was never completed; only the member
    // host_ is destroyed.
    explicit Session(const std::string& path) {
        gStage = "loading the plug-in";
        if (std::string error = host_.load(path); !error.empty()) throw Failure(error);
        gStage = "opening the plug-in";
        host_.open();
    }
    // Also runs while an exception leaves a command, so the plug-in is unloaded on the error paths
    // too. The stage is set first so that a crash during unloading is reported as one.
    ~Session() {
        gStage = "closing the plug-in";
        host_.unload();
    }
    host::PluginHost& host() { return host_; }

    // Selects a program by number or by name (case-insensitive).
    void selectProgram(const std::string& item) {
        gStage = "selecting the program";
        int count = host_.numPrograms();
        int index;
        // Text made of digits is always a number, so a program whose name is all digits has to be
        // selected by its index. The count is tested first because with no programs the range
        // 0..count-1 would be empty and its error message misleading.
        if (isInteger(item)) {
            if (count <= 0) throw Failure("the plug-in has no programs");
            index = (int)parseInteger(item, "program number", 0, count - 1);
        } else {
            index = host_.findProgram(item);
            if (index < 0) throw Failure("no program named \"" + item + "\"");
        }
        host_.setProgram(index);
    }

private:
    host::PluginHost host_;
};

// Takes the bytes from the highest to the lowest, so 0x31736834 reads "1sh4". The unsigned cast
// keeps a negative id from shifting in sign bits, and bytes outside printable ASCII become dots to
// keep the output on one clean line.
std::string fourChars(vst::Int32 id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = (char)((std::uint32_t)id >> shift & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

// clang-format off
const char* categoryName(int category) {
    // The category number is the index into this table. The bound of 12 below has to grow with it,
    // and numbers outside the range read "other".
    static const char* const kNames[] = {"unknown",    "effect",     "synth",      "analysis",
                                         "mastering",  "spatializer", "room fx",   "surround fx",
                                         "restoration", "offline",   "shell",      "generator"};
    return (category >= 0 && category < 12) ? kNames[category] : "other";
}
// clang-format on

std::string flagNames(vst::Int32 flags) {
    struct Name {
        vst::Int32 bit;
        const char* name;
    };
    // Bits without an entry here are left out of the text; commandInfo prints the hexadecimal
    // value beside it, so they can still be seen there.
    static const Name kNames[] = {{vst::effFlagsHasEditor, "editor"},
                                  {vst::effFlagsCanReplacing, "replacing"},
                                  {vst::effFlagsProgramChunks, "chunks"},
                                  {vst::effFlagsIsSynth, "synth"},
                                  {vst::effFlagsNoSoundInStop, "silent when stopped"},
                                  {vst::effFlagsCanDoubleReplacing, "double replacing"}};
    std::string s;
    for (const Name& n : kNames) {
        if (flags & n.bit) s += (s.empty() ? "" : ", ") + std::string(n.name);
    }
    return s.empty() ? "none" : s;
}

// ---- info ----

int commandInfo(const Arguments& args) {
    if (args.positional.size() != 1) throw UsageError("info takes one plug-in path");
    Session session(args.positional[0]);
    host::PluginHost& h = session.host();
    gStage = "querying the plug-in";
    h.setSampleRate(44100.0);
    h.setBlockSize(512);
    // This pointer is borrowed from the host and must not be used after the session has ended.
    const vst::AEffect* e = h.effect();

    std::printf("plug-in:         %s\n", h.path().c_str());
    std::printf("magic:           ok\n");
    std::printf("effect name:     %s\n", h.effectName().c_str());
    std::printf("vendor:          %s\n", h.vendorString().c_str());
    std::printf("product:         %s\n", h.productString().c_str());
    std::printf("vendor version:  %d\n", h.vendorVersion());
    std::printf("VST version:     %d\n", h.vstVersion());
    int category = h.category();
    std::printf("category:        %d (%s)\n", category, categoryName(category));
    std::printf("unique ID:       '%s' (0x%08X)\n", fourChars(e->uniqueID).c_str(), (unsigned)e->uniqueID);
    std::printf("version:         %d\n", e->version);
    std::printf("flags:           0x%08X (%s)\n", (unsigned)e->flags, flagNames(e->flags).c_str());
    std::printf("programs:        %d\n", e->numPrograms);
    std::printf("parameters:      %d\n", e->numParams);
    std::printf("inputs:          %d\n", e->numInputs);
    std::printf("outputs:         %d\n", e->numOutputs);
    std::printf("initial delay:   %d\n", e->initialDelay);
    std::string can;
    for (const char* what : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "sendVstMidiEvent"}) {
        int answer = h.canDo(what);
        // A positive answer means yes and a negative one no. Zero means the plug-in did not say,
        // which is why it prints as a question mark and not as a refusal.
        can += format("%s%s %s", can.empty() ? "" : ", ", what, answer > 0 ? "yes" : answer < 0 ? "no" : "?");
    }
    std::printf("can do:          %s\n", can.c_str());
    // Lists at most 64 outputs and stops at the first one the plug-in does not describe, so the
    // list can be shorter than the output count above.
    for (int i = 0; i < std::min(e->numOutputs, 64); ++i) {
        vst::VstPinProperties pin;
        if (!h.pinProperties(true, i, pin)) break;
        // The plug-in fills the label and may use the whole array, so the last byte is forced to
        // zero before it is printed as a string.
        pin.label[sizeof pin.label - 1] = '\0';
        std::printf("output %-8d %s%s\n", i, pin.label, (pin.flags & vst::kVstPinIsStereo) ? " (stereo)" : "");
    }

    std::printf("\nparameters (index, name, display, label):\n");
    for (int i = 0; i < e->numParams; ++i) {
        std::printf("  %4d  %-24s %-16s %s\n", i, h.parameterName(i).c_str(), h.parameterDisplay(i).c_str(),
                    h.parameterLabel(i).c_str());
    }
    // Asked once, so that the heading and the loop below agree on how the names are read.
    bool indexed = h.hasIndexedProgramNames();
    std::printf("\nprograms (index, name%s):\n",
                indexed || e->numPrograms == 0 ? "" : "; no indexed names, read by selecting each program");
    for (int i = 0; i < e->numPrograms; ++i)
        std::printf("  %4d  %s\n", i, (indexed ? h.programName(i) : h.programNameBySelecting(i)).c_str());
    return 0;
}

// ---- chunk ----

int commandChunk(const Arguments& args) {
    if (args.positional.size() != 2) throw UsageError("chunk takes a plug-in path and an output file");
    Session session(args.positional[0]);
    host::PluginHost& h = session.host();
    h.setSampleRate(44100.0);
    h.setBlockSize(512);
    if (!h.usesChunks()) throw Failure("the plug-in keeps no state chunk (effFlagsProgramChunks is not set)");
    // The selection has to come before getChunk, because a --preset chunk describes the program
    // that is current at that moment.
    if (args.has("program")) session.selectProgram(args.value("program"));
    gStage = "reading the chunk";
    std::vector<std::uint8_t> chunk = h.getChunk(args.has("preset"));
    // Checked before the output file is opened, so an empty answer does not truncate a file that
    // already exists.
    if (chunk.empty()) throw Failure("the plug-in returned an empty chunk");
    writeFile(args.positional[1], chunk, "chunk file");
    return 0;
}

// The form of a chunk: a bank (every program) or a program (the current one).
enum class ChunkForm { unknown, bank, program };

// shownBy is meant to be read only when form is known. chunkFromFile fills it for every raw file,
// including one whose first entry shows nothing.
struct ChunkFile {
    std::vector<std::uint8_t> chunk;
    ChunkForm form = ChunkForm::unknown;  // the form the file itself shows
    const char* shownBy = "";             // what shows it
};

// The form a raw chunk in the plug-in's text format shows: after the magic
// ("1sh4", or "hjv1" of older versions) a program chunk begins with the
// entry "_Name_=...", a bank chunk with "00_Name_=..." (every key of a bank
// carries its program's number in two hexadecimal digits in front).
ChunkForm textChunkForm(const std::vector<std::uint8_t>& chunk) {
    // Each comparison is preceded by a length test, so a short or empty chunk gives unknown and is
    // not read past its end.
    if (chunk.size() < 4 || (std::memcmp(chunk.data(), "1sh4", 4) != 0 && std::memcmp(chunk.data(), "hjv1", 4) != 0))
        return ChunkForm::unknown;
    const char* entry = reinterpret_cast<const char*>(chunk.data()) + 4;
    const std::size_t left = chunk.size() - 4;
    constexpr char kName[] = "_Name_=";
    constexpr std::size_t kNameSize = sizeof kName - 1;
    // kNameSize is 7, without the terminator. A program entry begins with '_', which is not a
    // hexadecimal digit, so this test and the next cannot both match and their order does not
    // matter.
    if (left >= kNameSize && std::memcmp(entry, kName, kNameSize) == 0) return ChunkForm::program;
    // A bank's first entry needs 9 bytes, the two digits and the 7 of the name key: "1sh4"
    // followed by "00_Name_=" is a bank.
    if (left >= kNameSize + 2 && std::isxdigit((unsigned char)entry[0]) && std::isxdigit((unsigned char)entry[1]) &&
        std::memcmp(entry + 2, kName, kNameSize) == 0)
        return ChunkForm::bank;
    return ChunkForm::unknown;
}

// A chunk file is either the raw chunk or a bank or program file that wraps
// one ("CcnK" header, kind "FBCh" or "FPCh"). Big-endian header fields.
ChunkFile chunkFromFile(const std::vector<std::uint8_t>& file, const std::string& path, vst::Int32 uniqueID) {
    // Does no bounds check of its own, so the file size must be tested before each use. The bytes
    // are widened to unsigned first, since shifting a high byte into the sign bit of a signed type
    // is best avoided.
    auto big = [&](std::size_t at) {
        return (vst::Int32)((std::uint32_t)file[at] << 24 | (std::uint32_t)file[at + 1] << 16 |
                            (std::uint32_t)file[at + 2] << 8 | (std::uint32_t)file[at + 3]);
    };
    if (file.empty()) throw Failure(path + " is empty");
    ChunkFile result;
    // The 28 bytes cover the fields at 0, 8 and 16 that are read before the next size test.
    // Anything shorter, or without the header, is taken whole as a raw chunk and not refused.
    if (file.size() < 28 || big(0) != vst::cMagic) {
        result.chunk = file;
        result.form = textChunkForm(file);
        result.shownBy = "its first entry";
        return result;
    }
    vst::Int32 kind = big(8);
    // Position of the chunk's length field, with the chunk right behind it. Counting from the
    // count field at 24, a bank has 4 + 4 + 124 bytes before it, giving 156, and a program has 4 +
    // 28, giving 56.
    std::size_t sizeAt;
    if (kind == vst::bankChunkMagic) {
        sizeAt = 156;  // after numPrograms, currentProgram and 124 reserved bytes
        result.form = ChunkForm::bank;
        result.shownBy = "its FBCh header";
    } else if (kind == vst::fourCC('F', 'P', 'C', 'h')) {
        sizeAt = 56;  // after numParams and the 28-byte program name
        result.form = ChunkForm::program;
        result.shownBy = "its FPCh header";
    } else {
        throw Failure(path + " is a bank or program file of parameter lists; give a chunk file");
    }
    // A wrapped chunk names the plug-in it belongs to, so one from another plug-in is stopped
    // here. A raw chunk carries no such field and gets no such check.
    if (big(16) != uniqueID)
        throw Failure(format("%s belongs to the plug-in '%s', not to '%s'", path.c_str(), fourChars(big(16)).c_str(),
                             fourChars(uniqueID).c_str()));
    if (file.size() < sizeAt + 4) throw Failure(path + " is truncated");
    std::size_t size = (std::uint32_t)big(sizeAt);
    // The test above ensures that this subtraction does not wrap around, and comparing with the
    // remainder avoids adding to an untested size. In a program file of 100 bytes the chunk starts
    // at 60 and may have at most 40 bytes. Bytes after the chunk are ignored.
    if (size > file.size() - sizeAt - 4) throw Failure(path + " is truncated: its chunk runs past the end");
    result.chunk.assign(file.begin() + (long)sizeAt + 4, file.begin() + (long)(sizeAt + 4 + size));
    return result;
}

// Warnings do not stop the command, and they are printed under --quiet as well.
void warn(const std::string& text) { std::fprintf(stderr, "%s: warning: %s\n", kToolName, text.c_str()); }

// The chunk of --chunk and the form it is loaded in: the one its header
// shows, else the one --chunk-preset asks for (a bank without it).
struct ChunkToLoad {
    std::string path;
    ChunkFile file;
    bool preset = false;
    std::string why;
};

// Loads nothing into the plug-in; it only settles what loadChunk will do. It is separate because
// the caller needs to know the form first, to select the program before or after the loading.
ChunkToLoad readChunkOption(host::PluginHost& h, const Arguments& args) {
    ChunkToLoad c;
    c.path = args.value("chunk");
    if (!h.usesChunks()) throw Failure("the plug-in keeps no state chunk (effFlagsProgramChunks is not set)");
    c.file = chunkFromFile(readFile(c.path, "chunk file"), c.path, h.effect()->uniqueID);
    const bool asked = args.has("chunk-preset");
    // Only here does --chunk-preset decide anything. When the file shows its form, that form wins,
    // and the option causes at most a warning.
    if (c.file.form == ChunkForm::unknown) {
        c.preset = asked;
        c.why = asked ? "as --chunk-preset asks" : "its form is not shown: a bank by default";
        return c;
    }
    c.preset = c.file.form == ChunkForm::program;
    c.why = std::string("as ") + c.file.shownBy + " shows";
    if (asked && !c.preset)
        warn(c.path + " holds a bank chunk, as " + c.file.shownBy +
             " shows: loaded as a bank, not as --chunk-preset asks");
    return c;
}

// Hands the chunk to the plug-in (a program chunk goes into the current
// program) and warns when the plug-in refuses or ignores it: it answers 0,
// or its state stays as it was although the chunk differs from it.
void loadChunk(host::PluginHost& h, const ChunkToLoad& c, bool verbose) {
    gStage = "loading the chunk";
    // The state has to be taken before setChunk, or there would be nothing to compare with. It is
    // the bank form even for a program chunk, so that a change in any program can show.
    const std::vector<std::uint8_t> before = h.getChunk(false);
    // Loading a chunk equal to the present state rightly changes nothing, so this case must not
    // raise the "ignored" warning. The comparison uses the same form as the chunk, because a
    // program chunk would not equal a bank chunk.
    const bool sameAsBefore = c.file.chunk == (c.preset ? h.getChunk(true) : before);
    const vst::IntPtr answer = h.setChunk(c.file.chunk, c.preset);
    // A refusal is only a warning, and the render goes on with the state the plug-in has. The
    // state is read back only if the chunk was accepted and differed from it.
    if (answer == 0)
        warn(format("the plug-in refused the chunk in %s (it answered 0)", c.path.c_str()));
    else if (!sameAsBefore && h.getChunk(false) == before)
        warn(format("the plug-in ignored the chunk in %s: its state did not change", c.path.c_str()));
    if (verbose)
        std::printf("chunk: %s, %zu bytes, loaded as a %s chunk (%s), plug-in answered %ld\n", c.path.c_str(),
                    c.file.chunk.size(), c.preset ? "program" : "bank", c.why.c_str(), (long)answer);
}

// ---- render ----

struct TimedMessage {
    // Counted from the start of the render. The offset within a block, which the plug-in needs, is
    // worked out when the event is handed over.
    long long frame;
    host::MidiMessage message;
};

// Both channels are added to the same totals, so peak and rms cover the whole stereo file. finite
// is the divisor for the rms, because samples that are not finite are left out of the sum.
struct Levels {
    double peak = 0.0;
    double sumSquares = 0.0;
    long long finite = 0;
    long long nonFinite = 0;

    // The sample is a reference so that it can be replaced in the buffer about to be written.
    // Infinities and NaN are kept out of the totals, since a single one would spoil the sum for
    // the rest of the render. They are zeroed only on request, because float files can hold them
    // and integer ones cannot.
    void add(float& sample, bool zeroNonFinite) {
        if (!std::isfinite(sample)) {
            ++nonFinite;
            if (zeroNonFinite) sample = 0.0f;
            return;
        }
        double a = std::fabs((double)sample);
        if (a > peak) peak = a;
        sumSquares += (double)sample * sample;
        ++finite;
    }
};

std::string decibels(double level) {
    // Written as a negated test so that NaN is caught along with zero and negative levels, none of
    // which has a usable logarithm. A level of 1.0 gives 0.0 and 0.5 gives -6.0.
    if (!(level > 0.0)) return "-inf";
    return format("%.1f", 20.0 * std::log10(level));
}

// A length of time for messages: seconds, or minutes or hours with the
// seconds beside them.
std::string lengthText(double seconds) {
    // For example 90 gives "90.0 s", 150 gives "2.5 min (150 s)" and 5400 gives "1.5 h (5400 s)".
    if (seconds < 120.0) return format("%.1f s", seconds);
    if (seconds < 3600.0) return format("%.1f min (%.0f s)", seconds / 60.0, seconds);
    return format("%.1f h (%.0f s)", seconds / 3600.0, seconds);
}

// This clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Progress of a long render on stderr, only when stderr is a terminal: the
// share done, how fast the plug-in renders and the time left, at most ten
// times a second, with a last line at 100 %; the line is cleared at the end.
class Progress {
public:
    static constexpr double kLongRenderSeconds = 60.0;  // audio seconds from which a render counts as long

    Progress(bool enabled, double totalSeconds)
        : enabled_(enabled && totalSeconds > kLongRenderSeconds && isatty(STDERR_FILENO)),
          total_(totalSeconds),
          start_(monotonicSeconds()) {
        if (enabled_) std::fprintf(stderr, "\rrendering   0%% of %s", lengthText(total_).c_str());
    }
    void update(double doneSeconds) {
        if (!enabled_) return;
        double now = monotonicSeconds();
        // The second condition lets the final update through even if the last one was a moment
        // ago. The caller computes the end time from the same frame count and rate as the total,
        // so the two are exactly equal then.
        if (now - last_ < 0.1 && doneSeconds < total_) return;
        last_ = now;
        const double elapsed = now - start_;
        std::string line =
            format("\rrendering %3.0f%% of %s", 100.0 * doneSeconds / total_, lengthText(total_).c_str());
        // Skipped while either value is zero, since the speed would be undefined or zero and is
        // divided by below. With 30 s of 120 s done in 2 s, the speed is 15x and the remaining 90
        // s take 6.0 s.
        if (elapsed > 0.0 && doneSeconds > 0.0) {
            const double speed = doneSeconds / elapsed;
            line += format(", %.0fx real time, %s left", speed, lengthText((total_ - doneSeconds) / speed).c_str());
        }
        std::fputs(line.c_str(), stderr);
        // Erases the rest of the terminal line. The carriage return only moves to its start, so
        // the end of a longer earlier text would otherwise stay visible.
        std::fputs("\033[K", stderr);
    }
    ~Progress() {
        // Also runs when rendering throws, and before main prints the message, so the error starts
        // on a cleared line.
        if (enabled_) std::fputs("\r\033[K", stderr);
    }

private:
    bool enabled_;
    double total_;
    double start_;
    double last_ = 0.0;
};

class WavWriter {
public:
    WavWriter(const std::string& path, int rate, bool pcm16) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
        // There is no handle to ask after a failed open, so the library is asked for its general
        // error with a null pointer.
        if (file_ == nullptr) throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
        // No PEAK chunk: it holds the time of writing, and the same render
        // is to give the same file.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        // Makes samples beyond full scale stick at the limit when they are converted to integers.
        // Without it they could wrap around to the opposite sign.
        if (pcm16) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        path_ = path;
    }
    // Closes the file only if close() has not done so, which is the case when an exception ends
    // the render. An error at this point is not reported.
    ~WavWriter() {
        if (file_ != nullptr) sf_close(file_);
    }
    void write(const float* interleaved, long long frames) {
        // The count is in frames, that is pairs of samples, so the buffer must hold twice as many
        // floats. A short write is treated as a failure.
        if (sf_writef_float(file_, interleaved, frames) != frames)
            throw Failure("cannot write " + path_ + ": " + sf_strerror(file_));
    }
    void close() {
        int result = sf_close(file_);
        // Cleared before the result is examined, because the handle is gone even after an error
        // and the destructor would otherwise close it twice. For the same reason the message is
        // looked up by number and not through the handle.
        file_ = nullptr;
        if (result != 0) throw Failure("cannot finish " + path_ + ": " + sf_error_number(result));
    }

private:
    SNDFILE* file_ = nullptr;
    std::string path_;
};

int commandRender(const Arguments& args) {
    if (args.positional.size() != 2) throw UsageError("render takes a plug-in path and an output WAV file");
    const std::string& outPath = args.positional[1];
    const bool quiet = args.has("quiet");
    // --quiet wins if both are given.
    const bool verbose = args.has("verbose") && !quiet;
    const double rate = (double)parseInteger(args.value("rate", "44100"), "--rate", 1000, 768000);
    const int block = (int)parseInteger(args.value("block", "512"), "--block", 1, 65536);
    const double tail = parseNumber(args.value("tail", "2"), "--tail", 0.0, 3600.0);
    const double initialTempo = parseNumber(args.value("tempo", "120"), "--tempo", 1.0, 1000.0);
    const double maxLength = parseNumber(args.value("max-length", "3600"), "--max-length", 1.0, 1e7);
    if (!args.has("midi") && !args.has("note"))
        throw Failure("render has nothing to play: give --midi FILE.mid or --note KEY[:VEL[:SEC]]");

    // Everything to play, as frames from the start.
    host::TempoMap tempo(480, initialTempo);
    std::vector<TimedMessage> timeline;
    double lastEventSeconds = 0.0;
    if (args.has("midi")) {
        std::string path = args.value("midi");
        std::vector<std::uint8_t> bytes = readFile(path, "MIDI file");
        host::MidiSong song;
        if (std::string error = host::parseMidiFile(bytes.data(), bytes.size(), song, initialTempo); !error.empty())
            throw Failure(path + ": " + error);
        tempo = song.tempo;
        for (const host::MidiEvent& e : song.events) {
            // Rounded to the nearest frame, so an event at 0.5 s falls on frame 22050 at 44100 Hz.
            // The block offset inside the message is filled in later.
            TimedMessage t{std::llround(e.seconds * rate), {}};
            for (int b = 0; b < e.size; ++b) t.message.data[b] = e.data[b];
            timeline.push_back(t);
        }
        lastEventSeconds = song.endSeconds;
    }
    for (const std::string& item : args.values("note")) {
        std::vector<std::string> parts;
        // Splits at every colon, so "C4:90:0.5" gives three parts. After the last colon, colon -
        // start is a huge number, which substr limits to the rest of the text. An empty part, as
        // in "C4::2", is kept and then refused by its parser.
        for (std::size_t start = 0;;) {
            std::size_t colon = item.find(':', start);
            parts.push_back(item.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (parts.size() > 3) throw Failure("--note takes KEY[:VELOCITY[:SECONDS]], not \"" + item + "\"");
        int key = parseKey(parts[0]);
        // The lowest velocity is 1 because MIDI treats a note-on with velocity 0 as a note-off.
        int velocity = parts.size() > 1 ? (int)parseInteger(parts[1], "note velocity", 1, 127) : 100;
        double seconds = parts.size() > 2 ? parseNumber(parts[2], "note length in seconds", 0.001, 3600.0) : 1.0;
        timeline.push_back({0, {0, {0x90, (std::uint8_t)key, (std::uint8_t)velocity}}});
        // The note ends by its own message on the first MIDI channel, like its start. "C4:90:0.5"
        // at 44100 Hz starts on frame 0 and is released on frame 22050.
        timeline.push_back({std::llround(seconds * rate), {0, {0x80, (std::uint8_t)key, 64}}});
        lastEventSeconds = std::max(lastEventSeconds, seconds);
    }
    // The delivery loop walks forward once and needs ascending frames. The sort has to be stable
    // because events on the same frame must keep their order: if a note-off and a new note-on for
    // the same key changed places, the new note would be cut off.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });
    // Every event is delivered, also one that falls on the last frame.
    long long totalFrames = (long long)std::ceil((lastEventSeconds + tail) * rate);
    // A note of 1 s with a tail of 2 s gives 132300 frames at 44100 Hz. With no tail it would give
    // 44100 frames, numbered 0 to 44099, while the release falls on 44100, so one frame is added.
    if (!timeline.empty()) totalFrames = std::max(totalFrames, timeline.back().frame + 1);
    if (totalFrames <= 0) throw Failure("nothing to render: no events and no tail");
    const double totalSeconds = (double)totalFrames / rate;
    // Checked before anything is loaded or written: one late event (a delta
    // time of 0x0FFFFFFF ticks is 78 hours at 120 BPM) must not start a
    // render of days and gigabytes. The limit is the events' length; the
    // tail, which has its own bound, comes after it.
    if (lastEventSeconds > maxLength)
        throw Failure(format("the events last %s, longer than the limit of %s; raise it with --max-length SECONDS",
                             lengthText(lastEventSeconds).c_str(), lengthText(maxLength).c_str()));

    Session session(args.positional[0]);
    host::PluginHost& h = session.host();
    gStage = "setting up the plug-in";
    h.setSampleRate(rate);
    h.setBlockSize(block);
    // The render loop reads output 0 without a further test and depends on this one.
    if (h.numOutputs() <= 0) throw Failure("the plug-in has no audio outputs");
    // A program chunk goes into the program that --program selects; a bank
    // chunk replaces every program before the selection.
    if (args.has("chunk")) {
        ChunkToLoad chunk = readChunkOption(h, args);
        if (chunk.preset && args.has("program")) session.selectProgram(args.value("program"));
        loadChunk(h, chunk, verbose);
        if (!chunk.preset && args.has("program")) session.selectProgram(args.value("program"));
    } else {
        if (args.has("chunk-preset")) throw UsageError("--chunk-preset needs --chunk FILE");
        if (args.has("program")) session.selectProgram(args.value("program"));
    }
    gStage = "setting parameters";
    // Comes after the chunk and the program, since either can replace parameter values. The
    // settings are applied in command-line order, so the last one for a parameter counts.
    for (const std::string& item : args.values("set")) {
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) throw Failure("--set takes INDEX=VALUE, not \"" + item + "\"");
        std::string which = item.substr(0, eq);
        int index;
        if (isInteger(which)) {
            if (h.numParams() <= 0) throw Failure("the plug-in has no parameters");
            index = (int)parseInteger(which, "parameter index", 0, h.numParams() - 1);
        } else {
            index = h.findParameter(which);
            if (index < 0) throw Failure("no parameter named \"" + which + "\"");
        }
        float value = (float)parseNumber(item.substr(eq + 1), "parameter value", 0.0, 1.0);
        h.setParameter(index, value);
        if (verbose)
            std::printf("set: parameter %d (%s) = %g -> %s %s\n", index, h.parameterName(index).c_str(), value,
                        h.parameterDisplay(index).c_str(), h.parameterLabel(index).c_str());
    }
    if (verbose) {
        std::printf("program: %d (%s)\n", h.program(), h.currentProgramName().c_str());
        std::printf("events: %zu MIDI messages, %.2f s of events, %.2f s to render\n", timeline.size(),
                    lastEventSeconds, totalSeconds);
    }

    const bool pcm16 = args.has("pcm16");
    // The output file is opened only once the settings have been accepted, so a mistyped option
    // does not overwrite an earlier render.
    WavWriter wav(outPath, (int)rate, pcm16);
    gStage = "starting the plug-in";
    h.resume();

    gStage = "rendering";
    Levels levels;
    // Room for one full block of stereo frames, reused throughout. A shorter last block fills only
    // the front of it.
    std::vector<float> interleaved((std::size_t)block * 2);
    std::vector<host::MidiMessage> blockEvents;
    // Index of the first event not yet delivered. It only moves forward, so each event is handed
    // over once.
    std::size_t next = 0;
    const int outs = h.numOutputs();
    {
        // Lives in its own scope so that its line is cleared before the messages after the loop
        // are printed.
        Progress progress(!quiet, totalSeconds);
        for (long long start = 0; start < totalFrames; start += block) {
            // The last block may be shorter: 132300 frames in blocks of 512 make 258 full blocks
            // and one of 204.
            int frames = (int)std::min<long long>(block, totalFrames - start);
            blockEvents.clear();
            // The block takes events up to but not including its end. With blocks of 512, an event
            // on frame 512 belongs to the second block at offset 0, and one on frame 700 gets
            // offset 188.
            while (next < timeline.size() && timeline[next].frame < start + frames) {
                host::MidiMessage m = timeline[next].message;
                m.deltaFrames = (int)std::max<long long>(0, timeline[next].frame - start);
                blockEvents.push_back(m);
                ++next;
            }
            double seconds = (double)start / rate;
            // Position and tempo are those of the block's first frame, so a tempo change inside a
            // block reaches the plug-in's transport with the next one. Transport and events are
            // set before process, because they describe the block it is about to compute.
            h.setTransport((double)start, tempo.quartersAt(seconds), tempo.bpmAt(seconds));
            h.sendMidi(blockEvents);
            h.process(frames);
            const float* left = h.output(0);
            // A plug-in with one output has it written to both channels. Outputs after the second
            // are not recorded.
            const float* right = h.output(outs > 1 ? 1 : 0);
            for (int i = 0; i < frames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
                // Measured on the copy, so zeroing a sample changes the file's data and not the
                // plug-in's buffer. It also comes before the clipping for 16-bit files, so the
                // reported peak can exceed 1.
                levels.add(interleaved[2 * i], pcm16);
                levels.add(interleaved[2 * i + 1], pcm16);
            }
            wav.write(interleaved.data(), frames);
            progress.update((double)(start + frames) / rate);
        }
    }
    gStage = "stopping the plug-in";
    h.suspend();
    // Closed here and not left to the destructor, so that an error in finishing the file is
    // reported. It also means the WAV file is complete before the chunk is saved, and stays if
    // that fails.
    wav.close();

    if (args.has("chunk-out")) {
        if (!h.usesChunks()) throw Failure("the plug-in keeps no state chunk (effFlagsProgramChunks is not set)");
        gStage = "reading the chunk";
        std::vector<std::uint8_t> chunk = h.getChunk(false);
        if (chunk.empty()) throw Failure("the plug-in returned an empty chunk");
        writeFile(args.value("chunk-out"), chunk, "chunk file");
    }

    if (verbose) {
        for (const host::AutomationRecord& a : h.automationLog())
            std::printf("automation: parameter %d (%s) = %.4f\n", a.index, h.parameterName(a.index).c_str(), a.value);
    }
    if (!quiet) {
        double cpu = h.processCpuSeconds();
        // With no finite sample the division would be 0 / 0, so the rms is set to 0, which prints
        // as "-inf".
        double rms = levels.finite > 0 ? std::sqrt(levels.sumSquares / (double)levels.finite) : 0.0;
        // Audio time divided by processing time: 60 s rendered in 0.5 s of CPU time gives "120x".
        // A time too short to measure gives words in place of a division by zero.
        std::string speed = cpu > 0.0 ? format("%.0fx", totalSeconds / cpu) : std::string("unmeasurably fast,");
        std::printf("rendered %.2f s at %d Hz: peak %.3f (%s dBFS), rms %s dBFS, cpu %.3f s, %s real time",
                    totalSeconds, (int)rate, levels.peak, decibels(levels.peak).c_str(), decibels(rms).c_str(), cpu,
                    speed.c_str());
        if (levels.nonFinite > 0)
            std::printf(", %lld non-finite samples%s", levels.nonFinite, pcm16 ? " (written as 0)" : "");
        std::printf("\n");
    }
    return 0;
}

// ---- make-demo-midi ----

int commandMakeDemo(const Arguments& args) {
    if (args.positional.size() != 1) throw UsageError("make-demo-midi takes an output file");
    std::vector<std::uint8_t> bytes = host::makeDemoPhrase();
    writeFile(args.positional[0], bytes, "MIDI file");
    host::MidiSong song;
    // The bytes just written are parsed again, which checks that the phrase is readable and
    // supplies the counts, length and tempo for the message.
    if (std::string error = host::parseMidiFile(bytes.data(), bytes.size(), song); !error.empty())
        throw Failure("the demo phrase does not read back: " + error);
    std::printf("wrote %s: %d tracks, %zu events, %.2f s at %.0f BPM\n", args.positional[0].c_str(), song.trackCount,
                song.events.size(), song.endSeconds, song.tempo.bpmAt(0.0));
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) throw UsageError("no command given");
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kEditorCommandsUsage, stdout);
        return 0;
    }
    // The editor commands are tried first, so a name they accept takes precedence over those
    // below. A negative result means the command is not one of theirs; anything else is the exit
    // code.
    if (int rc = runEditorCommand(command.c_str(), argc - 2, argv + 2); rc >= 0) return rc;
    // With an empty rule list any option is refused as unknown.
    if (command == "info") return commandInfo(parseArguments(argc, argv, 2, {}));
    if (command == "chunk") return commandChunk(parseArguments(argc, argv, 2, {{"preset", false}, {"program", true}}));
    if (command == "make-demo-midi") return commandMakeDemo(parseArguments(argc, argv, 2, {}));
    if (command == "render") {
        // A new option needs an entry here as well as its use in commandRender. Without the entry
        // it is refused on the command line, and true or false decides whether it takes the next
        // argument as its value.
        return commandRender(parseArguments(argc, argv, 2,
                                            {{"midi", true},
                                             {"note", true},
                                             {"program", true},
                                             {"rate", true},
                                             {"block", true},
                                             {"tail", true},
                                             {"max-length", true},
                                             {"chunk", true},
                                             {"chunk-preset", false},
                                             {"chunk-out", true},
                                             {"set", true},
                                             {"tempo", true},
                                             {"pcm16", false},
                                             {"verbose", false},
                                             {"quiet", false}}));
    }
    throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    // Done before any plug-in is loaded, since loading alone already runs the plug-in's code.
    installCrashReport();
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        // The first handler that matches is used, so the general std::exception has to stay last.
        // Only a UsageError is followed by the usage text, and every error caught here leads to
        // the return value 1 below.
        std::fprintf(stderr, "%s: %s\n%s%s", kToolName, e.what(), kUsage, kEditorCommandsUsage);
    } catch (const Failure& e) {
        std::fprintf(stderr, "%s: %s\n", kToolName, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kToolName, e.what());
    }
    return 1;
}
