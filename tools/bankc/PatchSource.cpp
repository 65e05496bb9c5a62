/*
 * Turns the text of one patch source into the float array of a PatchProgram, and single values
 * back into text. parsePatchFile walks the lines and remembers the current section: a slot with
 * its module type, or the globals. A first word that is no directive names a control. Raw names
 * and globals go through parseValue, while panel names are looked up by module type and converted
 * by the Law of their table row. A base line runs the parser again on another file and takes over
 * its values. Lines act in order, so a later one overwrites what an earlier one stored.
 */
#include "PatchSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "editor/RackLayout.h"
#include "engine/Parameters.h"
#include "modular/Jacks.h"

namespace {

// The index is the module type number, which a slot line stores as type / 100. The order must
// match kPanelNames and the types that moduleLayout takes.
const char* const kTypeNames[8] = {"EMPTY", "VCO", "VCF", "VCA", "ADSR", "LFO", "MISC", "SEQ"};

// Splits at any whitespace, which includes the '\r' of CRLF files, so the last word of a line is
// clean on every platform.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

// The whole string must be a number: the end pointer test refuses "0.5x", e != b refuses empty
// text, and isfinite refuses "nan", "inf" and overflow such as "1e99". v is written even on
// failure, so callers must go by the result.
bool parseNumber(const std::string& s, float& v) {
    const char* b = s.c_str();
    char* e = nullptr;
    v = std::strtof(b, &e);
    return e && *e == 0 && e != b && std::isfinite(v);
}

// A cable: "none", "keyboard CV", "keyboard Gate", "slot S output K", or a
// plain number.
bool parseValue(const std::vector<std::string>& w, size_t from, float& v, std::string& why) {
    // from is the index of the first value word. Each cable form below also checks the exact word
    // count, so extra words fall through to the number branch and are refused there.
    if (from >= w.size()) {
        why = "missing value";
        return false;
    }
    std::string first = w[from];
    for (char& c : first) c = (char)std::tolower((unsigned char)c);
    if (first == "none" && w.size() == from + 1) {
        v = 0.0f;
        return true;
    }
    if (first == "keyboard" && w.size() == from + 2) {
        std::string which = w[from + 1];
        for (char& c : which) c = (char)std::tolower((unsigned char)c);
        if (which == "cv") {
            // Codes 41 and 42 follow the 40 slot outputs. formatPatchValue compares with the same
            // division, n / 100 in float, so the two must stay alike for a cable to be written
            // back as words.
            v = 41.0f / 100.0f;
            return true;
        }
        if (which == "gate") {
            v = 42.0f / 100.0f;
            return true;
        }
        why = "keyboard output must be CV or Gate";
        return false;
    }
    if (first == "slot" && w.size() == from + 4) {
        // atoi gives 0 for a word that does not start with a number, and the lower bounds then
        // refuse it.
        int s = std::atoi(w[from + 1].c_str()), k = std::atoi(w[from + 3].c_str());
        if (s < 1 || s > 10 || k < 1 || k > 4 || w[from + 2] != "output") {
            why = "cable must read 'slot 1..10 output 1..4'";
            return false;
        }
        // Four codes per slot, counted from 1: slot 4 output 1 is (4 - 1) * 4 + 1 = 13, stored as
        // 0.13. Slot 10 output 4 is 40, just below the keyboard codes, and 0 is left for "none".
        v = (float)((s - 1) * 4 + k) / 100.0f;
        return true;
    }
    if (w.size() != from + 1 || !parseNumber(w[from], v)) {
        why = "bad value '" + w[from] + "'";
        return false;
    }
    if (v < 0.0f || v > 1.0f) {
        why = "value out of 0..1";
        return false;
    }
    return true;
}

// Maps a raw name to its position in the slot's block, or -1 so that the caller can try the panel
// names. Jk4 gives kPosJk + 3. Upper and lower case count here.
int slotControl(const std::string& key) {
    struct Group {
        const char* prefix;
        int pos;
        int count;
    };
    // Only one digit is read after the prefix, so a count must not go above 9.
    static const Group groups[] = {{"Sli", kPosSli, 6}, {"Knb", kPosKnb, 8}, {"Sw", kPosSw, 4}, {"Jk", kPosJk, 6}};
    for (const Group& g : groups) {
        size_t n = std::strlen(g.prefix);
        if (key.compare(0, n, g.prefix) == 0 && key.size() == n + 1) {
            int k = key[n] - '0';
            if (k >= 1 && k <= g.count) return g.pos + k - 1;
        }
    }
    return -1;
}

// How the value of a panel name is written.
enum class Law {
    Plain,      // a number 0..1 or a percentage such as 35%
    Jack,       // a cable expression
    Choice,     // one of the words of the switch, stored at its position's centre
    Toggle,     // off or on, stored as 0 or 1 like the editor's buttons
    Semitones,  // a whole number -12..+12 (VCO Pitch ring)
    Cents,      // a number -100..+100 (VCO Fine)
    Octave,     // a whole number -2..+2 (VCO Oct switch)
    EnvTime,    // 10ms..10000ms or 0.01s..10s, or a plain value (ADSR times)
    LfoRate,    // 0.1Hz..100Hz, a tempo division such as 1/8, or a plain value
    SeqRate,    // a step length 10ms..10000ms, a tempo division, or a plain value
    Cutoff,     // 65.4Hz..(clipped) or a plain value (VCF Freq: p = v + 0.3)
    SeqStep,    // -12st..+12st or a plain value (SEQ step knobs)
};

// One row of a panel name table. Each table ends with a row whose name is null, which is what
// stops the search in panelName. A row with Law::Choice must have words, because lawValue splits
// them without a null test.
struct PanelName {
    const char* name;
    int pos;  // position in the slot's block (kPosSli + ...)
    Law law;
    const char* words = nullptr;  // Choice: the positions from the bottom, space-separated
};

// Panel names per module type, in the words of the front panel. Every raw
// name (Sli1, Knb3, Jk4, ...) stays valid beside them.
// clang-format off
const PanelName kVcoNames[] = {
    {"PWM", kPosSli + 0, Law::Plain},        {"Width", kPosSli + 1, Law::Plain},
    {"Mod1", kPosSli + 3, Law::Plain},       {"Mod2", kPosSli + 4, Law::Plain},
    {"Mod3", kPosSli + 5, Law::Plain},       {"Pitch", kPosKnb + 0, Law::Semitones},
    {"Fine", kPosKnb + 1, Law::Cents},       {"Octave", kPosSw + 0, Law::Octave},
    {"Form", kPosSw + 1, Law::Choice, "random sine triangle square saw"},
    {"FM", kPosSw + 2, Law::Toggle},         {"PWMIn", kPosJk + 0, Law::Jack},
    {"SyncIn", kPosJk + 1, Law::Jack},       {"Mod1In", kPosJk + 3, Law::Jack},
    {"Mod2In", kPosJk + 4, Law::Jack},       {"Mod3In", kPosJk + 5, Law::Jack},
    {nullptr, 0, Law::Plain}};
// Mode has three positions, so its words are stored at 1/6, 1/2 and 5/6. Adding or reordering
// words shifts the stored values.
const PanelName kVcfNames[] = {
    {"Sig1", kPosSli + 0, Law::Plain},       {"Sig2", kPosSli + 1, Law::Plain},
    {"Sig3", kPosSli + 2, Law::Plain},       {"Mod1", kPosSli + 3, Law::Plain},
    {"Mod2", kPosSli + 4, Law::Plain},       {"Mod3", kPosSli + 5, Law::Plain},
    {"Freq", kPosKnb + 0, Law::Cutoff},      {"Reso", kPosKnb + 1, Law::Plain},
    {"Mode", kPosSw + 0, Law::Choice, "lpf bpf hpf"},
    {"Mod2ToReso", kPosSw + 2, Law::Toggle}, {"Mod3ToReso", kPosSw + 3, Law::Toggle},
    {"Sig1In", kPosJk + 0, Law::Jack},       {"Sig2In", kPosJk + 1, Law::Jack},
    {"Sig3In", kPosJk + 2, Law::Jack},       {"Mod1In", kPosJk + 3, Law::Jack},
    {"Mod2In", kPosJk + 4, Law::Jack},       {"Mod3In", kPosJk + 5, Law::Jack},
    {nullptr, 0, Law::Plain}};
const PanelName kVcaNames[] = {
    {"Sig1", kPosSli + 0, Law::Plain},       {"Sig2", kPosSli + 1, Law::Plain},
    {"Sig3", kPosSli + 2, Law::Plain},       {"Mod1", kPosSli + 3, Law::Plain},
    {"Mod2", kPosSli + 4, Law::Plain},       {"Mod3", kPosSli + 5, Law::Plain},
    {"Gain", kPosKnb + 0, Law::Plain},       {"Cascade2", kPosSw + 2, Law::Toggle},
    {"Cascade3", kPosSw + 3, Law::Toggle},   {"Sig1In", kPosJk + 0, Law::Jack},
    {"Sig2In", kPosJk + 1, Law::Jack},       {"Sig3In", kPosJk + 2, Law::Jack},
    {"Mod1In", kPosJk + 3, Law::Jack},       {"Mod2In", kPosJk + 4, Law::Jack},
    {"Mod3In", kPosJk + 5, Law::Jack},       {nullptr, 0, Law::Plain}};
// S1 and S2 are levels and take plain values; the other knobs are times and also accept ms and s.
const PanelName kAdsrNames[] = {
    {"A1", kPosKnb + 0, Law::EnvTime}, {"D1", kPosKnb + 1, Law::EnvTime}, {"S1", kPosKnb + 2, Law::Plain},
    {"R1", kPosKnb + 3, Law::EnvTime}, {"A2", kPosKnb + 4, Law::EnvTime}, {"D2", kPosKnb + 5, Law::EnvTime},
    {"S2", kPosKnb + 6, Law::Plain},   {"R2", kPosKnb + 7, Law::EnvTime}, {"Trig1", kPosJk + 0, Law::Jack},
    {"Trig2", kPosJk + 1, Law::Jack},  {nullptr, 0, Law::Plain}};
// The forms have six positions here against five in the VCO, so the same word gives another value:
// square is 3.5 / 6 = 0.583 here and 3.5 / 5 = 0.7 there.
const PanelName kLfoNames[] = {
    {"Freq1", kPosKnb + 0, Law::LfoRate},
    {"Freq2", kPosKnb + 1, Law::LfoRate},
    {"Form1", kPosSw + 0, Law::Choice, "random sine triangle square saw-down saw-up"},
    {"Form2", kPosSw + 1, Law::Choice, "random sine triangle square saw-down saw-up"},
    {"Sync1", kPosSw + 2, Law::Toggle},
    {"Sync2", kPosSw + 3, Law::Toggle},
    {"Trig1", kPosJk + 0, Law::Jack},
    {"Trig2", kPosJk + 1, Law::Jack},
                                // clang-format on
                                {nullptr, 0, Law::Plain}};
// clang-format off
const PanelName kMiscNames[] = {
    {"RingIn1", kPosJk + 0, Law::Jack}, {"RingIn2", kPosJk + 1, Law::Jack}, {"SHIn", kPosJk + 2, Law::Jack},
    {"SHTrig", kPosJk + 3, Law::Jack},  {"InvIn", kPosJk + 4, Law::Jack},   {nullptr, 0, Law::Plain}};
// Rate is on a slider, not a knob, because the eight knobs are all taken by the steps.
const PanelName kSeqNames[] = {
    {"Rate", kPosSli + 0, Law::SeqRate},  {"Step1", kPosKnb + 0, Law::SeqStep}, {"Step2", kPosKnb + 1, Law::SeqStep},
    {"Step3", kPosKnb + 2, Law::SeqStep},   {"Step4", kPosKnb + 3, Law::SeqStep}, {"Step5", kPosKnb + 4, Law::SeqStep},
    {"Step6", kPosKnb + 5, Law::SeqStep},   {"Step7", kPosKnb + 6, Law::SeqStep}, {"Step8", kPosKnb + 7, Law::SeqStep},
    {"Mode", kPosSw + 0, Law::Choice, "step gap smooth"},
    {"Sync", kPosSw + 2, Law::Toggle},    {"FreeRun", kPosSw + 3, Law::Toggle},
    {"Trig", kPosJk + 0, Law::Jack},      {nullptr, 0, Law::Plain}};
// Indexed by module type like kTypeNames. EMPTY has no table, so panelName must turn type 0 away
// before it reads one.
const PanelName* const kPanelNames[8] = {nullptr,    kVcoNames, kVcfNames, kVcaNames,
                                         kAdsrNames, kLfoNames, kMiscNames, kSeqNames};

// Returns null for an unknown name and for an empty slot, whose controls can therefore be set by
// raw name only.
const PanelName* panelName(int type, const std::string& key) {
    if (type < 1 || type > 7) return nullptr;
    for (const PanelName* p = kPanelNames[type]; p->name; ++p)
        if (namesEqual(p->name, key.c_str())) return p;
    return nullptr;
}
// clang-format on

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char holds for
    // non-ASCII bytes on many platforms.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// A number followed by a unit (case ignored), e.g. "300ms" with unit "ms".
bool numberWithUnit(const std::string& text, const char* unit, float& v) {
    // unit must be given in lower case, since only the text is lowered. A bare unit without a
    // number is refused by the size test. "300ms" does not pass as seconds, because cutting the
    // "s" leaves "300m", which is no number.
    size_t n = std::strlen(unit);
    if (text.size() <= n || lower(text.substr(text.size() - n)) != unit) return false;
    return parseNumber(text.substr(0, text.size() - n), v);
}

// A whole number with an optional sign within lo..hi.
bool wholeNumber(const std::string& text, int lo, int hi, int& v) {
    const char* b = text.c_str();
    char* e = nullptr;
    // strtol takes "+7" as well as "-7". For "1.5" it stops at the point and the end test refuses
    // it; a number too large for long is clamped and fails the range test.
    long x = std::strtol(b, &e, 10);
    if (e == b || *e != 0 || x < lo || x > hi) return false;
    v = (int)x;
    return true;
}

// "1/1" ... "1/32": the tempo divisions of the LFO and the sequencer, stored
// at the centre of their tenth of the range.
bool division(const std::string& text, float& v) {
    static const char* const kDivisions[10] = {"1/1", "1/2",  "1/3",  "1/4",  "1/6",
                                               "1/8", "1/12", "1/16", "1/24", "1/32"};
    for (int i = 0; i < 10; ++i)
        if (text == kDivisions[i]) {
            // "1/8" has index 5 and gives 5.5 / 10 = 0.55. The order of the list is therefore part
            // of the stored format.
            v = ((float)i + 0.5f) / 10.0f;
            return true;
        }
    return false;
}

// "35%" gives 0.35. The range test comes after both forms, so "120%" is refused like 1.2; v may
// already be changed by then.
bool plainValue(const std::string& text, float& v) {
    float x;
    if (numberWithUnit(text, "%", x)) {
        v = x / 100.0f;
    } else if (!parseNumber(text, v)) {
        return false;
    }
    return v >= 0.0f && v <= 1.0f;
}

// The value of a panel name; why explains a refusal.
bool lawValue(const PanelName& p, const std::vector<std::string>& w, size_t from, float& v, std::string& why) {
    // Jacks go first because a cable has up to four words, while every other law takes exactly
    // one.
    if (p.law == Law::Jack) return parseValue(w, from, v, why);
    if (from + 1 != w.size()) {
        why = from >= w.size() ? "missing value" : "one value expected after " + std::string(p.name);
        return false;
    }
    const std::string& t = w[from];
    float x;
    int n;
    switch (p.law) {
    case Law::Choice: {
        std::vector<std::string> options = words(p.words);
        for (size_t i = 0; i < options.size(); ++i)
            if (lower(t) == options[i]) {
                // The words run from the bottom position up. For the VCO's Form, triangle is index
                // 2 of 5 and gives 2.5 / 5 = 0.5.
                v = ((float)i + 0.5f) / (float)options.size();
                return true;
            }
        why = std::string(p.name) + " is one of: " + p.words;
        return false;
    }
    case Law::Toggle:
        if (lower(t) == "off") {
            v = 0.0f;
            return true;
        }
        if (lower(t) == "on") {
            v = 1.0f;
            return true;
        }
        why = std::string(p.name) + " is off or on";
        return false;
    case Law::Semitones:
        if (!wholeNumber(t, -12, 12, n)) {
            why = "Pitch is a whole number of semitones -12..+12";
            return false;
        }
        // 25 equal steps, one per semitone: 0 gives 12.5 / 25 = 0.5 and +7 gives 19.5 / 25 = 0.78.
        v = ((float)(n + 12) + 0.5f) / 25.0f;
        return true;
    case Law::Cents:
        if (!parseNumber(t, x) || x < -100.0f || x > 100.0f) {
            why = "Fine is -100..+100 cents";
            return false;
        }
        // Linear, with fractions allowed: -100 gives 0, 0 gives 0.5 and +50 gives 0.75.
        v = 0.5f + x / 200.0f;
        return true;
    case Law::Octave:
        if (!wholeNumber(t, -2, 2, n)) {
            why = "Octave is a whole number -2..+2";
            return false;
        }
        // Five steps: -2 gives 0.5 / 5 = 0.1 and +1 gives 3.5 / 5 = 0.7.
        v = ((float)(n + 2) + 0.5f) / 5.0f;
        return true;
    case Law::EnvTime:
        // The comma expression turns seconds into milliseconds, and runs only once the "s" form
        // has matched, so the range test and the formula below deal with one unit.
        if (numberWithUnit(t, "ms", x) || (numberWithUnit(t, "s", x) && (x *= 1000.0f, true))) {
            if (x < 10.0f || x > 10000.0f) {
                why = "envelope times run from 10ms to 10000ms";
                return false;
            }
            // Three decades over the range: 10ms gives 0, 100ms gives 1/3, 1000ms gives 2/3 and
            // 10000ms gives 1.
            v = (float)(std::log10((double)x / 10.0) / 3.0);  // t = 10 ms * 1000^v
            return true;
        }
        // Text without a time unit leaves the switch and is tried as a plain value at the end. A
        // time out of range has been refused above with its own message.
        break;
    case Law::LfoRate:
        if (division(t, v)) return true;
        if (numberWithUnit(t, "hz", x)) {
            if (x < 0.1f || x > 100.0f) {
                why = "LFO rates run from 0.1Hz to 100Hz";
                return false;
            }
            // 0.1Hz gives 0, 1Hz gives 1/3, 10Hz gives 2/3 and 100Hz gives 1.
            v = (float)(std::log10((double)x / 0.1) / 3.0);  // f = 0.1 Hz * 1000^v
            return true;
        }
        break;
    case Law::SeqRate:
        if (division(t, v)) return true;
        if (numberWithUnit(t, "ms", x)) {
            if (x < 10.0f || x > 10000.0f) {
                why = "sequencer steps last 10ms to 10000ms";
                return false;
            }
            // The fraction is the other way up than for envelope times, because this control is a
            // rate: 10000ms gives 0, 100ms gives 2/3 and 10ms, the fastest, gives 1.
            v = (float)(std::log10(10000.0 / (double)x) / 3.0);  // step = 10 s / 1000^v
            return true;
        }
        break;
    case Law::Cutoff:
        if (numberWithUnit(t, "hz", x)) {
            // p = v + 0.3 and f = 8.175799 Hz * 2^(10 p)
            double p = std::log2((double)x / 8.175799) / 10.0 - 0.3;
            if (p < 0.0 || p > 1.0) {
                why = "cutoff runs from 65.4Hz (Freq 0)";
                return false;
            }
            // For 440Hz, log2(440 / 8.175799) is 5.75, so p + 0.3 is 0.575 and the stored value is
            // 0.275.
            v = (float)p;
            return true;
        }
        break;
    case Law::SeqStep:
        // Level n / 12: through Out 1/10 into a pitch input at depth 100 %
        // that is n semitones (0.1 per octave).
        if (numberWithUnit(t, "st", x)) {
            if (x < -12.0f || x > 12.0f) {
                why = "a step spans -12st..+12st";
                return false;
            }
            // The centre 0.5 is no shift: -12st gives 0, +12st gives 1 and +7st gives 0.5 + 7 / 24
            // = 0.792. Fractions of a semitone are accepted.
            v = 0.5f + x / 24.0f;
            return true;
        }
        break;
    // Law::Plain comes here; it has no unit of its own and needs only the plain value test below.
    default:
        break;
    }
    if (plainValue(t, v)) return true;
    why = "bad value '" + t + "' for " + p.name;
    return false;
}

}  // namespace

// out is filled in place and not cleared first. A fresh PatchProgram starts at zeros, but a reused
// one keeps its old values wherever the file is silent. After a failure it holds whatever was read
// up to the bad line.
bool parsePatchFile(const std::string& path, PatchProgram& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    const ParamDef* defs = parameterDefinitions();
    std::string line;
    // slot 0 means that no slot section is open. slotType belongs to the last slot line and
    // selects the table for panel names.
    int lineNo = 0, slot = 0, slotType = 0;
    bool global = false, menuDefaults = false;
    // Returns false so that callers can write return fail(...). It captures lineNo by reference
    // and so reports the line being read.
    auto fail = [&](const std::string& msg) {
        error = path + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Comments are cut before anything else looks at the line, so a program name cannot
        // contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0] == "program") {
            if (w.size() != 2) return fail("program needs a number");
            out.number = std::atoi(w[1].c_str());
            if (out.number < 0 || out.number > 127) return fail("program number out of 0..127");
        } else if (w[0] == "name") {
            // The name is taken from the raw line, not from the words, to keep runs of spaces
            // inside it. The first "name" found is the keyword, as only whitespace can stand
            // before it.
            size_t p = line.find("name") + 4;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            out.name = line.substr(p);
            // The '\r' is left by CRLF files, which getline does not strip on every platform.
            while (!out.name.empty() && (out.name.back() == ' ' || out.name.back() == '\t' || out.name.back() == '\r'))
                out.name.pop_back();
            if (out.name.size() > 27) return fail("name longer than 27 characters");
        } else if (w[0] == "base") {
            if (w.size() != 2) return fail("base needs a template name");
            // Without a slash, find_last_of returns npos and npos + 1 wraps to 0, which gives an
            // empty prefix and so the current directory.
            std::string dir = path.substr(0, path.find_last_of('/') + 1);
            PatchProgram base;
            // The error already names the base file and its line, so it is passed on without fail,
            // which would put this file's position in front.
            if (!parsePatchFile(dir + w[1] + ".patch", base, error)) return false;
            // Replaces all values, so base has to come before the slot and global lines of a file.
            // Number, name, the defaults setting and the open section are not taken over; a
            // control of a base slot can be changed only after a slot line here.
            std::memcpy(out.values, base.values, sizeof out.values);
        } else if (w[0] == "defaults") {
            if (w.size() != 2 || (w[1] != "menu" && w[1] != "zero")) return fail("defaults is 'menu' or 'zero'");
            // Affects only the slot lines that follow; slots already read keep their values.
            menuDefaults = w[1] == "menu";
        } else if (w[0] == "slot") {
            if (w.size() != 3) return fail("slot needs a number and a module type");
            slot = std::atoi(w[1].c_str());
            if (slot < 1 || slot > 10) return fail("slot number out of 1..10");
            int type = -1;
            for (int t = 0; t < 8; ++t)
                if (namesEqual(w[2].c_str(), kTypeNames[t])) type = t;
            if (type < 0) return fail("unknown module type '" + w[2] + "'");
            // VCO is type 1 and is stored as 0.01, SEQ is type 7 and is stored as 0.07.
            out.values[slotParam(slot, kPosType)] = (float)type / 100.0f;
            // Overwrites every control of the slot, including values from a base or from an
            // earlier section for the same slot. With "defaults zero" nothing is written here, so
            // those earlier values stay, even under a new module type.
            if (menuDefaults) {
                // What the module menu gives a new module of this type
                // (entries 1..24 of a layout are the slot's controls).
                for (int k = 1; k < kSlotParams; ++k)
                    out.values[slotParam(slot, k)] = moduleLayout(type, k).defaultValue;
            }
            slotType = type;
            global = false;
        } else if (w[0] == "global") {
            global = true;
            // Needed because the control branch below tests slot before global.
            slot = 0;
        } else {
            int index = -1;
            if (slot > 0) {
                // Raw names are tried first and would win over a panel name spelled the same.
                int k = slotControl(w[0]);
                if (k < 0) {
                    const PanelName* p = panelName(slotType, w[0]);
                    if (p == nullptr) return fail("unknown control '" + w[0] + "' of a " + kTypeNames[slotType]);
                    float v;
                    std::string why;
                    if (!lawValue(*p, w, 1, v, why)) return fail(why);
                    out.values[slotParam(slot, p->pos)] = v;
                    // The value is already stored; the code below would parse the words again by
                    // the raw rules.
                    continue;
                }
                index = slotParam(slot, k);
            } else if (global) {
                // Only parameters from index 250 up can be named here; the name of a lower one is
                // reported as unknown.
                for (int i = 250; i < kNumParams; ++i)
                    if (namesEqual(defs[i].name, w[0].c_str())) index = i;
                if (index < 0) return fail("unknown global parameter '" + w[0] + "'");
            } else {
                return fail("control outside a slot or global section");
            }
            float v;
            std::string why;
            // Raw names and globals take a plain 0..1 number or a cable expression, whatever the
            // control is. Percentages and units work with panel names only.
            if (!parseValue(w, 1, v, why)) return fail(why);
            out.values[index] = v;
        }
    }
    // A file without a program line is accepted and leaves the number alone, which is how a
    // template keeps -1.
    return true;
}

// The counterpart of parseValue: its text for a value in 0..1 can be written after a raw name and
// reads back to the same float.
std::string formatPatchValue(int parameter, float value) {
    const ParamDef& d = parameterDefinitions()[parameter];
    if (d.role == kRoleJack && parameter < kMasterVol) {
        int n = jackCode(value);
        if (value == 0.0f) return "none";
        // Words are used only if the value is exactly a cable code; anything between two codes is
        // written as a decimal, so nothing is lost. Code 13 gives slot 12 / 4 + 1 = 4 and output
        // 12 % 4 + 1 = 1.
        if (value == (float)n / 100.0f) {
            if (n == 41) return "keyboard CV";
            if (n == 42) return "keyboard Gate";
            if (n >= 1 && n <= 40)
                return "slot " + std::to_string((n - 1) / 4 + 1) + " output " + std::to_string((n - 1) % 4 + 1);
        }
    }
    char buf[32];
    // Tries one more significant digit each time and stops at the first text that reads back
    // equal: 0.5 needs one digit. Nine digits are enough for any finite float, so the last attempt
    // is exact too.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, (double)value);
        if (std::strtof(buf, nullptr) == value) break;
    }
    return buf;
}
