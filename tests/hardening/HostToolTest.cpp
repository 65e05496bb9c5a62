// The command-line host under bad input: a missing or foreign library, a
// malformed MIDI or chunk file and an unknown program name each get one line
// on stderr and a non-zero exit, never a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TESSARINE_BINARY_DIR) + "/tools/host/tessarine-host";

// Holds one run as the shell reported it. At most one of exitCode and signal leaves its default,
// since a process either exits or is killed.
struct ToolRun {
    int exitCode = -1;      // -1 when the tool did not exit normally
    int signal = 0;
    std::string err;
};

// Gives each test a temporary folder of its own. A test writes its bad input there with file(),
// passes the path to run(), and hands the result to expectOneLineError().
class HostTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves dir_ empty and the test body unrun, but TearDown() still runs.
        if (access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << kTool << " is not built";
        // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to
        // a literal.
        char t[] = "/tmp/tessarine-hosttool-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
    }
    void TearDown() override {
        // An empty dir_ means SetUp() stopped before it had a folder, so there is nothing to
        // delete.
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the tool opens the file. A second call with the same name replaces the contents.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    ToolRun run(const std::vector<std::string>& args) {
        std::string cmd = "'" + kTool + "'";
        // Single quotes keep spaces, as in "No Such Sound", within one argument. An argument must
        // not contain a single quote itself.
        for (const std::string& a : args) cmd += " '" + a + "'";
        const std::string err = dir_ + "/stderr";
        // Only stderr is kept, and each run overwrites the last one's. With stdin at /dev/null the
        // tool can't wait for input.
        cmd += " >/dev/null 2>'" + err + "' </dev/null";
        int status = std::system(cmd.c_str());
        ToolRun r;
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        std::ifstream in(err, std::ios::binary);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }
    // A non-zero exit with exactly one line of explanation, and no crash.
    static void expectOneLineError(const ToolRun& r, const std::string& what) {
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_GT(r.exitCode, 0) << what;
        // A shell returns 126 or 127 when it can't start a command, and 128 plus the signal number
        // when the command was killed, for example 139 for signal 11. So this also catches a crash
        // that the shell turned into an exit code.
        EXPECT_LT(r.exitCode, 126) << what << ": the shell could not run the tool";
        // Fatal because back() below needs a non-empty string. It leaves only this helper, so the
        // caller's remaining cases still run.
        ASSERT_FALSE(r.err.empty()) << what;
        EXPECT_EQ(r.err.back(), '\n') << what;
        // The first newline must also be the last character: "a\nb\n" has it at 1, not 3, and
        // fails.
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
    // Contents with zero bytes need an explicit length, or the string would end at the first zero.
    // In "track beyond the end" the track claims 0x7FFFFFFF bytes and 4 follow; the last of them
    // is the literal's own terminator.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no header", "RIFF....WAVEfmt "},
        {"truncated header", std::string("MThd\0\0\0\6\0\1", 10)},
        {"track beyond the end", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\x7F\xFF\xFF\xFF\0\x90\x3C", 26)},
        {"header length huge", std::string("MThd\xFF\xFF\xFF\xF0\0\0\0\1\1\xE0", 14)},
        {"running status without status",
         std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\4\0\x3C\x40\0", 26)},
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
