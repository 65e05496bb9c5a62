// Settings files in the Windows profile (INI) text format: sections in
// brackets, key=value lines. Keys and sections compare without regard to
// case; lines that are not ours are kept as they are.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

class ProfileFile {
public:
    // Reads path; a missing or unreadable file gives an empty profile.
    explicit ProfileFile(std::string path);

    // The value of key in section read as the profile functions read
    // integers: optional white space, an optional minus sign and decimal
    // digits; no digits read 0. defaultValue when the key is missing.
    int getInt(const char* section, const char* key, int defaultValue) const;
    bool has(const char* section, const char* key) const;
    // Updates the key where it stands or appends it to its section (the
    // section is created at the end when missing).
    void setString(const char* section, const char* key, const std::string& value);
    // Writes a temporary file in the same folder and renames it over the old
    // one, so a reader never sees a torn or empty file. False on failure.
    bool save() const;

    const std::string& path() const { return path_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    int findKey(const char* section, const char* key) const;
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace platform
