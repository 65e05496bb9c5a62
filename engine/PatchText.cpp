// The state chunk: a four-byte magic, then NUL-terminated "key=value"
// entries whose values are the parameters' float bit patterns as eight
// hexadecimal digits. Program form: "_Name_=..." and 270 entries; bank form:
// the same for all 128 programs with a two-digit hexadecimal program number
// in front of every key.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/Lane8.h"
#include "engine/SynthEngine.h"

namespace {

constexpr unsigned char kMagic[4] = {0x31, 0x73, 0x68, 0x34};     // "1sh4"
constexpr unsigned char kOldMagic[4] = {0x68, 0x6A, 0x76, 0x31};  // "hjv1"
constexpr int kMaxEntry = 287;                                    // longer entries keep their first 287 characters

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

// Value of each character as a hexadecimal digit, -1 for the others.
struct HexTable {
    signed char v[256];
    constexpr HexTable() : v() {
        for (int c = 0; c < 256; ++c)
            v[c] = (signed char)(c >= '0' && c <= '9'   ? c - '0'
                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1);
    }
};
constexpr HexTable kHex;

int hexDigit(char c) { return kHex.v[(unsigned char)c]; }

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
    for (int d; digits < width && (d = hexDigit(s[digits])) >= 0; ++digits) v = (v << 4) | (std::uint32_t)d;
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

// The length of the entry at s (the characters before the first NUL, or
// all n if there is none) and in equals the offset of its first '=' (-1
// when it has none). Sixteen characters per step where n allows, one at a
// time for the rest; nothing at or beyond s + n is read.
int scanEntry(const char* s, int n, int& equals) {
    equals = -1;
    int off = 0;
    for (; n - off >= 16; off += 16) {
        const Bytes16 v = Bytes16::loadu(s + off);
        const unsigned nul = v.where(0);
        unsigned eq = v.where('=');
        if (nul) eq &= (nul & (0u - nul)) - 1;  // only the '=' before the NUL
        if (equals < 0 && eq) equals = off + __builtin_ctz(eq);
        if (nul) return off + __builtin_ctz(nul);
    }
    for (; off < n && s[off] != 0; ++off)
        if (equals < 0 && s[off] == '=') equals = off;
    return off;
}

// Copies the len characters at s into out, sixteen at a time while the n
// readable bytes at s allow it (out has room for len rounded up to 16).
void copyEntry(char* out, const char* s, int len, int n) {
    int i = 0;
    for (; i < len && n - i >= 16; i += 16) Bytes16::loadu(s + i).storeu(out + i);
    for (; i < len; ++i) out[i] = s[i];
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

int SynthEngine::getChunk(void** data, bool isPreset) {
    char* buf = chunk_.get();
    const int size = isPreset ? kProgramChunkSize : kBankChunkSize;
    std::memset(buf, 0, (size_t)size);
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

int SynthEngine::setChunk(const void* data, int byteSize, bool isPreset) {
    const char* bytes = static_cast<const char*>(data);
    if (!bytes || byteSize < 4) return 1;
    if (std::memcmp(bytes, kMagic, 4) != 0 && std::memcmp(bytes, kOldMagic, 4) != 0) return 1;

    // Chunks list the parameters in registry order, so the entry after
    // parameter i is usually parameter i + 1: that entry's name is compared
    // first, and the name lookup runs only when it differs. The shortcut
    // gives the lookup's answer because no two registry names are equal
    // (ignoring case), which is checked once.
    static const bool namesDistinct = [this] {
        for (int i = 0; i < kNumEntries; ++i)
            if (registry_->findParameter((*registry_)[i].name) != i) return false;
        return true;
    }();
    int expected = 0;
    auto lookup = [&](const char* name) {
        int i = namesDistinct && expected < kNumEntries && namesEqual((*registry_)[expected].name, name)
                    ? expected
                    : registry_->findParameter(name);
        expected = i + 1;
        return i;
    };

    static_assert((kMaxEntry + 1) % 16 == 0, "copyEntry may fill the buffer up to a multiple of 16");
    char entry[kMaxEntry + 1];
    int pos = 4;
    Program& current = *programs_[currentProgram_.load()];
    while (pos < byteSize) {
        // One NUL-terminated entry, never reading beyond byteSize; an entry
        // longer than kMaxEntry characters keeps its first kMaxEntry.
        const char* start = bytes + pos;
        const int avail = byteSize - pos;
        int equals;
        const int full = scanEntry(start, avail, equals);
        pos += full + 1;       // the terminator (or the end of the data)
        if (full == 0) break;  // an empty entry ends the list
        const int len = full < kMaxEntry ? full : kMaxEntry;
        if (equals < 0 || equals >= len) continue;  // no '=' in the characters kept
        copyEntry(entry, start, len, avail);
        entry[len] = 0;
        char* eq = entry + equals;
        *eq = 0;
        const char* key = entry;
        const char* value = eq + 1;
        std::uint32_t bits;
        if (isPreset) {
            if (std::strcmp(key, "_Name_") == 0) {
                current.name.set(value);
                continue;
            }
            int i = lookup(key);
            if (i < 0 || i >= kNumParams || !readHex(value, bits)) continue;
            float f = floatOf(bits);
            current.values[i].store(f);
            setParameter(i, f);
        } else {
            if (eq - key < 2) continue;  // the key is shorter than its program number
            int prg = readProgramNumber(key);
            if (prg > 127) continue;
            const char* namePart = key + 2;
            Program& p = *programs_[prg];
            if (std::strcmp(namePart, "_Name_") == 0) {
                p.name.set(value);
                continue;
            }
            int i = lookup(namePart);
            if (i < 0 || i >= kNumParams || !readHex(value, bits)) continue;
            p.values[i].store(floatOf(bits));
        }
    }
    applyCurrentProgram();
    return 1;
}
