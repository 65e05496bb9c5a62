#include "PatchSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "modular/Lanes.h"
#include "shell/Parameters.h"

namespace {

const char* const kTypeNames[8] = {"EMPTY", "VCO", "VCF", "VCA", "ADSR", "LFO", "MISC", "SEQ"};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

bool parseNumber(const std::string& s, float& v) {
    const char* b = s.c_str();
    char* e = nullptr;
    v = std::strtof(b, &e);
    return e && *e == 0 && e != b && std::isfinite(v);
}

// A cable: "none", "keyboard CV", "keyboard Gate", "slot S output K", or a
// plain number.
bool parseValue(const std::vector<std::string>& w, size_t from, float& v, std::string& why) {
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
        if (which == "cv") { v = 41.0f / 100.0f; return true; }
        if (which == "gate") { v = 42.0f / 100.0f; return true; }
        why = "keyboard output must be CV or Gate";
        return false;
    }
    if (first == "slot" && w.size() == from + 4) {
        int s = std::atoi(w[from + 1].c_str()), k = std::atoi(w[from + 3].c_str());
        if (s < 1 || s > 10 || k < 1 || k > 4 || w[from + 2] != "output") {
            why = "cable must read 'slot 1..10 output 1..4'";
            return false;
        }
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

int slotControl(const std::string& key) {
    struct Group { const char* prefix; int pos; int count; };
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

}  // namespace

bool parsePatchFile(const std::string& path, PatchProgram& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    const ParamDef* defs = parameterDefinitions();
    std::string line;
    int lineNo = 0, slot = 0;
    bool global = false;
    auto fail = [&](const std::string& msg) {
        error = path + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0] == "program") {
            if (w.size() != 2) return fail("program needs a number");
            out.number = std::atoi(w[1].c_str());
            if (out.number < 0 || out.number > 127) return fail("program number out of 0..127");
        } else if (w[0] == "name") {
            size_t p = line.find("name") + 4;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            out.name = line.substr(p);
            while (!out.name.empty() && (out.name.back() == ' ' || out.name.back() == '\t' || out.name.back() == '\r'))
                out.name.pop_back();
            if (out.name.size() > 27) return fail("name longer than 27 characters");
        } else if (w[0] == "base") {
            if (w.size() != 2) return fail("base needs a template name");
            std::string dir = path.substr(0, path.find_last_of('/') + 1);
            PatchProgram base;
            if (!parsePatchFile(dir + w[1] + ".patch", base, error)) return false;
            std::memcpy(out.values, base.values, sizeof out.values);
        } else if (w[0] == "slot") {
            if (w.size() != 3) return fail("slot needs a number and a module type");
            slot = std::atoi(w[1].c_str());
            if (slot < 1 || slot > 10) return fail("slot number out of 1..10");
            int type = -1;
            for (int t = 0; t < 8; ++t)
                if (namesEqual(w[2].c_str(), kTypeNames[t])) type = t;
            if (type < 0) return fail("unknown module type '" + w[2] + "'");
            out.values[slotParam(slot, kPosType)] = (float)type / 100.0f;
            global = false;
        } else if (w[0] == "global") {
            global = true;
            slot = 0;
        } else {
            int index = -1;
            if (slot > 0) {
                int k = slotControl(w[0]);
                if (k < 0) return fail("unknown slot control '" + w[0] + "'");
                index = slotParam(slot, k);
            } else if (global) {
                for (int i = 250; i < kNumParams; ++i)
                    if (namesEqual(defs[i].name, w[0].c_str())) index = i;
                if (index < 0) return fail("unknown global parameter '" + w[0] + "'");
            } else {
                return fail("control outside a slot or global section");
            }
            float v;
            std::string why;
            if (!parseValue(w, 1, v, why)) return fail(why);
            out.values[index] = v;
        }
    }
    return true;
}

std::string formatPatchValue(int parameter, float value) {
    const ParamDef& d = parameterDefinitions()[parameter];
    if (d.role == kRoleJack && parameter < kMasterVol) {
        int n = jackCode(value);
        if (value == 0.0f) return "none";
        if (value == (float)n / 100.0f) {
            if (n == 41) return "keyboard CV";
            if (n == 42) return "keyboard Gate";
            if (n >= 1 && n <= 40) return "slot " + std::to_string((n - 1) / 4 + 1) + " output " + std::to_string((n - 1) % 4 + 1);
        }
    }
    char buf[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, (double)value);
        if (std::strtof(buf, nullptr) == value) break;
    }
    return buf;
}
