// The command-line host under bad input: a missing or foreign library, a
// malformed MIDI or chunk file, an unknown program name, nothing to play and
// a render beyond the length limit each get one line on stderr and a
// non-zero exit, never a crash. Also: chunk files load in the form their
// header shows, a chunk the plug-in ignores is reported, and long renders
// show their progress on a terminal only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TESSARINE_BINARY_DIR) + "/tools/host/tessarine-host";

struct ToolRun {
    int exitCode = -1;  // -1 when the tool did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << kTool << " is not built";
        char t[] = "/tmp/tessarine-hosttool-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Runs the tool with stdout and stderr into files; a run that does not
    // end within two minutes is stopped.
    ToolRun run(const std::vector<std::string>& args) {
        std::string cmd = "timeout 120 '" + kTool + "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
        cmd += " >'" + out + "' 2>'" + err + "' </dev/null";
        int status = std::system(cmd.c_str());
        ToolRun r;
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out = readAll(out);
        r.err = readAll(err);
        return r;
    }
    // Runs the tool with stderr on a terminal of its own (a pseudo-terminal)
    // and returns what it wrote there; stdin and stdout are /dev/null.
    std::string runOnTerminal(const std::vector<std::string>& args, int& exitCode) {
        exitCode = -1;
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return {};
        }
        const std::string terminal = ptsname(master);
        std::vector<std::string> words = {kTool};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            int null = open("/dev/null", O_RDWR);
            if (slave < 0 || null < 0) _exit(126);
            dup2(null, 0);
            dup2(null, 1);
            dup2(slave, 2);
            close(master);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::string text;
        char buffer[4096];
        for (;;) {  // until the tool ends and the terminal reads as closed
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, (std::size_t)n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        return text;
    }
    // A non-zero exit with exactly one line of explanation, and no crash.
    static void expectOneLineError(const ToolRun& r, const std::string& what) {
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_GT(r.exitCode, 0) << what;
        EXPECT_LT(r.exitCode, 126) << what << ": the shell could not run the tool";
        ASSERT_FALSE(r.err.empty()) << what;
        EXPECT_EQ(r.err.back(), '\n') << what;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("crashed"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << ": " << r.err;
    }
    std::string dir_;
};

const std::string kPlugin = TESSARINE_PLUGIN_PATH;

std::string bigEndian(std::uint32_t v) {
    // Most significant byte first: 200 becomes 00 00 00 C8.
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// An fxBank header for a chunk of chunkSize bytes, claiming plug-in id.
std::string bankHeader(const char* id, std::uint32_t chunkSize, std::uint32_t byteSize) {
    // Seven 4-byte fields, 128 zero bytes and the chunk size make 160 bytes, so the chunk starts
    // at offset 160. id must point to at least four characters.
    std::string h = "CcnK" + bigEndian(byteSize) + "FBCh" + bigEndian(1) + std::string(id, 4) + bigEndian(1) +
                    bigEndian(128) + std::string(128, '\0') + bigEndian(chunkSize);
    return h;
}

}  // namespace

TEST_F(HostTool, MissingOrForeignLibraryGetsOneLine) {
    expectOneLineError(run({"info", dir_ + "/no-such-plugin.so"}), "missing library");
    expectOneLineError(run({"info", file("text.so", "this is no library\n")}), "text file as library");
    expectOneLineError(run({"info", dir_}), "a folder as library");
    // Libraries that this machine lacks at these paths are passed over without failing.
    for (const char* lib : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (access(lib, R_OK) == 0) expectOneLineError(run({"info", lib}), std::string("foreign library ") + lib);
}

TEST_F(HostTool, MalformedMidiFileGetsOneLine) {
    const std::string out = dir_ + "/out.wav";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no header", "RIFF....WAVEfmt "},
        {"truncated header", std::string("MThd\0\0\0\6\0\1", 10)},
        {"track beyond the end", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\x7F\xFF\xFF\xFF\0\x90\x3C", 26)},
        {"header length huge", std::string("MThd\xFF\xFF\xFF\xF0\0\0\0\1\1\xE0", 14)},
        {"running status without status", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\4\0\x3C\x40\0", 26)},
    };
    for (const auto& [what, bytes] : cases) {
        const std::string midi = file("bad.mid", bytes);
        expectOneLineError(run({"render", kPlugin, out, "--midi", midi, "--quiet"}), std::string("MIDI file: ") + what);
    }
    expectOneLineError(run({"render", kPlugin, out, "--midi", dir_ + "/missing.mid"}), "missing MIDI file");
}

TEST_F(HostTool, MalformedChunkFileGetsOneLine) {
    const std::string out = dir_ + "/out.wav";
    // Cutting at 60 ends the file inside the 128 zero bytes. The "XXXX" bank has consistent sizes
    // (8 chunk bytes, 168 - 8 = 160 in the header), which leaves the id as the reason to refuse
    // it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated bank header", bankHeader("4hs1", 100, 200).substr(0, 60)},
        {"chunk beyond the end", bankHeader("4hs1", 100000, 200) + "1sh4"},
        {"another plug-in's bank", bankHeader("XXXX", 8, 160) + std::string("1sh4\0\0\0\0", 8)},
        {"parameter bank instead of a chunk", "CcnK" + bigEndian(200) + "FxBk" + std::string(200, '\0')},
        {"empty file", ""},
    };
    for (const auto& [what, bytes] : cases) {
        const std::string chunk = file("bad.fxb", bytes);
        expectOneLineError(run({"render", kPlugin, out, "--chunk", chunk, "--note", "60", "--tail", "0", "--quiet"}),
                           std::string("chunk file: ") + what);
    }
}

TEST_F(HostTool, UnknownProgramNameGetsOneLine) {
    expectOneLineError(run({"render", kPlugin, dir_ + "/out.wav", "--program", "No Such Sound", "--note", "60"}),
                       "render with an unknown program");
    expectOneLineError(run({"chunk", kPlugin, dir_ + "/out.bin", "--program", "No Such Sound"}),
                       "chunk with an unknown program");
    // Counted from 0, a bank of 128 programs ends at 127, so 128 is the first number outside it.
    expectOneLineError(run({"render", kPlugin, dir_ + "/out.wav", "--program", "128", "--note", "60"}),
                       "program number past the bank");
}

// A type 0 file of 37 bytes: a note on, then its note off one delta time of
// 0x0FFFFFFF ticks later (78 hours at 120 BPM).
const std::string kRunawayMidi = std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + std::string("MTrk\0\0\0\x0F", 8) +
                                 std::string(
                                     "\0\x90\x3C\x64"
                                     "\xFF\xFF\xFF\x7F\x80\x3C\x40"
                                     "\0\xFF\x2F\0",
                                     15);

TEST_F(HostTool, RendersBeyondTheLengthLimitAreRefusedBeforeTheyStart) {
    ASSERT_EQ(kRunawayMidi.size(), 37u);
    const std::string out = dir_ + "/out.wav";
    ToolRun r = run({"render", kPlugin, out, "--midi", file("runaway.mid", kRunawayMidi)});
    expectOneLineError(r, "a 78-hour MIDI file");
    EXPECT_NE(r.err.find("--max-length"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing is written";

    // The limit is the option's, on the events' length: an 11 s note (and a
    // tail after it that does not count).
    const std::vector<std::string> render = {"render", kPlugin, out,      "--note", "60:100:11",
                                             "--tail", "2",     "--rate", "8000",   "--quiet"};
    auto withLimit = [&](const char* seconds) {
        std::vector<std::string> a = render;
        a.insert(a.end(), {"--max-length", seconds});
        return run(a);
    };
    expectOneLineError(withLimit("10"), "an 11 s note against a limit of 10 s");
    EXPECT_EQ(withLimit("11").exitCode, 0);
    expectOneLineError(withLimit("0"), "a limit of 0 s");
}

TEST_F(HostTool, RenderWithNothingToPlayGetsOneLine) {
    expectOneLineError(run({"render", kPlugin, dir_ + "/out.wav"}), "render without --midi or --note");
    expectOneLineError(run({"render", kPlugin, dir_ + "/out.wav", "--program", "3", "--tail", "5"}),
                       "render of a tail only");
}

// A program chunk saved by "chunk --preset" plays as that program wherever
// it is loaded; a bank chunk stays a bank whatever --chunk-preset says.
TEST_F(HostTool, ChunkFilesLoadInTheFormTheirHeaderShows) {
    const std::string program = dir_ + "/program5.bin", bank = dir_ + "/bank.bin";
    ASSERT_EQ(run({"chunk", kPlugin, program, "--preset", "--program", "5"}).exitCode, 0);
    ASSERT_EQ(run({"chunk", kPlugin, bank}).exitCode, 0);
    const std::vector<std::string> note = {"--note", "C4:100:0.5", "--tail", "0.5", "--block", "256"};
    auto render = [&](const std::string& wav, std::vector<std::string> options) {
        std::vector<std::string> a = {"render", kPlugin, dir_ + "/" + wav};
        a.insert(a.end(), note.begin(), note.end());
        a.insert(a.end(), options.begin(), options.end());
        ToolRun r = run(a);
        EXPECT_EQ(r.exitCode, 0) << wav << ": " << r.err;
        return r;
    };
    render("direct.wav", {"--program", "5"});
    ToolRun loaded = render("loaded.wav", {"--chunk", program, "--verbose"});
    EXPECT_NE(loaded.out.find("as a program chunk (as its first entry shows)"), std::string::npos) << loaded.out;
    EXPECT_EQ(loaded.err, "");
    render("into7.wav", {"--chunk", program, "--program", "7"});
    render("program0.wav", {"--program", "0"});
    const std::string direct = readAll(dir_ + "/direct.wav");
    ASSERT_GT(direct.size(), 44u);
    EXPECT_TRUE(readAll(dir_ + "/loaded.wav") == direct) << "program 5's chunk plays as program 5";
    EXPECT_TRUE(readAll(dir_ + "/into7.wav") == direct) << "also loaded into program 7";
    EXPECT_FALSE(readAll(dir_ + "/program0.wav") == direct) << "program 0 sounds different (the test's premise)";

    ToolRun forced = render("bank.wav", {"--chunk", bank, "--chunk-preset", "--verbose"});
    EXPECT_NE(forced.out.find("as a bank chunk"), std::string::npos) << forced.out;
    EXPECT_NE(forced.err.find("warning: "), std::string::npos) << "the contradicting option is reported";
    EXPECT_EQ(forced.err.find('\n'), forced.err.size() - 1) << forced.err;
}

TEST_F(HostTool, ChunksThePluginIgnoresAreReported) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"another magic", std::string("XXXX_Name_=Lost\0M1Type=3c23d70a\0", 31)},
        {"no known entry", std::string("1sh4NoSuchKey=3f800000\0", 23)},
    };
    for (const auto& [what, bytes] : cases) {
        ToolRun r = run({"render", kPlugin, dir_ + "/out.wav", "--chunk", file("ignored.bin", bytes), "--note", "60",
                         "--tail", "0", "--quiet"});
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
        EXPECT_NE(r.err.find("warning: the plug-in ignored the chunk"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
    }
    // The factory bank, loaded over itself, changes nothing and is no warning.
    const std::string bank = dir_ + "/bank.bin";
    ASSERT_EQ(run({"chunk", kPlugin, bank}).exitCode, 0);
    EXPECT_EQ(
        run({"render", kPlugin, dir_ + "/out.wav", "--chunk", bank, "--note", "60", "--tail", "0", "--quiet"}).err, "");
}

// 61 s of audio count as a long render: progress with the share done and
// the speed on a terminal, nothing on stderr otherwise.
TEST_F(HostTool, LongRendersShowProgressOnATerminalOnly) {
    const std::vector<std::string> render = {"render",  kPlugin, dir_ + "/long.wav", "--note", "60:100:1",
                                             "--tail",  "60",    "--rate",           "8000",   "--pcm16",
                                             "--block", "4096"};
    int exitCode = -1;
    const std::string terminal = runOnTerminal(render, exitCode);
    EXPECT_EQ(exitCode, 0) << terminal;
    EXPECT_NE(terminal.find("rendering 100% of 61.0 s"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("x real time"), std::string::npos) << terminal;

    ToolRun piped = run(render);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "") << "no progress when stderr is no terminal";
    std::vector<std::string> shortRender = render;
    shortRender[6] = "50";  // 51 s: not long
    EXPECT_EQ(runOnTerminal(shortRender, exitCode).find("rendering"), std::string::npos);
    std::vector<std::string> quiet = render;
    quiet.push_back("--quiet");
    EXPECT_EQ(runOnTerminal(quiet, exitCode).find("rendering"), std::string::npos);
}
