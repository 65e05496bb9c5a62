// tessarine-loudness: loudness (ITU-R BS.1770 / EBU R128, with libebur128)
// and stereo width of a plug-in's programs or of WAV files.
//   tessarine-loudness programs PLUGIN [--programs A-B] [--wav DIR]
//       renders the chord phrase (C4 E4 G4 C5, 2 s) and the single-note
//       phrase (C2, C4, C6) through each program and prints one line per
//       program; --wav also writes DIR/NN-chord.wav and DIR/NN-notes.wav
//   tessarine-loudness files FILE.wav...
//       the same figures for stereo WAV files at 44.1 kHz (any length)
// Figures: momentary maximum (loudest 400 ms, LUFS) and integrated loudness
// (LUFS), the correlation of left and right, and the mono loss (LU the
// signal loses when its sides are summed to mono).
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/loudness/Loudness.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  tessarine-loudness programs PLUGIN [--programs A-B] [--wav DIR]\n"
    "  tessarine-loudness files FILE.wav...\n";

std::string lufs(double v) {
    char t[16];
    if (v <= loudness::kSilence) return "-inf";
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

bool writeWav(const std::string& path, const loudness::Stereo& s) {
    SF_INFO info{};
    info.samplerate = (int)loudness::kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);  // no time of writing in the file
    std::vector<float> inter(2 * s.left.size());
    for (size_t i = 0; i < s.left.size(); ++i) {
        inter[2 * i] = s.left[i];
        inter[2 * i + 1] = s.right[i];
    }
    bool ok = sf_writef_float(f, inter.data(), (sf_count_t)s.left.size()) == (sf_count_t)s.left.size();
    return sf_close(f) == 0 && ok;
}

int programs(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string plugin = argv[2];
    int first = 0, last = 37;
    std::string wavDir;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--programs") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d-%d", &first, &last) == 1) last = first;
        } else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) {
            wavDir = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (first < 0 || last > 127 || first > last) {
        std::fprintf(stderr, "tessarine-loudness: --programs wants A-B within 0-127\n");
        return 2;
    }
    for (int p = first; p <= last; ++p) {
        loudness::ProgramFigures f;
        loudness::Stereo chord, notes;
        std::string error = loudness::measureProgram(plugin, p, f, &chord, &notes);
        if (!error.empty()) {
            std::fprintf(stderr, "tessarine-loudness: program %d: %s\n", p, error.c_str());
            return 1;
        }
        if (p == first) {
            std::printf("%-4s %-18s %7s %7s %7s %7s %6s %6s %6s %6s %6s\n", "prog", "name", "chord", "chord", "notes",
                        "notes", "C2", "C4", "C6", "corr", "mono");
            std::printf("%-4s %-18s %7s %7s %7s %7s %6s %6s %6s %6s %6s\n", "", "", "M max", "integr", "M max",
                        "integr", "M max", "M max", "M max", "L/R", "loss");
        }
        std::printf("%-4d %-18s %7s %7s %7s %7s %6s %6s %6s %6.2f %6.1f\n", p, f.name.c_str(),
                    lufs(f.chord.momentaryMax).c_str(), lufs(f.chord.integrated).c_str(),
                    lufs(f.notes.momentaryMax).c_str(), lufs(f.notes.integrated).c_str(), lufs(f.noteMax[0]).c_str(),
                    lufs(f.noteMax[1]).c_str(), lufs(f.noteMax[2]).c_str(), f.correlation, f.monoLoss);
        if (!wavDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/%02d-", p);
            if (!writeWav(wavDir + name + "chord.wav", chord) || !writeWav(wavDir + name + "notes.wav", notes)) {
                std::fprintf(stderr, "tessarine-loudness: cannot write into %s\n", wavDir.c_str());
                return 1;
            }
        }
    }
    return 0;
}

int files(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        SF_INFO info{};
        SNDFILE* f = sf_open(argv[i], SFM_READ, &info);
        if (!f) {
            std::fprintf(stderr, "tessarine-loudness: cannot read %s: %s\n", argv[i], sf_strerror(nullptr));
            return 1;
        }
        if (info.channels != 2 || info.samplerate != (int)loudness::kRate) {
            sf_close(f);
            std::fprintf(stderr, "tessarine-loudness: %s is not stereo at 44.1 kHz\n", argv[i]);
            return 1;
        }
        std::vector<float> inter(2 * (size_t)info.frames);
        sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
        sf_close(f);
        loudness::Stereo s;
        for (sf_count_t k = 0; k < got; ++k) {
            s.left.push_back(inter[2 * k]);
            s.right.push_back(inter[2 * k + 1]);
        }
        loudness::Loudness l = loudness::measureLoudness(s);
        if (i == 2) std::printf("%7s %7s %6s %6s  %s\n", "M max", "integr", "corr", "mono", "file");
        std::printf("%7s %7s %6.2f %6.1f  %s\n", lufs(l.momentaryMax).c_str(), lufs(l.integrated).c_str(),
                    loudness::correlation(s), loudness::monoLoss(s), argv[i]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "programs")) return programs(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "files")) return files(argc, argv);
    std::fputs(kUsage, stderr);
    return 2;
}
