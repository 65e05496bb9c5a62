// tessarine-snapshot OUT.png [--program N] [--steps N] [--zoom PERCENT]
// Builds an instance in-process, selects a program and writes a picture of
// its editor: the rack with its modules, control positions and cables, after
// N animation steps (40 by default, which lets the cables settle), at the
// zoom (100, 125, 150, 175 or 200; 100 by default, whatever the settings
// file says). Runs on the main thread, which plays the host's user-interface
// thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/OffscreenRender.h"
#include "editor/Zoom.h"
#include "shell/Tessarine.h"

namespace {

constexpr int kDefaultSteps = 40;

vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

int usage(const char* message) {
    if (message) std::fprintf(stderr, "tessarine-snapshot: %s\n", message);
    std::fprintf(stderr, "usage: tessarine-snapshot OUT.png [--program N] [--steps N] [--zoom 100|125|150|175|200]\n");
    return 2;
}

bool parseInt(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != 0 || end == text || v < lo || v > hi) return false;
    out = (int)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    int program = 0;
    int steps = kDefaultSteps;
    int zoom = kDefaultZoom;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(nullptr), 0;
        if (a == "--zoom") {
            if (i + 1 >= argc) return usage("option --zoom needs a value");
            if (!parseInt(argv[++i], 1, 1000, zoom) || zoomStepIndex(zoom) < 0)
                return usage("--zoom takes 100, 125, 150, 175 or 200");
        } else if (a == "--program" || a == "--steps") {
            if (i + 1 >= argc) return usage(("option " + a + " needs a value").c_str());
            const bool isProgram = a == "--program";
            if (!parseInt(argv[++i], 0, isProgram ? 127 : 100000, isProgram ? program : steps))
                return usage(("bad value for " + a).c_str());
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (!out) {
            out = argv[i];
        } else {
            return usage("more than one output file");
        }
    }
    if (!out) return usage("no output file given");

    Tessarine synth(hostCallback);
    synth.setProgram(program);
    if (!renderEditorToPng(&synth, out, steps, zoom)) {
        std::fprintf(stderr, "tessarine-snapshot: could not render the editor into %s\n", out);
        return 1;
    }
    char name[32] = {};
    synth.getProgramName(name);
    std::printf("%s: program %d \"%s\", %d animation steps, %d %%\n", out, program, name, steps, zoom);
    return 0;
}
