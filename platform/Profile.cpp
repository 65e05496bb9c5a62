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
#include <memory>

namespace platform {

namespace {

// Character classes and lower case by table: the reader looks at every
// byte of a file and at every character of each name it compares.
struct CharTable {
    enum : unsigned char { kBlank = 1, kBreak = 2, kEquals = 3 };
    unsigned char lower[256], kind[256];
    constexpr CharTable() : lower(), kind() {
        for (int c = 0; c < 256; ++c) {
            lower[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            kind[c] = c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a' ? kBlank
                      : c == '\r' || c == '\n'                                       ? kBreak
                      : c == '='                                                     ? kEquals
                                                                                     : 0;
        }
    }
};
constexpr CharTable kChars;

bool isBlank(char c) { return kChars.kind[(unsigned char)c] == CharTable::kBlank; }
bool isBreak(char c) { return kChars.kind[(unsigned char)c] == CharTable::kBreak; }
char lower(char c) { return (char)kChars.lower[(unsigned char)c]; }

// [b, e) of text without blanks at either end.
void trim(const std::string& text, std::size_t& b, std::size_t& e) {
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
}

// [b, e) up to its first NUL.
void cutAtNul(const std::string& text, std::size_t b, std::size_t& e) {
    if (const void* nul = std::memchr(text.data() + b, 0, e - b))
        e = (std::size_t)(static_cast<const char*>(nul) - text.data());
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

ProfileText::ProfileText(std::string&& bytes) : source_(std::move(bytes)) {
    // Offsets are 31-bit: text beyond 2 GiB is not read (files stop far earlier).
    if (source_.size() > 0x7FFFFFFFu) source_.resize(0x7FFFFFFFu);
    if (source_.compare(0, 3, "\xEF\xBB\xBF") == 0) start_ = 3;
}

std::string_view ProfileText::eol() const {
    const std::size_t p = source_.find_first_of("\r\n", start_);
    if (p == std::string::npos) return "\n";
    if (source_[p] == '\r' && p + 1 < source_.size() && source_[p + 1] == '\n') return "\r\n";
    return source_[p] == '\r' ? "\r" : "\n";
}

ProfileText::Section& ProfileText::section(const char* name) const {
    // Callers ask for one section many times over, spelled the same way.
    if (lastSection_ < sections_.size() && std::strcmp(sections_[lastSection_]->name.c_str(), name) == 0)
        return *sections_[lastSection_];
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sameNoCase(sections_[i]->name, name)) return *sections_[lastSection_ = i];
    Section& s = *sections_.emplace_back(std::make_unique<Section>());
    lastSection_ = sections_.size() - 1;
    s.name = name;
    const std::string& t = source_;
    const std::size_t n = t.size();
    std::size_t p = start_;
    bool inside = false;
    // NULs are rare: names and values are cut at one only if the text has any.
    const bool hasNul = n > start_ && std::memchr(t.data() + start_, 0, n - start_) != nullptr;
    constexpr std::size_t kNoEquals = std::string::npos;
    // Room for a key in every 8 bytes (settings lines are longer) from the
    // start: on the largest files growing would be most of the work.
    const std::size_t room = (n - p) / 8 + 8;
    s.keys.reserve(room);
    std::size_t slots = 16;
    while (slots < 2 * room) slots *= 2;
    s.table.assign(slots, 0);
    // The next CR and LF at or after p (n when none), by memchr: the text
    // is looked at line by line, not byte by byte.
    auto next = [&](char c, std::size_t from) {
        const void* hit = from < n ? std::memchr(t.data() + from, c, n - from) : nullptr;
        return hit ? (std::size_t)(static_cast<const char*>(hit) - t.data()) : n;
    };
    std::size_t nextCr = next('\r', p), nextLf = next('\n', p);
    while (p < n) {
        const std::size_t b = p;
        if (nextCr < p) nextCr = next('\r', p);
        if (nextLf < p) nextLf = next('\n', p);
        p = std::min(nextCr, nextLf);
        const std::size_t e = p;
        const void* eq = std::memchr(t.data() + b, '=', e - b);
        const std::size_t equals = eq ? (std::size_t)(static_cast<const char*>(eq) - t.data()) : kNoEquals;
        while (p < n && isBreak(t[p])) ++p;
        std::size_t tb = b, te = e;
        trim(t, tb, te);
        if (tb == te) continue;
        if (t[tb] == '[') {
            const std::size_t close = std::string_view(t.data() + tb + 1, te - tb - 1).rfind(']');
            if (close != std::string_view::npos) {
                if (inside) break;  // the first section of the name ends here
                std::size_t nb = tb + 1, ne = tb + 1 + close;
                trim(t, nb, ne);
                if (hasNul) cutAtNul(t, nb, ne);
                if (sameNoCase(std::string_view(t).substr(nb, ne - nb), s.name)) {
                    inside = s.found = true;
                    s.insertAt = (std::uint32_t)e;
                }
                continue;
            }
        }
        if (!inside) continue;
        s.insertAt = (std::uint32_t)e;
        Key k;
        std::size_t kb = tb, ke = equals != kNoEquals ? equals : te;
        trim(t, kb, ke);
        if (hasNul) cutAtNul(t, kb, ke);
        k.keyBegin = (std::uint32_t)kb;
        k.keyEnd = (std::uint32_t)ke;
        k.hash = hashNoCase(bytes(k.keyBegin, k.keyEnd));
        k.rawEnd = (std::uint32_t)te;
        k.valueBegin = k.valueEnd = k.change = kNone;
        if (equals != kNoEquals) {
            std::size_t vb = equals + 1, ve = te;
            trim(t, vb, ve);
            if (hasNul) cutAtNul(t, vb, ve);
            k.valueBegin = (std::uint32_t)vb;
            k.valueEnd = (std::uint32_t)ve;
        }
        addKey(s, k);
    }
    return s;
}

void ProfileText::addKey(Section& s, const Key& k) const {
    // Kept at most half full: the table doubles, and its keys move with it.
    if (2 * (s.keys.size() + 1) > s.table.size()) {
        s.table.assign(std::max<std::size_t>(16, 2 * s.table.size()), 0);
        const std::size_t mask = s.table.size() - 1;
        for (std::size_t i = 0; i < s.keys.size(); ++i) {
            std::size_t slot = s.keys[i].hash & mask;
            while (s.table[slot] != 0) slot = (slot + 1) & mask;
            s.table[slot] = (std::uint32_t)i + 1;
        }
    }
    const std::size_t mask = s.table.size() - 1;
    for (std::size_t slot = k.hash & mask;; slot = (slot + 1) & mask) {
        if (s.table[slot] == 0) {
            s.table[slot] = (std::uint32_t)s.keys.size() + 1;
            s.keys.push_back(k);
            return;
        }
        const Key& other = s.keys[s.table[slot] - 1];
        if (other.hash == k.hash && sameNoCase(bytes(other.keyBegin, other.keyEnd), bytes(k.keyBegin, k.keyEnd)))
            return;  // only the first line of a name counts
    }
}

std::string_view ProfileText::bytes(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(source_.data() + begin, end - begin);
}

ProfileText::Key* ProfileText::lookUp(Section& s, std::string_view key, std::uint32_t hash) const {
    if (!s.found) return nullptr;
    const std::size_t mask = s.table.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (s.table[slot] == 0) return nullptr;
        Key& k = s.keys[s.table[slot] - 1];
        if (k.hash == hash && sameNoCase(bytes(k.keyBegin, k.keyEnd), key)) return &k;
    }
}

std::uint32_t ProfileText::addedChange(const Section& s, std::string_view key, std::uint32_t hash) const {
    if (s.added.empty()) return kNone;
    const std::size_t mask = s.added.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (s.added[slot] == 0) return kNone;
        const std::uint32_t change = s.added[slot] - 1;
        if (sameNoCase(changes_[change].key(), key)) return change;
    }
}

void ProfileText::addChange(Section& s, std::uint32_t change) {
    auto place = [this](Section& in, std::uint32_t c) {
        const std::size_t mask = in.added.size() - 1;
        std::size_t slot = changes_[c].hash & mask;
        while (in.added[slot] != 0) slot = (slot + 1) & mask;
        in.added[slot] = c + 1;
        ++in.addedCount;
    };
    if (2 * (s.addedCount + 1) > s.added.size()) {
        const std::vector<std::uint32_t> old = std::move(s.added);
        s.added.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
        s.addedCount = 0;
        for (std::uint32_t v : old)
            if (v != 0) place(s, v - 1);
    }
    place(s, change);
}

bool ProfileText::find(const char* sectionName, const char* key, std::string_view& value) const {
    Section& s = section(sectionName);
    const std::uint32_t hash = hashNoCase(key);
    std::uint32_t change = kNone;
    if (const Key* k = lookUp(s, key, hash)) {
        if (k->change == kNone) {
            if (k->valueBegin == kNone) return false;
            value = bytes(k->valueBegin, k->valueEnd);
            return true;
        }
        change = k->change;
    } else {
        change = addedChange(s, key, hash);
    }
    if (change == kNone) return false;
    value = changes_[change].value();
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

void ProfileText::setString(const char* sectionName, const char* key, const std::string& value) {
    // Callers set keys by the hundred.
    if (changes_.capacity() == 0) changes_.reserve(512);
    Section& s = section(sectionName);
    const std::uint32_t next = (std::uint32_t)changes_.size();
    const std::uint32_t hash = hashNoCase(key);
    if (Key* found = lookUp(s, key, hash)) {
        Key& k = *found;
        if (k.change == kNone) {
            // A key without "=" becomes key=value.
            if (k.valueBegin == kNone)
                changes_.emplace_back(k.keyBegin, k.rawEnd, Kind::Line, key, value);
            else
                changes_.emplace_back(k.valueBegin, k.rawEnd, Kind::Value, key, value);
            k.change = next;
        }
        // A value that is already the same stays with whatever follows it
        // on the line.
        Change& c = changes_[k.change];
        c.setValue(value);
        c.keep = c.kind == Kind::Value && bytes(k.valueBegin, k.valueEnd) == value;
        return;
    }
    if (const std::uint32_t change = addedChange(s, key, hash); change != kNone) {
        changes_[change].setValue(value);
        return;
    }
    if (s.found) {
        changes_.emplace_back(s.insertAt, s.insertAt, Kind::NewLine, key, value);
    } else {
        if (s.appended.empty()) appendOrder_.push_back((std::uint32_t)lastSection_);  // the index of s
        changes_.emplace_back(0, 0, Kind::Appended, key, value);
        s.appended.push_back(next);
    }
    changes_.back().hash = hash;
    addChange(s, next);
}

std::string ProfileText::text() const {
    const std::string_view nl = eol();
    // Changes in the order of their place in the text; at one place the
    // change of a line's own value comes before the lines added after it,
    // and those come in the order they were set.
    std::vector<std::uint64_t> order;
    order.reserve(changes_.size());
    for (std::uint32_t i = 0; i < changes_.size(); ++i)
        if (changes_[i].kind != Kind::Appended)
            order.push_back((std::uint64_t)changes_[i].begin << 33 |
                            (std::uint64_t)(changes_[i].kind == Kind::NewLine) << 32 | i);
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
    std::string out;
    out.reserve(source_.size() + 24 * (changes_.size() + 1));
    std::size_t pos = 0;
    for (std::uint64_t o : order) {
        const Change& c = changes_[(std::uint32_t)o];
        out.append(source_, pos, c.begin - pos);
        pos = c.end;
        if (c.keep) {
            out.append(source_, c.begin, c.end - c.begin);
            continue;
        }
        if (c.kind == Kind::NewLine) out += nl;
        out += c.kind == Kind::Value ? c.value() : std::string_view(c.line);
    }
    out.append(source_, pos, std::string::npos);
    for (std::uint32_t index : appendOrder_) {
        const Section& s = *sections_[index];
        if (out.size() > start_ && !isBreak(out.back())) out += nl;
        ((out += '[') += s.name) += ']';
        out += nl;
        for (std::uint32_t i : s.appended) {
            out += changes_[i].line;
            out += nl;
        }
    }
    return out;
}

}  // namespace platform
