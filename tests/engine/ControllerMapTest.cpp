#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ControllerMap.h"
#include "platform/Profile.h"

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/tessarine-ini-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(ControllerMap, WithoutAFileOnlyVolumeAndPanHaveControllers) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    {
        ControllerMap map(ini);
        for (int j = 0; j < 268; ++j) ASSERT_EQ(map.controller(j), -1) << j;
        EXPECT_EQ(map.controller(268), 7);
        EXPECT_EQ(map.parameter(268), 268);
        EXPECT_EQ(map.controller(269), 10);
        EXPECT_EQ(map.parameter(269), 269);
    }
    std::vector<std::string> lines = readLines(ini);
    ASSERT_EQ(lines.size(), 271u);
    EXPECT_EQ(lines[0], "[midicc]");
    EXPECT_EQ(lines[1], "M1Type=-1");
    EXPECT_EQ(lines[2], "M1Sli1=-1");
    EXPECT_EQ(lines[268], "Mono=-1");
    EXPECT_EQ(lines[269], "MasterVol=7");
    EXPECT_EQ(lines[270], "MasterPan=10");
}

TEST(ControllerMap, EditedFileDrivesParametersInOrderAndIsRewrittenInPlace) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini,
          "; my controllers\n[other]\nkeep=1\n[MIDICC]\nM2Knb1=74\nGlide=300\nUnknownKey=5\nm1knb1=74\n"
          "BendRange=0\nMasterPan=abc\nM1Sli1= -3\n");
    {
        ControllerMap map(ini);
        std::vector<int> for74;
        for (int j = 0; j < map.count(); ++j)
            if (map.controller(j) == 74) for74.push_back(map.parameter(j));
        ASSERT_EQ(for74.size(), 2u);
        EXPECT_EQ(for74[0], 7);   // M1Knb1 inserted first (parameter order)
        EXPECT_EQ(for74[1], 32);  // M2Knb1
        auto controllerOf = [&](int parameter) {
            for (int j = 0; j < map.count(); ++j)
                if (map.parameter(j) == parameter && map.controller(j) != 255) return map.controller(j);
            return 255;
        };
        EXPECT_EQ(controllerOf(266), 255) << "Glide at 300 has no controller";
        EXPECT_EQ(controllerOf(265), 0);
        EXPECT_EQ(controllerOf(269), 0);  // no digits read 0
        EXPECT_EQ(controllerOf(1), -3);
        for (int j = 1; j < map.count(); ++j) ASSERT_LE(map.controller(j - 1), map.controller(j));
    }
    platform::ProfileFile after(ini);
    EXPECT_EQ(after.getInt("midicc", "Glide", -7), 0);
    EXPECT_EQ(after.getInt("midicc", "BendRange", -7), 0);
    EXPECT_EQ(after.getInt("midicc", "M2Knb1", -7), 74);
    EXPECT_EQ(after.getInt("midicc", "UnknownKey", -7), 5);
    EXPECT_EQ(after.getInt("other", "keep", -7), 1);
    std::vector<std::string> lines = readLines(ini);
    EXPECT_EQ(lines[0], "; my controllers");
    EXPECT_EQ(lines[4], "M2Knb1=74");            // updated where it stood
    EXPECT_EQ(lines.size(), 11u + (270u - 6u));  // six known keys updated, the rest appended
}

// Only the numbers a control change can carry, 1..127, drive parameters:
// not 0, not the negative "none", not a number of 128 or more from the file,
// and not the free positions that a value of 255 or more leaves behind.
TEST(ControllerMap, OnlyControllers1To127DriveParameters) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini, "[midicc]\nGlide=300\nM1Knb1=200\nM2Knb1=127\nBendRange=0\n");
    {
        ControllerMap map(ini);
        for (int c : {-1, 0, 128, 200, 255, 300, 1 << 30}) {
            const ControllerMap::Range r = map.pairsFor(c);
            EXPECT_EQ(r.first, r.last) << "controller " << c;
        }
        const ControllerMap::Range top = map.pairsFor(127);
        ASSERT_EQ(top.last - top.first, 1);
        EXPECT_EQ(map.parameter(top.first), 32);
        const ControllerMap::Range volume = map.pairsFor(7);
        ASSERT_EQ(volume.last - volume.first, 1);
        EXPECT_EQ(map.parameter(volume.first), 268);
    }
    platform::ProfileFile after(ini);
    EXPECT_EQ(after.getInt("midicc", "M1Knb1", -7), 200);  // kept as the file had it
    EXPECT_EQ(after.getInt("midicc", "Glide", -7), 0);
}

TEST(ControllerMap, UnwritableFolderIsNotAnError) {
    ControllerMap map("/proc/no-such-folder/Synth.ini");
    EXPECT_EQ(map.controller(268), 7);
}

TEST(ControllerMap, SettingsPathReplacesTheExtension) {
    EXPECT_EQ(ControllerMap::settingsPathFor("/opt/vst/Tessarine x64.so"), "/opt/vst/Tessarine x64.ini");
    EXPECT_EQ(ControllerMap::settingsPathFor("C:\\Plugins\\Tessarine x64.dll"), "C:\\Plugins\\Tessarine x64.ini");
    EXPECT_EQ(ControllerMap::settingsPathFor("/opt/v.st/Tessarine"), "/opt/v.st/Tessarine.ini");
}

// ---- the settings file against what a user's disk may hold ----

namespace {

constexpr int kM1Knb1 = 7, kMasterVol = 268;
constexpr int kFree = 255;
const std::string kUserFile = "; my controllers\n[midicc]\nM1Knb1=74\n[other]\nkeep=1\n";

std::string readAll(const std::string& path, std::size_t limit = std::string::npos) {
    std::ifstream in(path, std::ios::binary);
    std::string s;
    char buffer[65536];
    while (s.size() < limit && in.read(buffer, sizeof buffer), in.gcount() > 0)
        s.append(buffer, (std::size_t)in.gcount());
    return s.substr(0, limit);
}

// A path as it stands (not followed) and what it leads to: type, owner,
// mode, inode, time and bytes, so that "left as it is" can be checked.
struct Snapshot {
    bool exists = false;
    struct stat link {
    }, file{};
    std::string target;  // of a symbolic link
    std::string bytes;   // of a regular file up to 2 MiB, else its first and last 64 KiB
    bool operator==(const Snapshot& o) const {
        auto same = [](const struct stat& a, const struct stat& b) {
            return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_ino == b.st_ino &&
                   a.st_size == b.st_size && a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
                   a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
        };
        return exists == o.exists && same(link, o.link) && same(file, o.file) && target == o.target && bytes == o.bytes;
    }
};

Snapshot snapshot(const std::string& path) {
    Snapshot s;
    if (lstat(path.c_str(), &s.link) != 0) return s;
    s.exists = true;
    if (S_ISLNK(s.link.st_mode)) {
        char t[4096];
        ssize_t n = readlink(path.c_str(), t, sizeof t);
        s.target.assign(t, n > 0 ? (std::size_t)n : 0);
    }
    if (stat(path.c_str(), &s.file) == 0 && S_ISREG(s.file.st_mode)) {
        if (s.file.st_size <= (2 << 20)) {
            s.bytes = readAll(path);
        } else {
            std::ifstream in(path, std::ios::binary);
            std::string head(65536, 0), tail(65536, 0);
            in.read(head.data(), 65536);
            in.seekg(-65536, std::ios::end);
            in.read(tail.data(), 65536);
            s.bytes = head + tail;
        }
    }
    return s;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int controllerOf(const ControllerMap& map, int parameter) {
    for (int j = 0; j < map.count(); ++j)
        if (map.parameter(j) == parameter && map.controller(j) != kFree) return map.controller(j);
    return kFree;
}

// What one instance's life does with the file: its controllers and the
// lines it wrote on stderr.
struct Outcome {
    int m1Knb1 = 0, masterVol = 0;
    std::string stderrText;
};

Outcome exercise(const std::string& ini) {
    Outcome o;
    ControllerMap map(ini);
    o.m1Knb1 = controllerOf(map, kM1Knb1);
    o.masterVol = controllerOf(map, kMasterVol);
    return o;
}

// The same, with stderr taken into a pipe, in this process or in a child
// that runs as a user without root's rights (uid and gid 65534).
Outcome exerciseCaptured(const std::string& ini, bool asOtherUser) {
    int err[2], result[2];
    if (pipe(err) != 0 || pipe(result) != 0) return {0, 0, "no pipe"};
    auto readPipe = [](int fd) {
        std::string s;
        char b[4096];
        for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) s.append(b, (std::size_t)n);
        close(fd);
        return s;
    };
    Outcome o;
    if (!asOtherUser) {
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(err[1], 2);
        close(err[1]);
        o = exercise(ini);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        o.stderrText = readPipe(err[0]);
        close(result[0]);
        close(result[1]);
        return o;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(err[1], 2);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        Outcome c = exercise(ini);
        std::fflush(stderr);
        const std::string r = std::to_string(c.m1Knb1) + " " + std::to_string(c.masterVol);
        if (::write(result[1], r.data(), r.size()) < 0) _exit(4);
        _exit(0);
    }
    close(err[1]);
    close(result[1]);
    o.stderrText = readPipe(err[0]);
    const std::string r = readPipe(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(r.c_str(), "%d %d", &o.m1Knb1, &o.masterVol) != 2)
        o.stderrText = "the child as uid 65534 failed, status " + std::to_string(status);
    return o;
}

struct Place {
    std::string dir;   // holds the settings file
    std::string ini;   // the settings file's path
    std::string real;  // a second folder, for targets of links
};

// The settings text an instance leaves: all 270 keys, the user's controller
// and the user's other lines.
std::string checkRewritten(const std::string& bytes) {
    platform::ProfileText text(bytes);
    const ParamDef* defs = parameterDefinitions();
    for (int i = 0; i < kNumParams; ++i)
        if (!text.has("midicc", defs[i].name)) return std::string("no key ") + defs[i].name;
    if (text.getInt("midicc", "M1Knb1", 0) != 74) return "M1Knb1 lost its 74";
    if (bytes.find("; my controllers\n") == std::string::npos || bytes.find("[other]\nkeep=1\n") == std::string::npos)
        return "the user's other lines are gone";
    return {};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

enum class FileAfter { Kept, Rewritten, Created };
// Who meets the file: anyone; only root; a user without root's rights (uid
// 65534 when the test runs as root); uid 65534 only (tests run as root).
enum class Who { Anyone, Root, Unprivileged, OtherUserOfRoot };

struct SettingsCase {
    const char* what;
    std::function<void(const Place&)> make;
    bool usersControllers;  // else the defaults
    FileAfter after;
    const char* message;  // in the one line on stderr; nullptr: no line
    Who who = Who::Anyone;
    std::function<std::string(const Place&)> more = nullptr;
};

std::string run(const SettingsCase& c) {
    TempDir top;
    const Place p{top.path + "/plugins", top.path + "/plugins/Tessarine x64.ini", top.path + "/real"};
    mkdir(p.dir.c_str(), 0755);
    mkdir(p.real.c_str(), 0755);
    chmod(top.path.c_str(), 0755);
    c.make(p);
    const Snapshot before = snapshot(p.ini);
    const std::vector<std::string> dirBefore = entries(p.dir), realBefore = entries(p.real);

    const bool otherUser = (c.who == Who::Unprivileged || c.who == Who::OtherUserOfRoot) && geteuid() == 0;
    const Outcome o = exerciseCaptured(p.ini, otherUser);

    const int wantKnob = c.usersControllers ? 74 : -1;
    if (o.m1Knb1 != wantKnob || o.masterVol != 7)
        return "M1Knb1 has " + std::to_string(o.m1Knb1) + ", MasterVol " + std::to_string(o.masterVol) + " (" +
               o.stderrText + ")";
    if (c.message) {
        if (o.stderrText.find(c.message) == std::string::npos || o.stderrText.find("Tessarine: settings file") != 0 ||
            std::count(o.stderrText.begin(), o.stderrText.end(), '\n') != 1 || o.stderrText.back() != '\n')
            return "stderr is \"" + o.stderrText + "\", not one line that says \"" + c.message + "\"";
    } else if (!o.stderrText.empty()) {
        return "stderr is \"" + o.stderrText + "\"";
    }
    const Snapshot now = snapshot(p.ini);
    switch (c.after) {
    case FileAfter::Kept:
        if (!(now == before)) return "the file was changed";
        break;
    case FileAfter::Rewritten:
        if (!now.exists || (now.link.st_mode & S_IFMT) != (before.link.st_mode & S_IFMT) || now.target != before.target)
            return "the path is no longer what it was (a link replaced?)";
        if (std::string f = checkRewritten(now.bytes); !f.empty()) return f;
        break;
    case FileAfter::Created:
        if (!S_ISREG(now.link.st_mode) || readLines(p.ini).size() != 271u) return "no complete new file";
        break;
    }
    std::vector<std::string> dirWant = dirBefore;
    if (c.after == FileAfter::Created) dirWant = {"Tessarine x64.ini"};
    if (entries(p.dir) != dirWant || entries(p.real) != realBefore) return "files left beside the settings";
    return c.more ? c.more(p) : std::string();
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// Each kind of file a settings path may hold, one instance built and
// destroyed on it: the controllers it uses, the one line it writes on stderr
// where the file cannot be used, and what is left of the file.
TEST(ControllerMap, EveryKindOfFileIsReadOrLeftAsItIs) {
    const std::size_t limit = platform::kMaxProfileBytes;
    const SettingsCase cases[] = {
        {"no file", [](const Place&) {}, false, FileAfter::Created, nullptr},
        {"the user's file", [](const Place& p) { writeFile(p.ini, kUserFile); }, true, FileAfter::Rewritten, nullptr},
        {"a complete file is not written again",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             ControllerMap once(p.ini);
         },
         true, FileAfter::Kept, nullptr},
        {"unreadable (mode 000)",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0);
         },
         false, FileAfter::Kept, "cannot be read (Permission denied)", Who::Unprivileged},
        {"mode 000, read by root and never written",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0);
         },
         true, FileAfter::Kept, "is read-only", Who::Root},
        {"read-only (0444)",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0444);
         },
         true, FileAfter::Kept, "is read-only"},
        {"mode 0600",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0600);
         },
         true, FileAfter::Rewritten, nullptr, Who::Anyone,
         [](const Place& p) { return modeOf(p.ini) == 0600 ? "" : "the mode is no longer 0600"; }},
        {"another user's file",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0664);
             if (chown(p.ini.c_str(), 12345, 23456) != 0) std::perror("chown");
         },
         true, FileAfter::Rewritten, nullptr, Who::Root,
         [](const Place& p) {
             struct stat st {};
             stat(p.ini.c_str(), &st);
             return st.st_uid == 12345 && st.st_gid == 23456 && (st.st_mode & 07777) == 0664 ? ""
                                                                                             : "owner or mode changed";
         }},
        {"writable, but another user's, for a user who cannot give it back",
         [](const Place& p) {
             writeFile(p.ini, kUserFile);
             chmod(p.ini.c_str(), 0666);
             chmod(p.dir.c_str(), 0777);
         },
         true, FileAfter::Kept, "belongs to another user or group", Who::OtherUserOfRoot},
        {"a symbolic link to the user's file",
         [](const Place& p) {
             writeFile(p.real + "/mine.ini", kUserFile);
             chmod((p.real + "/mine.ini").c_str(), 0640);
             if (symlink("../real/mine.ini", p.ini.c_str()) != 0) std::perror("symlink");
         },
         true, FileAfter::Rewritten, nullptr, Who::Anyone,
         [](const Place& p) { return modeOf(p.real + "/mine.ini") == 0640 ? "" : "the target's mode changed"; }},
        {"a symbolic link to a missing file",
         [](const Place& p) {
             if (symlink("../real/none.ini", p.ini.c_str()) != 0) std::perror("symlink");
         },
         false, FileAfter::Kept, "symbolic link to a missing file"},
        {"a second hard link",
         [](const Place& p) {
             writeFile(p.real + "/mine.ini", kUserFile);
             if (link((p.real + "/mine.ini").c_str(), p.ini.c_str()) != 0) std::perror("link");
         },
         true, FileAfter::Kept, "hard links"},
        {"a FIFO", [](const Place& p) { mkfifo(p.ini.c_str(), 0644); }, false, FileAfter::Kept,
         "is a FIFO, not a regular file"},
        {"a symbolic link to /dev/zero",
         [](const Place& p) {
             if (symlink("/dev/zero", p.ini.c_str()) != 0) std::perror("symlink");
         },
         false, FileAfter::Kept, "is a character device, not a regular file"},
        {"a folder", [](const Place& p) { mkdir(p.ini.c_str(), 0755); }, false, FileAfter::Kept,
         "is a folder, not a regular file"},
        {"100 MiB with the section at its end",
         [](const Place& p) {
             writeFile(p.ini, "");
             if (truncate(p.ini.c_str(), 100 << 20) != 0) std::perror("truncate");
             std::fstream f(p.ini, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp((100 << 20) - (long)kUserFile.size());
             f << kUserFile;
         },
         false, FileAfter::Kept, "is larger than the 256 KiB a settings file may have"},
        {"exactly as large as a settings file may be: read, but no room to write",
         [limit](const Place& p) {
             std::string padding = "; " + std::string(limit - kUserFile.size() - 3, '.') + "\n";
             writeFile(p.ini, kUserFile + padding);
         },
         true, FileAfter::Kept, "would grow beyond"},
        {"a UTF-8 byte-order mark", [](const Place& p) { writeFile(p.ini, "\xEF\xBB\xBF" + kUserFile); }, true,
         FileAfter::Rewritten, nullptr, Who::Anyone,
         [](const Place& p) {
             const std::string bytes = readAll(p.ini);
             if (bytes.compare(0, 4, "\xEF\xBB\xBF;") != 0) return "the byte-order mark is gone";
             if (bytes.find("[midicc]") != bytes.rfind("[midicc]")) return "a second [midicc] section";
             return "";
         }},
        {"UTF-16 text", [](const Place& p) { writeFile(p.ini, std::string("\xFF\xFE[\0m\0]\0", 8)); }, false,
         FileAfter::Kept, "UTF-16"},
    };
    const bool root = geteuid() == 0;
    for (const SettingsCase& c : cases) {
        if ((c.who == Who::Root || c.who == Who::OtherUserOfRoot) && !root) continue;
        EXPECT_EQ(run(c), "") << c.what;
    }
}

// An instance destroyed after the user edited the file (and after another
// instance came and went): the lines the user added stay, and the keys get
// the controllers the instance used.
TEST(ControllerMap, RewriteIsMadeOnTheFileAsItIsAtDestruction) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    writeFile(ini, kUserFile);
    {
        ControllerMap first(ini);
        EXPECT_EQ(controllerOf(first, kM1Knb1), 74);
        { ControllerMap second(ini); }
        std::string edited = readAll(ini);
        edited.replace(edited.find("M1Knb1=74"), 9, "M1Knb1=75");
        writeFile(ini, edited + "added=by hand\n");
    }
    const std::string after = readAll(ini);
    EXPECT_NE(after.find("added=by hand\n"), std::string::npos);
    EXPECT_NE(after.find("M1Knb1=74"), std::string::npos) << "the instance writes the controllers it used";
    EXPECT_EQ(checkRewritten(after), "");
}

// The numbers of the Windows profile functions reach the map: a hexadecimal
// 0x4a is controller 74 (the mod wheel does not then drive a knob through a
// misread 0), a number beyond 32 bits wraps to a negative, which no message
// ever matches, and sits first in the map.
TEST(ControllerMap, NumbersAreReadAsOnWindows) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini, "[midicc]\nM1Knb1=0x4a\nM5Knb1=-99999999999\nGlide=+5\nBendRange=12abc\nMono=  \"1\"\n");
    ControllerMap map(ini);
    EXPECT_EQ(controllerOf(map, 7), 74);
    EXPECT_EQ(controllerOf(map, 107), -1215752191);
    EXPECT_EQ(map.controller(0), -1215752191);
    EXPECT_EQ(map.parameter(0), 107);
    EXPECT_EQ(controllerOf(map, 266), 5);
    EXPECT_EQ(controllerOf(map, 265), 12);
    EXPECT_EQ(controllerOf(map, 267), 1);
    for (int j = 1; j < map.count(); ++j) ASSERT_LE(map.controller(j - 1), map.controller(j));
}

// ---- learning a parameter's controller from a control change ----

namespace {

// The parameters a control change of c drives, in order.
std::vector<int> drivenBy(const ControllerMap& map, int c) {
    std::vector<int> ps;
    const ControllerMap::Range r = map.pairsFor(c);
    for (int j = r.first; j < r.last; ++j) ps.push_back(map.parameter(j));
    return ps;
}

constexpr int kVolume = 268;  // MasterVol, controller 7 by default

bool sorted(const ControllerMap& map) {
    for (int j = 1; j < map.count(); ++j)
        if (map.controller(j - 1) > map.controller(j)) return false;
    return true;
}

}  // namespace

// The first control change that reaches a learning map completes the learn
// when its controller can be learned; the others pass and the learn waits on.
TEST(ControllerMapLearning, TakesOnlyLearnableControllers) {
    const struct {
        int controller;
        bool learned;
        const char* why;
        // clang-format off
    } cases[] = {
        {1, true, "lowest"},          {7, true, "volume's"},       {63, true, ""},
        {65, true, ""},               {74, true, ""},              {120, true, ""},
        {127, true, "highest"},       {0, false, "drives nothing"}, {64, false, "sustain pedal"},
        {123, false, "all notes off"}, {126, false, "all notes off (mono)"}, {128, false, "not a controller"},
        {200, false, "not a controller"}, {255, false, "not a controller"}, {-1, false, "no message"},
    };
    // clang-format on
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "controller " << k.controller << " " << k.why);
        ControllerMap map(platform::ProfileText(std::string("[midicc]\n")));
        EXPECT_EQ(ControllerMap::learnable(k.controller), k.learned);
        map.learn(kM1Knb1);
        EXPECT_EQ(map.learningParameter(), kM1Knb1);
        map.receive(k.controller);
        EXPECT_EQ(map.learningParameter(), k.learned ? -1 : kM1Knb1);
        EXPECT_EQ(map.controllerFor(kM1Knb1), k.learned ? k.controller : -1);
        EXPECT_EQ(controllerOf(map, kM1Knb1), k.learned ? k.controller : -1);
        if (k.controller == 7) {
            EXPECT_EQ(drivenBy(map, 7), (std::vector<int>{kVolume, kM1Knb1})) << "shared, the newer last";
        } else if (k.learned) {
            EXPECT_EQ(drivenBy(map, k.controller), std::vector<int>{kM1Knb1});
        }
        EXPECT_TRUE(sorted(map));
    }
}

// A learn replaces the parameter's controller and joins those who share the
// new one; it can be given up or replaced; a forget counts for the editor at
// once and for the pairs at the next control change; two maps never hear of
// each other's learns; the file written at the end holds what was learned.
TEST(ControllerMapLearning, ReplacesSharesForgetsAndIsWrittenBack) {
    constexpr int kM2Knb1 = 32;
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini, "[midicc]\nM1Knb1=20\nM2Knb1=74\n");
    {
        ControllerMap map(ini), other(ini);
        EXPECT_EQ(map.controllerFor(kM1Knb1), 20);
        map.learn(kM1Knb1);
        other.receive(74);  // another instance's message
        EXPECT_EQ(map.learningParameter(), kM1Knb1);
        EXPECT_EQ(other.controllerFor(kM1Knb1), 20);
        map.receive(74);
        EXPECT_EQ(map.controllerFor(kM1Knb1), 74);
        EXPECT_TRUE(drivenBy(map, 20).empty()) << "the old controller is replaced";
        EXPECT_EQ(drivenBy(map, 74), (std::vector<int>{kM2Knb1, kM1Knb1})) << "shared, the newer last";

        map.learn(kM1Knb1);
        map.cancelLearning();
        map.receive(30);
        EXPECT_EQ(map.controllerFor(kM1Knb1), 74) << "a learn given up takes nothing";
        map.learn(kM1Knb1);
        map.learn(kVolume);  // replaces the waiting learn
        map.receive(30);
        EXPECT_EQ(map.controllerFor(kM1Knb1), 74);
        EXPECT_EQ(map.controllerFor(kVolume), 30);
        EXPECT_TRUE(drivenBy(map, 7).empty());

        map.forget(kM2Knb1);
        EXPECT_EQ(map.controllerFor(kM2Knb1), -1);
        map.receive(74);
        EXPECT_EQ(drivenBy(map, 74), (std::vector<int>{kM1Knb1}));
        map.forget(kM1Knb1);  // never followed by a message: applied at the end
        map.learn(kM2Knb1);   // left waiting
        EXPECT_TRUE(sorted(map));
    }
    platform::ProfileFile after(ini);
    EXPECT_EQ(after.getInt("midicc", "M1Knb1", -7), -1);
    EXPECT_EQ(after.getInt("midicc", "M2Knb1", -7), -1);
    EXPECT_EQ(after.getInt("midicc", "MasterVol", -7), 30);
    EXPECT_EQ(after.getInt("midicc", "MasterPan", -7), 10);
}
