// The settings file at construction and destruction of the controller map,
// for every kind of file a user's disk may put in its place: what the host's
// thread waits for when an instance is built (the map reads the file) and
// destroyed (it writes the file back). Files that cannot be used cost one
// look and one line on stderr (sent to /dev/null here).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/ControllerMap.h"
#include "platform/Profile.h"

namespace {

const std::string kUser = "; my controllers\n[midicc]\nM1Knb1=74\n[other]\nkeep=1\n";

struct Folder {
    std::string path;
    Folder() {
        char t[] = "/tmp/tessarine-bench-ini-XXXXXX";
        path = mkdtemp(t);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Files of the largest size that is read: the section full of short keys of
// its own, all different (the most keys to look up) or all the same two-byte
// line (the most lines), then the user's controller.
std::string fullSizeFile(bool sameLine) {
    std::string text = "[midicc]\n";
    for (int i = 0; text.size() < platform::kMaxProfileBytes - 16; ++i) {
        if (sameLine) {
            text += "a\n";
            continue;
        }
        text += 'k';
        text += std::to_string(i);
        text += "=1\n";
    }
    text += "M1Knb1=74\n";
    return text;
}

enum Kind {
    kNoFile,
    kUsersFile,
    kCompleteFile,
    kModeZero,
    kReadOnly,
    kByteOrderMark,
    kFifo,
    kDevZero,
    kDevUrandom,
    kFolder,
    kHundredMiB,
    kFullSize,
    kUtf16,
    kLinkToUsersFile,
    kMostLines,
};

// Puts the kind of file at ini (folder holds it).
void make(Kind kind, const std::string& folder, const std::string& ini) {
    switch (kind) {
    case kNoFile:
        break;
    case kUsersFile:
        writeFile(ini, kUser);
        break;
    case kCompleteFile:
        writeFile(ini, kUser);
        { ControllerMap once(ini); }
        break;
    case kModeZero:
        writeFile(ini, kUser);
        chmod(ini.c_str(), 0);
        break;
    case kReadOnly:
        writeFile(ini, kUser);
        chmod(ini.c_str(), 0444);
        break;
    case kByteOrderMark:
        writeFile(ini, "\xEF\xBB\xBF" + kUser);
        break;
    case kFifo:
        mkfifo(ini.c_str(), 0644);
        break;
    case kDevZero:
        if (symlink("/dev/zero", ini.c_str()) != 0) std::perror("symlink");
        break;
    case kDevUrandom:
        if (symlink("/dev/urandom", ini.c_str()) != 0) std::perror("symlink");
        break;
    case kFolder:
        mkdir(ini.c_str(), 0755);
        break;
    case kHundredMiB: {
        writeFile(ini, "");
        if (truncate(ini.c_str(), 100 << 20) != 0) std::perror("truncate");
        std::fstream f(ini, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((100 << 20) - (long)kUser.size());
        f << kUser;
        break;
    }
    case kFullSize:
        writeFile(ini, fullSizeFile(false));
        break;
    case kMostLines:
        writeFile(ini, fullSizeFile(true));
        break;
    case kUtf16:
        writeFile(ini, std::string("\xFF\xFE[\0m\0]\0", 8));
        break;
    case kLinkToUsersFile:
        writeFile(folder + "/mine.ini", kUser);
        if (symlink("mine.ini", ini.c_str()) != 0) std::perror("symlink");
        break;
    }
}

void removeSettings(const std::string& folder, const std::string& ini) {
    std::system(("rm -rf '" + ini + "' '" + folder + "/mine.ini'").c_str());
}

struct QuietStderr {
    int saved;
    QuietStderr() {
        std::fflush(stderr);
        saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

// Building the map: the file read (or refused).
void SettingsConstruction(benchmark::State& state) {
    const Kind kind = (Kind)state.range(0);
    Folder folder;
    const std::string ini = folder.path + "/Tessarine x64.ini";
    make(kind, folder.path, ini);
    QuietStderr quiet;
    for (auto _ : state) {
        auto* map = new ControllerMap(ini);
        benchmark::DoNotOptimize(map->controller(0));
        state.PauseTiming();
        delete map;  // a complete file afterwards is not written again
        if (kind == kUsersFile || kind == kByteOrderMark || kind == kNoFile || kind == kLinkToUsersFile) {
            removeSettings(folder.path, ini);
            make(kind, folder.path, ini);
        }
        state.ResumeTiming();
    }
}

// Destroying it: the file written back (or left as it is).
void SettingsDestruction(benchmark::State& state) {
    const Kind kind = (Kind)state.range(0);
    Folder folder;
    const std::string ini = folder.path + "/Tessarine x64.ini";
    make(kind, folder.path, ini);
    QuietStderr quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new ControllerMap(ini);
        state.ResumeTiming();
        delete map;
        state.PauseTiming();
        if (kind == kUsersFile || kind == kByteOrderMark || kind == kNoFile || kind == kLinkToUsersFile) {
            removeSettings(folder.path, ini);
            make(kind, folder.path, ini);
        }
        state.ResumeTiming();
    }
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind");
    for (int k = kNoFile; k <= kMostLines; ++k) b->Arg(k);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

// Arguments: 0 no file, 1 the user's file, 2 a complete file, 3 mode 000,
// 4 read-only 0444, 5 a byte-order mark, 6 a FIFO, 7 a link to /dev/zero,
// 8 a link to /dev/urandom, 9 a folder, 10 100 MiB with the section at its
// end, 11 the largest file read (256 KiB) of different keys, 12 UTF-16,
// 13 a link to the user's file, 14 the largest file read of two-byte lines.
BENCHMARK(SettingsConstruction)->Apply(kinds);
BENCHMARK(SettingsDestruction)->Apply(kinds);
