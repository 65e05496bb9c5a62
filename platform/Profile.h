// Settings files in the Windows profile (INI) text format: sections in
// brackets, key=value lines. Keys and sections compare without regard to
// case; lines that are not ours are kept as they are.
//
// ProfileText is the format itself, in memory: it reads text the way the
// Windows profile functions read a file and changes only the bytes of the
// keys that are set. ProfileFile is a settings file on disk: on Windows the
// system's profile functions do the work, elsewhere ProfileText does, with
// the file read and written safely (see Profile_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Settings files larger than this are not read (nor written): 40 times a
// complete settings file, and read in a few milliseconds whatever it holds.
constexpr std::size_t kMaxProfileBytes = 256u << 10;

// A key's value text read as GetPrivateProfileInt reads it: the value goes
// through a 30-character buffer (29 characters and the terminator; a value in
// matching single or double quotes loses them, with the buffer's own quirk
// for a quoted value of exactly 29 characters), an empty value gives
// defaultValue; then characters up to the space are skipped, an optional sign,
// an optional prefix "0x", "0o" or "0b" (lower case only) selects base 16, 8
// or 2, and digits are summed modulo 2^32 up to the first character that is
// no digit of the base. The 32-bit result is taken as signed.
int profileInt(std::string_view value, int defaultValue);

class ProfileText {
public:
    ProfileText() = default;
    // Text as a file holds it; a UTF-8 byte-order mark at the start is skipped
    // and kept. Lines end at any run of CR and LF characters.
    explicit ProfileText(std::string_view bytes) : ProfileText(std::string(bytes)) {}
    explicit ProfileText(std::string&& bytes);

    // The value text of key in the first section of that name (spaces, tabs,
    // vertical tabs, form feeds and ^Z around it removed, cut at a NUL); false
    // when the section has no such key, or its first such key has no "=".
    bool find(const char* section, const char* key, std::string_view& value) const;
    bool has(const char* section, const char* key) const;
    int getInt(const char* section, const char* key, int defaultValue) const;

    // Gives the key the value: its first line in the first section of that
    // name is changed where it stands (only the value's own characters; a
    // line that already holds the value is left alone), a new key goes after
    // the section's last line, a new section to the end of the text.
    void setString(const char* section, const char* key, const std::string& value);

    // The bytes of the text with every change made.
    std::string text() const;
    // The bytes it was made from.
    const std::string& source() const { return source_; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Key {
        std::uint32_t keyBegin, keyEnd;      // the name, trimmed and cut at a NUL
        std::uint32_t hash;                  // of the name, in any case
        std::uint32_t valueBegin, valueEnd;  // the value, trimmed and cut at a NUL; kNone without "="
        std::uint32_t rawEnd;                // end of the trimmed line (a new value replaces up to there)
        std::uint32_t change;                // its entry in changes_ once set, else kNone
    };
    // The first section of a name, as read from the source, with the keys
    // set in it that the source does not have.
    struct Section {
        std::string name;  // as first asked for
        bool found = false;
        std::uint32_t insertAt = 0;        // end of the text of its last line
        std::vector<Key> keys;             // the first line of each name only, in their order
        std::vector<std::uint32_t> table;  // open addressing: index into keys + 1, 0 = empty
        std::vector<std::uint32_t> added;  // open addressing: entry in changes_ + 1 of a key the source lacks
        std::uint32_t addedCount = 0;
        std::vector<std::uint32_t> appended;  // entries in changes_ of a section added at the end
    };
    // Value: a key's value; Line: a key line without "="; NewLine: a line
    // added after begin; Appended: a line of a section added at the end.
    enum class Kind : std::uint8_t { Value, Line, NewLine, Appended };
    struct Change {
        std::uint32_t begin, end;  // the replaced bytes of source_ (begin == end: inserted there)
        Kind kind;
        bool keep;  // the source's bytes stay: they hold the value already
        std::uint32_t keyLength;
        std::uint32_t hash = 0;  // of the key, for a key the source lacks
        std::string line;        // key=value
        Change(std::uint32_t b, std::uint32_t e, Kind k, std::string_view key, std::string_view value)
            : begin(b), end(e), kind(k), keep(false), keyLength((std::uint32_t)key.size()) {
            line.reserve(key.size() + 1 + value.size());
            ((line += key) += '=') += value;
        }
        std::string_view key() const { return std::string_view(line).substr(0, keyLength); }
        std::string_view value() const { return std::string_view(line).substr(keyLength + 1); }
        void setValue(std::string_view value) {
            line.resize(keyLength + 1);
            line += value;
        }
    };

    Section& section(const char* name) const;
    std::string_view bytes(std::uint32_t begin, std::uint32_t end) const;
    void addKey(Section& s, const Key& k) const;
    Key* lookUp(Section& s, std::string_view key, std::uint32_t hash) const;
    std::uint32_t addedChange(const Section& s, std::string_view key, std::uint32_t hash) const;
    void addChange(Section& s, std::uint32_t change);
    std::string_view eol() const;

    std::string source_;
    std::size_t start_ = 0;  // 3 after a byte-order mark
    // Built when first asked for, also by the const reads (which are
    // therefore for one thread at a time, like the rest).
    mutable std::vector<std::unique_ptr<Section>> sections_;
    mutable std::size_t lastSection_ = 0;  // the section last asked for
    std::vector<Change> changes_;
    std::vector<std::uint32_t> appendOrder_;  // sections_ added at the end, in order
};

class ProfileFile {
public:
    // Reads path. A missing file gives an empty profile (written by save).
    // Anything else that cannot be read as a settings file (no regular file,
    // unreadable, too large, in another encoding) gives an empty profile as
    // well, but leaves usable() false and problem() saying why; save then
    // leaves the file as it is.
    explicit ProfileFile(std::string path);

    int getInt(const char* section, const char* key, int defaultValue) const;
    bool has(const char* section, const char* key) const;
    void setString(const char* section, const char* key, const std::string& value);
    // Writes the changes into the file. False when the file is left as it
    // is; problem() then says why, unless there was no file and none could
    // be made (a folder the user cannot write).
    bool save();

    bool usable() const { return usable_; }
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool usable_ = true;
    std::string problem_;
#if defined(_WIN32)
    // The writes in the order they were made: (section, key, value).
    struct Write {
        std::string section, key, value;
    };
    std::vector<Write> writes_;
#else
    bool exists_ = false;
    std::string target_;  // the file itself, through symbolic links
    std::uint32_t mode_ = 0, owner_ = 0, group_ = 0;
    std::uint64_t links_ = 0;
    ProfileText text_;
#endif
};

}  // namespace platform
