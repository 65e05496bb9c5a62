// The state chunk: a four-byte magic, then NUL-terminated "key=value"
// entries whose values are the parameters' float bit patterns as eight
// hexadecimal digits. Program form: "_Name_=..." and 270 entries; bank form:
// the same for all 128 programs with a two-digit hexadecimal program number
// in front of every key.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shell/SynthCore.h"

using namespace vst;

namespace {

constexpr unsigned char kMagic[4] = {0x31, 0x73, 0x68, 0x34};     // "1sh4"
constexpr unsigned char kOldMagic[4] = {0x68, 0x6A, 0x76, 0x31};  // "hjv1"
constexpr int kMaxEntry = 287;  // longer entries keep their first 287 characters

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float floatOf(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// scanf "%08x": optional white space, optional 0x, hexadecimal digits, at
// most 8 characters in all. False when there is no digit (the entry is
// skipped).
bool readHex(const char* s, std::uint32_t& out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    int width = 8;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigit(s[2]) >= 0) {
        s += 2;
        width -= 2;
    }
    std::uint32_t v = 0;
    int digits = 0;
    for (; digits < width && hexDigit(s[digits]) >= 0; ++digits) v = (v << 4) | (std::uint32_t)hexDigit(s[digits]);
    if (digits == 0) return false;
    out = v;
    return true;
}

// scanf "%02x" on the first two characters of a bank key; 0 without a digit.
int readProgramNumber(const char* key) {
    const char* s = key;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    int v = 0, digits = 0;
    // The name part always starts at the key's third character, whatever
    // the number looked like.
    for (; digits < 2 && hexDigit(s[digits]) >= 0; ++digits) v = v * 16 + hexDigit(s[digits]);
    return v;
}

class Writer {
public:
    Writer(char* buffer, int size) : buf_(buffer), size_(size) {}
    void raw(const void* p, int n) {
        if (pos_ + n > size_) n = size_ - pos_;
        if (n > 0) std::memcpy(buf_ + pos_, p, (size_t)n);
        pos_ += n > 0 ? n : 0;
    }
    void entry(const char* text) { raw(text, (int)std::strlen(text) + 1); }

private:
    char* buf_;
    int size_;
    int pos_ = 0;
};

}  // namespace

Int32 SynthCore::getChunk(void** data, bool isPreset) {
    char* buf = chunk_.get();
    const int size = isPreset ? kProgramChunkSize : kBankChunkSize;
    std::memset(buf, 0, (size_t)kBankChunkSize);
    Writer w(buf, size);
    w.raw(kMagic, 4);
    char entry[kMaxEntry + 64];
    char name[28];
    if (isPreset) {
        const Program& p = *programs_[currentProgram_.load()];
        p.name.get(name, sizeof name);
        std::snprintf(entry, sizeof entry, "_Name_=%s", name);
        w.entry(entry);
        for (int i = 0; i < kNumParams; ++i) {
            std::snprintf(entry, sizeof entry, "%s=%08x", (*registry_)[i].name, (unsigned)bitsOf(p.values[i].load()));
            w.entry(entry);
        }
    } else {
        for (int prg = 0; prg < kNumPrograms; ++prg) {
            const Program& p = *programs_[prg];
            p.name.get(name, sizeof name);
            std::snprintf(entry, sizeof entry, "%02x_Name_=%s", prg, name);
            w.entry(entry);
            for (int i = 0; i < kNumParams; ++i) {
                std::snprintf(entry, sizeof entry, "%02x%s=%08x", prg, (*registry_)[i].name,
                              (unsigned)bitsOf(p.values[i].load()));
                w.entry(entry);
            }
        }
    }
    *data = buf;
    return size;
}

Int32 SynthCore::setChunk(void* data, Int32 byteSize, bool isPreset) {
    const char* bytes = static_cast<const char*>(data);
    if (!bytes || byteSize < 4) return 1;
    if (std::memcmp(bytes, kMagic, 4) != 0 && std::memcmp(bytes, kOldMagic, 4) != 0) return 1;

    char entry[kMaxEntry + 1];
    int pos = 4;
    Program& current = *programs_[currentProgram_.load()];
    while (pos < byteSize) {
        // One NUL-terminated entry, never reading beyond byteSize; an entry
        // longer than kMaxEntry characters keeps its first kMaxEntry.
        int len = 0;
        int start = pos;
        while (pos < byteSize && bytes[pos] != 0) {
            if (len < kMaxEntry) entry[len++] = bytes[pos];
            ++pos;
        }
        entry[len] = 0;
        ++pos;  // the terminator (or the end of the data)
        if (pos - 1 == start) break;  // an empty entry ends the list
        char* eq = std::strchr(entry, '=');
        if (!eq) continue;
        *eq = 0;
        const char* key = entry;
        const char* value = eq + 1;
        std::uint32_t bits;
        if (isPreset) {
            if (std::strcmp(key, "_Name_") == 0) {
                current.name.set(value);
                continue;
            }
            int i = registry_->findParameter(key);
            if (i < 0 || i >= kNumParams || !readHex(value, bits)) continue;
            float f = floatOf(bits);
            current.values[i].store(f);
            setParameter(i, f);
        } else {
            if (std::strlen(key) < 2) continue;
            int prg = readProgramNumber(key);
            if (prg > 127) continue;
            const char* namePart = key + 2;
            Program& p = *programs_[prg];
            if (std::strcmp(namePart, "_Name_") == 0) {
                p.name.set(value);
                continue;
            }
            int i = registry_->findParameter(namePart);
            if (i < 0 || i >= kNumParams || !readHex(value, bits)) continue;
            p.values[i].store(floatOf(bits));
        }
    }
    applyCurrentProgram();
    return 1;
}
