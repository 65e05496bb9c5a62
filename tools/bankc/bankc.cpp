// Build tool: compiles the readable patch sources into the factory bank, a
// bank file with an opaque chunk in the instrument's state format.
//   tessarine-bankc OUT.fxb PATCH_DIR
// Programs that no source defines are copies of empty.patch named "Empty".
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PatchSource.h"
#include "engine/Parameters.h"

namespace {

// Appends v with the most significant byte first whatever the machine's byte order, as the bank
// header needs: 656644 (0x000A0504) becomes 00 0A 05 04.
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    b.push_back((unsigned char)(v >> 24));
    b.push_back((unsigned char)(v >> 16));
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessarine-bankc OUT.fxb PATCH_DIR\n");
        return 2;
    }
    std::string dir = argv[2];
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first because n.size() - 6 would wrap around for a shorter
            // name; it also skips a file called just ".patch".
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".patch") == 0) files.push_back(n);
        }
        closedir(d);
    } else {
        std::fprintf(stderr, "tessarine-bankc: cannot read folder %s\n", dir.c_str());
        return 1;
    }
    // readdir gives no fixed order. Sorting makes the first error reported, and the order of the
    // two names in a duplicate error, the same on every machine.
    std::sort(files.begin(), files.end());

    std::string error;
    PatchProgram empty;
    if (!parsePatchFile(dir + "/empty.patch", empty, error)) {
        std::fprintf(stderr, "tessarine-bankc: %s\n", error.c_str());
        return 1;
    }
    std::vector<PatchProgram> programs(128, empty);
    // The source file that claimed each program number; an empty string marks a number still free.
    std::vector<std::string> definedBy(128);
    for (auto& p : programs) p.name = "Empty";
    for (const std::string& f : files) {
        // Already parsed as the filler, so it must not claim a number of its own.
        if (f == "empty.patch") continue;
        PatchProgram p;
        if (!parsePatchFile(dir + "/" + f, p, error)) {
            std::fprintf(stderr, "tessarine-bankc: %s\n", error.c_str());
            return 1;
        }
        // Must come before the lookups below, where a negative number cast to size_t would index
        // far outside the vectors.
        if (p.number < 0) {
            std::fprintf(stderr, "tessarine-bankc: %s: no program number\n", f.c_str());
            return 1;
        }
        if (!definedBy[(size_t)p.number].empty()) {
            std::fprintf(stderr, "tessarine-bankc: program %d defined by both %s and %s\n", p.number,
                         definedBy[(size_t)p.number].c_str(), f.c_str());
            return 1;
        }
        definedBy[(size_t)p.number] = f;
        programs[(size_t)p.number] = p;
    }

    const ParamDef* defs = parameterDefinitions();
    std::vector<unsigned char> chunk(656644, 0);
    size_t pos = 0;
    // Copies text with its terminating zero, which separates it from the next entry, and moves pos
    // past it. An entry that would not fit leaves chunk and pos unchanged and gives false.
    auto entry = [&](const char* text) {
        size_t n = std::strlen(text) + 1;
        if (pos + n > chunk.size()) return false;
        std::memcpy(&chunk[pos], text, n);
        pos += n;
        return true;
    };
    const unsigned char magic[4] = {0x31, 0x73, 0x68, 0x34};
    std::memcpy(&chunk[0], magic, 4);
    pos = 4;
    char text[128];
    for (int p = 0; p < 128; ++p) {
        std::snprintf(text, sizeof text, "%02x_Name_=%s", p, programs[(size_t)p].name.c_str());
        entry(text);
        for (int i = 0; i < kNumParams; ++i) {
            // The value's raw 32 bits are written as hex, so nothing is lost to decimal rounding:
            // a float 0.5 gives 3f000000. Program 10 has the prefix 0a.
            std::uint32_t bits;
            std::memcpy(&bits, &programs[(size_t)p].values[i], 4);
            std::snprintf(text, sizeof text, "%02x%s=%08x", p, defs[i].name, (unsigned)bits);
            entry(text);
        }
    }

    std::vector<unsigned char> file;
    file.insert(file.end(), {'C', 'c', 'n', 'K'});
    // Counts what follows this field: five 4-byte fields, 128 reserved bytes and the 4-byte chunk
    // length make 152, then the chunk.
    put32(file, (std::uint32_t)(chunk.size() + 152));
    file.insert(file.end(), {'F', 'B', 'C', 'h'});
    put32(file, 1);
    file.insert(file.end(), {'4', 'h', 's', '1'});
    put32(file, 1);
    put32(file, 128);
    file.insert(file.end(), 128, 0);
    put32(file, (std::uint32_t)chunk.size());
    file.insert(file.end(), chunk.begin(), chunk.end());

    // Opened only now, so a bad source leaves an existing bank untouched.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write((const char*)file.data(), (std::streamsize)file.size());
    if (!out) {
        std::fprintf(stderr, "tessarine-bankc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
