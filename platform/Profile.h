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
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Settings files larger than this are not read (nor written).
constexpr std::size_t kMaxProfileBytes = 1u << 20;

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
    explicit ProfileText(std::string_view bytes);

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

private:
    struct Key {
        std::uint32_t keyBegin, keyEnd;      // the name, trimmed and cut at a NUL
        std::uint32_t valueBegin, valueEnd;  // the value, trimmed and cut at a NUL; valueBegin = kNone without "="
        std::uint32_t rawEnd;                // end of the trimmed line (the value's bytes up to there are replaced)
    };
    // One section, the first of its name, as read from the source.
    struct Section {
        std::string name;  // lower case
        bool found = false;
        std::uint32_t insertAt = 0;  // end of the text of its last line
        std::vector<Key> keys;       // first occurrence of each name only
        std::vector<std::uint32_t> table;  // open addressing: index into keys + 1, 0 = empty
    };
    enum class Kind : std::uint8_t { Value, Line, NewLine };
    struct Change {
        std::uint32_t begin, end;  // replaced bytes of source_ (begin == end: inserted there)
        Kind kind;                 // a key's value, a key line without "=", a line added after begin
        std::string text;
    };
    // A key set by setString, with the value it has now.
    struct Assigned {
        std::string value;
        std::size_t block;  // appended_ index, or kNone when the key is in source_
        std::size_t index;  // its entry in changes_, or its line in the appended section
    };
    struct Appended {
        std::string section;  // as given
        std::vector<std::string> lines;
    };

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const Section& sectionIndex(const char* section) const;
    const Key* lookUp(const Section& s, std::string_view key) const;
    static std::string assignedName(const char* section, const char* key);
    std::string_view eol() const;

    std::string source_;
    std::size_t start_ = 0;  // 3 after a byte-order mark
    mutable std::vector<Section> sections_;
    std::vector<Change> changes_;
    std::unordered_map<std::string, Assigned> assigned_;  // by assignedName
    std::vector<Appended> appended_;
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
    std::string target_;    // the file itself, through symbolic links
    std::string original_;  // the bytes read
    std::uint32_t mode_ = 0, owner_ = 0, group_ = 0;
    std::uint64_t links_ = 0;
    ProfileText text_;
#endif
};

}  // namespace platform
