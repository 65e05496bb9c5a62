/*
 * Keeps a settings file as a list of text lines, so that comments, blank lines and unknown entries
 * survive a rewrite. Construction loads the lines, findKey walks them to locate a key, and has,
 * getInt and setString all start from its answer. setString changes the list in memory only;
 * nothing reaches the disk until save writes the whole list. Every line then ends in a plain
 * newline, whatever ending it was read with.
 */
#include "platform/Profile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Folds ASCII letters only, and both strings must end together: "Glide" matches "GLIDE" but not
// "Glide2".
bool equalNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// "[name]" -> name; empty when the line is no section header.
bool sectionName(const std::string& line, std::string& name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Text after the bracket is ignored and inner blanks go: "[ midicc ] x" gives "midicc".
    name = trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a = b=c" gives key "a" and value "b=c"; comments, headers and lines
// without '=' are refused.
bool keyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
    }
}

namespace {

// The same tests as sectionName and keyOf, on the line in place (no copies):
// a look-up runs over every line of the file.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool equalNoCase(const char* a, size_t n, const char* b) {
    size_t i = 0;
    for (; i < n && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == n && b[i] == 0;
}

// Trims [a, b) of line.
void trimRange(const std::string& line, size_t& a, size_t& b) {
    while (a < b && isBlank(line[a])) ++a;
    while (b > a && isBlank(line[b - 1])) --b;
}

}  // namespace

// Returns the index of the first match, or -1. Sections repeated under one name are all searched,
// and of duplicate keys the earliest counts, for reading and for writing alike.
int ProfileFile::findKey(const char* section, const char* key) const {
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        size_t a = 0, b = line.size();
        trimRange(line, a, b);
        // A '[' line without a closing bracket leaves the current section as it is and is skipped
        // below as a key.
        if (b - a >= 2 && line[a] == '[') {
            const size_t close = line.find(']', a);
            if (close != std::string::npos && close < b) {  // a section header
                size_t na = a + 1, nb = close;
                trimRange(line, na, nb);
                inSection = equalNoCase(line.data() + na, nb - na, section);
                continue;
            }
        }
        if (!inSection || a == b || line[a] == ';' || line[a] == '[') continue;
        const size_t eq = line.find('=', a);
        if (eq == std::string::npos || eq >= b) continue;
        size_t ka = a, kb = eq;
        trimRange(line, ka, kb);
        if (equalNoCase(line.data() + ka, kb - ka, key)) return (int)i;
    }
    return -1;
}

bool ProfileFile::has(const char* section, const char* key) const { return findKey(section, key) >= 0; }

int ProfileFile::getInt(const char* section, const char* key, int defaultValue) const {
    int i = findKey(section, key);
    if (i < 0) return defaultValue;
    std::string k, v;
    keyOf(lines_[(size_t)i], k, v);
    // Quotes around a value are dropped, as the profile functions do.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    size_t p = 0;
    bool negative = false;
    if (p < v.size() && (v[p] == '-' || v[p] == '+')) negative = v[p++] == '-';
    long long n = 0;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9') {
        // The cap below, applied after each digit, keeps this product far inside long long however
        // many digits follow.
        n = n * 10 + (v[p++] - '0');
        if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;  // wraps like a 32-bit reader
    }
    if (negative) n = -n;
    // Keeps the low 32 bits and reads them as signed: "-1" and "4294967295" both give -1.
    return (int)(unsigned)(long long)n;
}

void ProfileFile::setString(const char* section, const char* key, const std::string& value) {
    int i = findKey(section, key);
    std::string line = std::string(key) + "=" + value;
    if (i >= 0) {
        lines_[(size_t)i] = line;
        return;
    }
    // Append after the last key line of the section (or create it).
    bool inSection = false;
    // Index after the last key line, or after the header if the section has no keys. With
    // "[midicc]", "Glide=5", a blank line and "[x]" it ends as 2, so a new key goes before the
    // blank line.
    int insertAt = -1;
    std::string name, k, v;
    for (size_t j = 0; j < lines_.size(); ++j) {
        if (sectionName(lines_[j], name)) {
            inSection = equalNoCase(name, section);
            if (inSection) insertAt = (int)j + 1;
            continue;
        }
        if (inSection && keyOf(lines_[j], k, v)) insertAt = (int)j + 1;
    }
    if (insertAt < 0) {
        lines_.push_back(std::string("[") + section + "]");
        lines_.push_back(line);
        return;
    }
    lines_.insert(lines_.begin() + insertAt, line);
}

bool ProfileFile::save() const {
    if (path_.empty()) return false;
    // Process number and object address keep two writers from sharing one temporary file.
    std::string tmp = path_ + ".tmp" + std::to_string((long)getpid()) + "-" +
                      std::to_string((unsigned long)reinterpret_cast<std::uintptr_t>(this));
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const std::string& l : lines_) out << l << "\n";
        // Pushes the buffered text out so that a write error, such as a full disk, shows before
        // the old file is replaced.
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
