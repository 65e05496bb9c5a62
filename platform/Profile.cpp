// The profile format in memory, read by the rules of the Windows profile
// functions as they were measured (see tests/shell/ProfileTest.cpp for the
// table): lines end at CR or LF; spaces, tabs, vertical tabs, form feeds and
// ^Z around a line, a section name, a key and a value do not count; a line
// whose first character is "[" and that has a "]" further on is a section
// header naming the text between the "[" and its last "]"; any other line is
// a key, with the value after its first "=" (a line without "=" is a key
// without a value, read as missing); names and values end at a NUL. Only the
// first section of a name is read, and in it the first line of a key.
#include "platform/Profile.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }
bool isBreak(char c) { return c == '\r' || c == '\n'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out) c = lower(c);
    return out;
}

// [b, e) of text without blanks at either end.
void trim(const std::string& text, std::size_t& b, std::size_t& e) {
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
}

// [b, e) up to its first NUL.
void cutAtNul(const std::string& text, std::size_t b, std::size_t& e) {
    if (const void* nul = std::memchr(text.data() + b, 0, e - b)) e = (std::size_t)(static_cast<const char*>(nul) - text.data());
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::uint32_t hashNoCase(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ (unsigned char)lower(c)) * 16777619u;
    return h;
}

}  // namespace

int profileInt(std::string_view value, int defaultValue) {
    // The 30-character buffer of GetPrivateProfileInt: a quoted value loses
    // its opening quote, is cut to 29 characters, and loses its last
    // character when the buffer would have held the whole rest (which is the
    // closing quote unless exactly 29 characters stood between the quotes).
    constexpr std::size_t kBuffer = 30;
    bool quoted = false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        quoted = true;
        value.remove_prefix(1);
    }
    const std::size_t whole = value.size();
    value = value.substr(0, kBuffer - 1);
    if (quoted && kBuffer >= whole) value.remove_suffix(1);
    if (value.empty()) return defaultValue;

    std::size_t p = 0;
    while (p < value.size() && (unsigned char)value[p] <= ' ') ++p;
    bool negative = false;
    if (p < value.size() && (value[p] == '+' || value[p] == '-')) negative = value[p++] == '-';
    unsigned base = 10;
    if (value.size() - p >= 2 && value[p] == '0') {
        const char prefix = value[p + 1];
        base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
        if (base != 10) p += 2;
    }
    std::uint32_t total = 0;
    for (; p < value.size(); ++p) {
        const char c = value[p];
        unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                         : c >= 'a' && c <= 'z' ? unsigned(c - 'a' + 10)
                         : c >= 'A' && c <= 'Z' ? unsigned(c - 'A' + 10)
                                                : 99u;
        if (digit >= base) break;
        total = total * base + digit;
    }
    return (int)(negative ? 0u - total : total);
}

ProfileText::ProfileText(std::string_view bytes)
    // Offsets are 32-bit: text beyond 4 GiB is not read (files stop at 1 MiB).
    : source_(bytes.substr(0, kNone - 1)) {
    if (source_.compare(0, 3, "\xEF\xBB\xBF") == 0) start_ = 3;
}

std::string_view ProfileText::eol() const {
    const std::size_t p = source_.find_first_of("\r\n", start_);
    if (p == std::string::npos) return "\n";
    if (source_[p] == '\r' && p + 1 < source_.size() && source_[p + 1] == '\n') return "\r\n";
    return source_[p] == '\r' ? "\r" : "\n";
}

const ProfileText::Section& ProfileText::sectionIndex(const char* section) const {
    const std::string name = lowered(section);
    for (const Section& s : sections_)
        if (s.name == name) return s;
    Section s;
    s.name = name;
    const std::string& t = source_;
    const std::size_t n = t.size();
    std::size_t p = start_;
    bool inside = false;
    while (p < n) {
        const std::size_t b = p;
        while (p < n && !isBreak(t[p])) ++p;
        const std::size_t e = p;
        while (p < n && isBreak(t[p])) ++p;
        std::size_t tb = b, te = e;
        trim(t, tb, te);
        if (tb == te) continue;
        if (t[tb] == '[') {
            const void* close = te - tb > 1 ? memrchr(t.data() + tb + 1, ']', te - tb - 1) : nullptr;
            if (close) {
                if (inside) break;  // the first section of the name ends here
                std::size_t nb = tb + 1, ne = (std::size_t)(static_cast<const char*>(close) - t.data());
                trim(t, nb, ne);
                cutAtNul(t, nb, ne);
                if (sameNoCase(std::string_view(t).substr(nb, ne - nb), name)) {
                    inside = s.found = true;
                    s.insertAt = (std::uint32_t)e;
                }
                continue;
            }
        }
        if (!inside) continue;
        s.insertAt = (std::uint32_t)e;
        Key k;
        const void* eq = std::memchr(t.data() + tb, '=', te - tb);
        std::size_t kb = tb, ke = eq ? (std::size_t)(static_cast<const char*>(eq) - t.data()) : te;
        trim(t, kb, ke);
        cutAtNul(t, kb, ke);
        k.keyBegin = (std::uint32_t)kb;
        k.keyEnd = (std::uint32_t)ke;
        k.rawEnd = (std::uint32_t)te;
        k.valueBegin = k.valueEnd = kNone;
        if (eq) {
            std::size_t vb = (std::size_t)(static_cast<const char*>(eq) - t.data()) + 1, ve = te;
            trim(t, vb, ve);
            cutAtNul(t, vb, ve);
            k.valueBegin = (std::uint32_t)vb;
            k.valueEnd = (std::uint32_t)ve;
        }
        s.keys.push_back(k);
    }
    // The keys by name, the first line of each name only.
    std::size_t size = 16;
    while (size < 2 * s.keys.size()) size *= 2;
    s.table.assign(size, 0);
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        const std::string_view name = std::string_view(t).substr(s.keys[i].keyBegin, s.keys[i].keyEnd - s.keys[i].keyBegin);
        for (std::size_t slot = hashNoCase(name) & (size - 1);; slot = (slot + 1) & (size - 1)) {
            if (s.table[slot] == 0) {
                s.table[slot] = (std::uint32_t)i + 1;
                break;
            }
            const Key& other = s.keys[s.table[slot] - 1];
            const std::string_view otherName = std::string_view(t).substr(other.keyBegin, other.keyEnd - other.keyBegin);
            if (sameNoCase(otherName, name)) break;
        }
    }
    sections_.push_back(std::move(s));
    return sections_.back();
}

const ProfileText::Key* ProfileText::lookUp(const Section& s, std::string_view lowerKey) const {
    const std::size_t mask = s.table.size() - 1;
    for (std::size_t slot = hashNoCase(lowerKey) & mask;; slot = (slot + 1) & mask) {
        if (s.table[slot] == 0) return nullptr;
        const Key& k = s.keys[s.table[slot] - 1];
        if (sameNoCase(std::string_view(source_).substr(k.keyBegin, k.keyEnd - k.keyBegin), lowerKey)) return &k;
    }
}

std::string ProfileText::assignedName(const char* section, const char* key) {
    std::string name = lowered(section);
    name += '\0';
    name += lowered(key);
    return name;
}

bool ProfileText::find(const char* section, const char* key, std::string_view& value) const {
    if (!assigned_.empty()) {
        auto it = assigned_.find(assignedName(section, key));
        if (it != assigned_.end()) {
            value = it->second.value;
            return true;
        }
    }
    const Section& s = sectionIndex(section);
    const Key* k = s.found ? lookUp(s, lowered(key)) : nullptr;
    if (!k || k->valueBegin == kNone) return false;
    value = std::string_view(source_).substr(k->valueBegin, k->valueEnd - k->valueBegin);
    return true;
}

bool ProfileText::has(const char* section, const char* key) const {
    std::string_view v;
    return find(section, key, v);
}

int ProfileText::getInt(const char* section, const char* key, int defaultValue) const {
    std::string_view v;
    return find(section, key, v) ? profileInt(v, defaultValue) : defaultValue;
}

void ProfileText::setString(const char* section, const char* key, const std::string& value) {
    const std::string line = std::string(key) + "=" + value;
    auto [it, added] = assigned_.try_emplace(assignedName(section, key));
    Assigned& a = it->second;
    a.value = value;
    if (!added) {
        if (a.block != kNone) {
            appended_[a.block].lines[a.index] = line;
        } else {
            Change& c = changes_[a.index];
            c.text = c.kind == Kind::Value ? value : c.kind == Kind::Line ? line : std::string(eol()) + line;
        }
        return;
    }
    const Section& s = sectionIndex(section);
    a.block = kNone;
    if (s.found) {
        const Key* k = lookUp(s, lowered(key));
        if (k && k->valueBegin != kNone) {
            // The value's own characters; a value that is already the same
            // keeps whatever follows it on the line.
            if (std::string_view(source_).substr(k->valueBegin, k->valueEnd - k->valueBegin) == value)
                changes_.push_back({k->valueBegin, k->rawEnd, Kind::Value, source_.substr(k->valueBegin, k->rawEnd - k->valueBegin)});
            else
                changes_.push_back({k->valueBegin, k->rawEnd, Kind::Value, value});
        } else if (k) {
            // A key without "=": the line becomes key=value.
            changes_.push_back({k->keyBegin, k->rawEnd, Kind::Line, line});
        } else {
            changes_.push_back({s.insertAt, s.insertAt, Kind::NewLine, std::string(eol()) + line});
        }
        a.index = changes_.size() - 1;
        return;
    }
    std::size_t block = 0;
    const std::string name = lowered(section);
    while (block < appended_.size() && lowered(appended_[block].section.c_str()) != name) ++block;
    if (block == appended_.size()) appended_.push_back({section, {}});
    appended_[block].lines.push_back(line);
    a.block = block;
    a.index = appended_[block].lines.size() - 1;
}

std::string ProfileText::text() const {
    // Changes in the order of their place in the text; at one place the
    // change of a line's own value comes before lines added after it.
    std::vector<std::size_t> order(changes_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const Change &a = changes_[x], &b = changes_[y];
        if (a.begin != b.begin) return a.begin < b.begin;
        return a.kind != Kind::NewLine && b.kind == Kind::NewLine;
    });
    std::string out;
    out.reserve(source_.size() + 32 * (changes_.size() + 1));
    std::size_t pos = 0;
    for (std::size_t i : order) {
        const Change& c = changes_[i];
        out.append(source_, pos, c.begin - pos);
        out += c.text;
        pos = c.end;
    }
    out.append(source_, pos, std::string::npos);
    const std::string_view nl = eol();
    for (const Appended& block : appended_) {
        if (out.size() > start_ && !isBreak(out.back())) out += nl;
        out += "[" + block.section + "]";
        out += nl;
        for (const std::string& line : block.lines) {
            out += line;
            out += nl;
        }
    }
    return out;
}

}  // namespace platform
