// tessarine-guide GUIDE.md [--check] [--images DIR]
// tessarine-guide --programs
// Writes the parts of the musician's guide that the code defines, between
// marker lines that the hand-written prose around them keeps:
//   <!-- begin generated NAME --> ... <!-- end generated NAME -->
// NAME is "controls TYPE" (the module type's controls, inputs, outputs and
// lamps, from its panel table, with the readouts the module itself writes
// at the ends of each range), "panel TYPE" (the picture of the panel) or
// "programs" (the designed factory programs: name, modules, voice mode,
// spectrogram) or "rack" (the picture of the whole editor with program 0). With --check nothing is written: the exit
// code is 1 when a generated part of GUIDE.md differs from what the code generates (or a picture it names is missing),
// 0 when all match. With --images the panel pictures are rendered into DIR: the editor off-screen at 200 %, each module
// type's column cropped, with the type's menu defaults and no cables.
// --programs lists the designed programs, one a line: number, a tab and the
// file name of its spectrogram picture in images/programs/.
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ParamLayout.h"
#include "editor/OffscreenRender.h"
#include "editor/RackLayout.h"
#include "modular/ModuleSlot.h"
#include "shell/Tessarine.h"

namespace {

constexpr int kPictureZoom = 200;
constexpr char kBegin[] = "<!-- begin generated ";
constexpr char kEnd[] = "<!-- end generated ";
constexpr char kClose[] = " -->";

vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, std::fabs(v) >= 100.0f ? "%.0f" : "%.4g", (double)v);
    return buf[0] == '-' ? std::string("−") + (buf + 1) : std::string(buf);  // a minus sign, not a hyphen
}

std::string controlName(int c) {
    if (c < kPosKnb) return "Sli" + std::to_string(c - kPosSli + 1);
    if (c < kPosSw) return "Knb" + std::to_string(c - kPosKnb + 1);
    return "Sw" + std::to_string(c - kPosSw + 1);
}

// The readout texts that the module writes, as a module slot outside any
// instance shows them: controls bound to local values, the sample rate of
// the factory renders and 120 beats per minute.
class ReadoutProbe {
public:
    explicit ReadoutProbe(int type) {
        time_.setSampleRate(44100);
        slot_->time = &time_;
        slot_->number = 1;
        for (int k = 0; k < kSlotParams; ++k) slot_->parameter(k).value = &values_[k];
        for (int k = 0; k < kSlotParams; ++k) values_[k] = moduleLayout(type, k).defaultValue;
        set(kPosType, values_[kPosType]);
    }
    std::string readout(int control, float v) {
        const float before = values_[control].load();
        set(control, v);
        wchar_t w[20];
        slot_->control(control).text.get(w, 20);
        set(control, before);
        std::string s;
        for (const wchar_t* p = w; *p; ++p) s += (char)*p;
        return s;
    }

private:
    void set(int k, float v) {
        values_[k] = v;
        slotParameterChanged(*slot_, ports_, k, v, k == kPosType);
    }
    EngineTime time_;
    Atomic<float> values_[kSlotParams];
    PortDirectory ports_;
    std::unique_ptr<ModuleSlot> slot_ = std::make_unique<ModuleSlot>();
};

std::string lawText(const ControlRow& c) {
    switch (c.law) {
    case Law::Linear:
        return "linear";
    case Law::Squared:
        return "squared";
    case Law::Cubed:
        return "cubed";
    case Law::Exponential:
        return "exponential";
    case Law::Steps:
        return std::to_string(c.steps) + " positions";
    case Law::Switch:
        return "on / off";
    }
    return "";
}

// The i-th of a switch's position names.
std::string position(const ControlRow& c, int i) {
    std::string all = c.positions;
    for (; i > 0; --i) all = all.substr(all.find(", ") + 2);
    return all.substr(0, all.find(", "));
}

std::string rangeText(const ControlRow& c) {
    if (c.positions) return std::string(c.positions) + " (from the bottom)";
    if (c.law == Law::Switch) return "off, on";
    std::string r = number(c.lo) + " … " + number(c.hi);
    if (*c.unit) r += std::string(" ") + c.unit;
    return r;
}

std::string defaultText(const ControlRow& c) {
    if (c.law == Law::Switch) return c.defaultValue >= 0.5f ? "on" : "off";
    if (c.positions) return position(c, stepIndex(c.defaultValue, c.steps));
    if (c.law == Law::Steps) {
        std::string s = number(lawValue(c, c.defaultValue));
        return *c.unit ? s + " " + c.unit : s;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.0f %%", 100.0 * (double)c.defaultValue);
    return buf;
}

std::string jackDefault(float v) {
    if (v == kPatchKeyboardCv) return "keyboard CV";
    if (v == kPatchKeyboardGate) return "keyboard Gate";
    return "—";
}

std::string controlsBlock(int type) {
    const PanelTable& table = *panelTable(type);
    ReadoutProbe probe(type);
    std::ostringstream o;
    if (!table.controls.empty()) {
        o << "| Control | Label | What it does | Law | Range | Readout at 0 … 100 % | Default |\n"
             "|---|---|---|---|---|---|---|\n";
        for (const ControlRow& c : table.controls) {
            std::string readout = "—";
            if (c.readout != ReadoutFormat::None)
                readout = probe.readout(c.control, 0.0f) + " … " + probe.readout(c.control, 1.0f);
            o << "| " << controlName(c.control) << " | " << c.label << " | " << c.meaning << " | " << lawText(c)
              << " | " << rangeText(c) << " | " << readout << " | " << defaultText(c) << " |\n";
        }
        o << "\n";
    }
    o << "| Input | Label | What it reads | Cable from the menu |\n|---|---|---|---|\n";
    for (const PortRow& p : table.inputs)
        o << "| Jk" << p.index + 1 << " | " << p.label << " | " << p.meaning << " | " << jackDefault(p.defaultValue)
          << " |\n";
    o << "\n| Output | Label | What it gives |\n|---|---|---|\n";
    for (const PortRow& p : table.outputs)
        o << "| Out" << p.index + 1 << " | " << p.label << " | " << p.meaning << " |\n";
    if (!table.lamps.empty()) {
        o << "\n| Lamp | What it shows |\n|---|---|\n";
        for (const LampRow& l : table.lamps) o << "| " << l.label << " | " << l.meaning << " |\n";
    }
    return o.str();
}

std::string panelFile(int type) { return "panel-" + lower(panelTable(type)->name) + ".png"; }

std::string panelBlock(int type) {
    const PanelTable& table = *panelTable(type);
    return std::string("![The ") + table.name + " panel](images/" + panelFile(type) + ")\n\n*" + table.summary + "*\n";
}

// The designed programs of the factory bank: every one not named Empty.
struct ProgramInfo {
    int number;
    std::string name;
    std::string modules;
    bool mono;
};

std::vector<ProgramInfo> designedPrograms(Tessarine& synth) {
    std::vector<ProgramInfo> list;
    for (int p = 0; p < 128; ++p) {
        synth.setProgram(p);
        char name[32] = {};
        synth.getProgramName(name);
        if (std::strcmp(name, "Empty") == 0) continue;
        ProgramInfo info{p, name, "", synth.getParameter(kMono) >= 0.5f};
        for (int s = 1; s <= kNumSlots; ++s) {
            const PanelTable* table = panelTable(moduleTypeOf(synth.getParameter(slotParam(s, kPosType))));
            if (s > 1) info.modules += ' ';
            info.modules.append(table ? table->name : "·");
        }
        list.push_back(info);
    }
    return list;
}

std::string slug(const std::string& name) {
    std::string s;
    for (char c : name) {
        if (std::isalnum((unsigned char)c))
            s += (char)std::tolower((unsigned char)c);
        else if (!s.empty() && s.back() != '-')
            s += '-';
    }
    while (!s.empty() && s.back() == '-') s.pop_back();
    return s;
}

std::string spectrogramFile(const ProgramInfo& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%s.png", p.number, slug(p.name).c_str());
    return buf;
}

std::string programsBlock(const std::vector<ProgramInfo>& programs) {
    std::ostringstream o;
    o << "| # | Program | Slots 1 to 10 | Voices | Spectrogram |\n|---|---|---|---|---|\n";
    for (const ProgramInfo& p : programs)
        o << "| " << p.number << " | " << p.name << " | " << p.modules << " | " << (p.mono ? "mono" : "poly") << " | !["
          << p.name << "](images/programs/" << spectrogramFile(p) << ") |\n";
    return o.str();
}

constexpr char kRackFile[] = "rack.png";

// The whole editor with program 0 at 100 %, cables settled, into DIR/rack.png;
// then every module type in slots 1..7 of an empty program with its menu
// defaults and no cables, each slot's column at 200 % into
// DIR/panel-TYPE.png.
bool renderPictures(Tessarine& synth, const std::string& dir) {
    synth.setProgram(0);
    if (!renderEditorToPng(&synth, (dir + "/" + kRackFile).c_str(), 40, 100)) return false;
    std::printf("%s/%s\n", dir.c_str(), kRackFile);

    int empty = -1;
    for (int p = 0; p < 128 && empty < 0; ++p) {
        synth.setProgram(p);
        char name[32] = {};
        synth.getProgramName(name);
        if (std::strcmp(name, "Empty") == 0) empty = p;
    }
    if (empty < 0) return false;
    for (int t = kVco; t < kNumModuleTypes; ++t) {
        const int s = t;  // slot t holds type t
        for (int k = 0; k < kSlotParams; ++k)
            synth.setParameter(slotParam(s, k), k >= kPosJk ? 0.0f : moduleLayout(t, k).defaultValue);
    }
    OffscreenEditor editor(&synth, kPictureZoom);
    if (!editor.ok()) return false;
    editor.settle(10);  // the slide-in of the new modules is over
    for (int t = kVco; t < kNumModuleTypes; ++t) {
        gfx::Surface panel(kSlotColumnWidth, kRackHeight, editor.image().scale());
        panel.copy(editor.image(), columnX(t - 1), 0, kSlotColumnWidth, kRackHeight, 0, 0);
        const std::string path = dir + "/" + panelFile(t);
        if (!panel.writePng(path.c_str())) return false;
        std::printf("%s\n", path.c_str());
    }
    return true;
}

std::string generate(const std::string& name, const std::vector<ProgramInfo>& programs, bool& known) {
    known = true;
    for (int t = kVco; t < kNumModuleTypes; ++t) {
        if (name == std::string("controls ") + panelTable(t)->name) return controlsBlock(t);
        if (name == std::string("panel ") + panelTable(t)->name) return panelBlock(t);
    }
    if (name == "programs") return programsBlock(programs);
    if (name == "rack")
        return std::string("![The editor with program 0, \"") + programs.at(0).name + "\"](images/" + kRackFile + ")\n";
    known = false;
    return "";
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

int usage(const char* message) {
    if (message) std::fprintf(stderr, "tessarine-guide: %s\n", message);
    std::fprintf(stderr,
                 "usage: tessarine-guide GUIDE.md [--check] [--images DIR]\n       tessarine-guide --programs\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string guide, images;
    bool check = false, listPrograms = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--programs") {
            listPrograms = true;
        } else if (a == "--check") {
            check = true;
        } else if (a == "--images") {
            if (++i >= argc) return usage("--images needs a folder");
            images = argv[i];
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (guide.empty()) {
            guide = a;
        } else {
            return usage("more than one guide");
        }
    }
    if (listPrograms) {
        Tessarine synth(hostCallback);
        for (const ProgramInfo& p : designedPrograms(synth))
            std::printf("%d\t%s\n", p.number, spectrogramFile(p).c_str());
        return 0;
    }
    if (guide.empty()) return usage("no guide given");

    std::ifstream in(guide, std::ios::binary);
    if (!in) return std::fprintf(stderr, "tessarine-guide: cannot read %s\n", guide.c_str()), 1;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    Tessarine synth(hostCallback);
    const std::vector<ProgramInfo> programs = designedPrograms(synth);
    if (!images.empty() && !check && !renderPictures(synth, images)) {
        std::fprintf(stderr, "tessarine-guide: could not render the panels into %s\n", images.c_str());
        return 1;
    }

    // Each generated part: the marker line, the code's text, the end line.
    std::string out;
    std::vector<std::string> differing;
    std::size_t pos = 0;
    int parts = 0;
    while (true) {
        const std::size_t b = text.find(kBegin, pos);
        if (b == std::string::npos) break;
        const std::size_t nameStart = b + std::strlen(kBegin);
        const std::size_t nameEnd = text.find(kClose, nameStart);
        if (nameEnd == std::string::npos) return std::fprintf(stderr, "tessarine-guide: unclosed marker\n"), 1;
        const std::string name = text.substr(nameStart, nameEnd - nameStart);
        const std::size_t bodyStart = text.find('\n', nameEnd) + 1;
        const std::string endMarker = kEnd + name + kClose;
        const std::size_t e = text.find(endMarker, bodyStart);
        if (bodyStart == 0 || e == std::string::npos)
            return std::fprintf(stderr, "tessarine-guide: no end marker for \"%s\"\n", name.c_str()), 1;
        bool known = false;
        const std::string body = generate(name, programs, known);
        if (!known) return std::fprintf(stderr, "tessarine-guide: unknown generated part \"%s\"\n", name.c_str()), 1;
        if (text.compare(bodyStart, e - bodyStart, body) != 0) differing.push_back(name);
        out += text.substr(pos, bodyStart - pos) + body;
        pos = e;
        ++parts;
    }
    out += text.substr(pos);

    if (check) {
        // The pictures the generated parts name, beside the guide.
        const std::size_t slash = guide.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : guide.substr(0, slash);
        std::vector<std::string> missing;
        if (text.find(std::string("images/") + kRackFile) != std::string::npos &&
            !fileExists(dir + "/images/" + kRackFile))
            missing.push_back(std::string("images/") + kRackFile);
        for (int t = kVco; t < kNumModuleTypes; ++t)
            if (text.find("images/" + panelFile(t)) != std::string::npos &&
                !fileExists(dir + "/images/" + panelFile(t)))
                missing.push_back("images/" + panelFile(t));
        for (const ProgramInfo& p : programs)
            if (!fileExists(dir + "/images/programs/" + spectrogramFile(p)))
                missing.push_back("images/programs/" + spectrogramFile(p));
        for (const std::string& n : differing)
            std::fprintf(
                stderr,
                "tessarine-guide: %s: the generated part \"%s\" differs from the code's; run bash scripts/guide.sh\n",
                guide.c_str(), n.c_str());
        for (const std::string& m : missing)
            std::fprintf(stderr, "tessarine-guide: %s: %s is missing\n", guide.c_str(), m.c_str());
        if (parts == 0) std::fprintf(stderr, "tessarine-guide: %s has no generated parts\n", guide.c_str());
        return differing.empty() && missing.empty() && parts > 0 ? 0 : 1;
    }
    if (out != text) {
        std::ofstream o(guide, std::ios::binary);
        o << out;
        if (!o) return std::fprintf(stderr, "tessarine-guide: cannot write %s\n", guide.c_str()), 1;
    }
    std::printf("%s: %d generated parts, %zu rewritten\n", guide.c_str(), parts, differing.size());
    return 0;
}
