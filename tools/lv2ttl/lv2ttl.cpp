// Writes the Turtle files of the LV2 bundle from the parameter registry and
// the factory bank: the manifest, the plug-in and UI description (one control
// port per parameter with program 0's value as its default) and the designed
// programs as presets with their port values and patch text.
//   tessarine-lv2ttl BUNDLE_DIR
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Instrument.h"
#include "lv2/Lv2Ports.h"
#include "modular/Jacks.h"
#include "platform/Profile.h"

namespace {

// Prefixes hold only within one Turtle document, so each of the three files starts with this text.
const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Indexed by the module type code, so the order must stay that of the codes; writeControlPort asks
// for all eight.
const char* const kModuleTypeNames[8] = {"Empty", "VCO", "VCF", "VCA", "ADSR", "LFO", "MISC", "SEQ"};

// A float as Turtle reads it back to the same float: nine significant
// digits, always with a decimal point or an exponent.
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", (double)v);
    std::string s = text;
    // A bare "1" would be read as an integer, so it becomes "1.0", while "0.5" and "1e-05" stay as
    // they are. The n in the set keeps the suffix off "nan" and "inf".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Escapes the quote and the backslash, the two characters that would end or alter the literal. The
// text must hold no line break, which this form of Turtle string does not allow.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Three bytes make a 24-bit number that is cut into four 6-bit digits, highest first. Bytes
// missing at the end count as zero and their digits become '=': the single byte 0x4D gives "TQ==".
// Empty input gives an empty string.
std::string base64(const unsigned char* data, std::size_t size) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t n = (std::uint32_t)data[i] << 16;
        if (i + 1 < size) n |= (std::uint32_t)data[i + 1] << 8;
        if (i + 2 < size) n |= data[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < size ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < size ? digits[n & 63] : '=';
    }
    return out;
}

// The name of jack code n as a scale point.
std::string jackSourceName(int n) {
    if (n == 0) return "Unplugged";
    if (n == 41) return "Keyboard CV";
    if (n == 42) return "Keyboard Gate";
    char text[32];
    // Codes 1 to 40 are ten slots of four outputs each: code 7 gives (7 - 1) / 4 + 1 = 2 and (7 -
    // 1) % 4 + 1 = 3, so "Slot 2 output 3".
    std::snprintf(text, sizeof text, "Slot %d output %d", (n - 1) / 4 + 1, (n - 1) % 4 + 1);
    return text;
}

// Goes by the parameter's name alone, with case respected, so a parameter whose name contains "Jk"
// gets the list of jack sources.
bool isJack(const char* name) { return std::strstr(name, "Jk") != nullptr; }
bool isModuleType(int index) { return isModuleTypeParam(index); }

// One control port: range 0..1, the default, and for coded choices their
// positions.
void writeControlPort(std::string& out, int index, const ParamRecord& e, float defaultValue, bool last) {
    out += "    [\n        a lv2:InputPort , lv2:ControlPort ;\n";
    out += "        lv2:index " + std::to_string(index) + " ;\n";
    out += "        lv2:symbol " + quoted(e.name) + " ;\n";
    out += "        lv2:name " + quoted(e.name) + " ;\n";
    out += "        lv2:default " + number(defaultValue) + " ;\n";
    // The statement is left open here: a branch below may add properties, each starting with its
    // own semicolon, and the last line of the function closes the port.
    out += "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ";
    auto scalePoints = [&](int count, auto label) {
        out += ";\n        lv2:portProperty lv2:enumeration ;\n        lv2:scalePoint ";
        for (int k = 0; k < count; ++k) {
            out += "[ rdfs:label " + quoted(label(k)) + " ; rdf:value " + number(jackValue(k)) + " ]";
            out += k + 1 < count ? " ,\n            " : " ";
        }
    };
    // The first match wins, so a module type or a jack is written as an enumeration whatever its
    // role. A parameter that matches no branch stays a plain 0..1 control.
    if (isModuleType(index)) {
        // The type code is trunc(101 v): the value k / 100 selects type k.
        scalePoints(8, [](int k) { return std::string(kModuleTypeNames[k]); });
    } else if (isJack(e.name)) {
        // 43 covers the codes 0 to 42: unplugged, the forty slot outputs and the two keyboard
        // sources.
        scalePoints(43, [](int k) { return jackSourceName(k); });
    } else if (e.role == kRoleSwitch2) {
        // Two positions: off below 0.5, on from 0.5.
        out += ";\n        lv2:portProperty lv2:toggled ";
    }
    // A port that is not the last leaves a comma, so another port must follow it in the same
    // lv2:port list.
    out += last ? "\n    ] ;\n" : "\n    ] , ";
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    // Binary mode keeps the line ends as written on every platform. If the file could not be
    // opened, the stream is already in a failed state, nothing is written and the result is false.
    f << text;
    return (bool)f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessarine-lv2ttl BUNDLE_DIR\n");
        return 2;
    }
    // An instance with the factory bank the plug-in carries, reading and
    // writing no settings file.
    Instrument instrument(std::make_unique<ControllerMap>(platform::ProfileText()));
    if (!instrument.factoryBankLoaded()) {
        std::fprintf(stderr, "tessarine-lv2ttl: the factory bank is missing\n");
        return 1;
    }
    const std::string dir = argv[1];
    const std::string plugin = std::string("<") + lv2port::kPluginUri + ">";
    const std::string uiUri = std::string("<") + lv2port::kUiUri + ">";

    // The designed programs: every program not named "Empty".
    std::vector<int> designed;
    // A program's place in this list plus one is its preset number, so unused programs leave no
    // gaps: if 0, 1 and 3 are designed, program 3 becomes preset 3.
    for (int p = 0; p < SynthEngine::kNumPrograms; ++p) {
        char name[32];
        instrument.program(p).name.get(name, sizeof name);
        if (std::strcmp(name, "Empty") != 0) designed.push_back(p);
    }

    // ---- the manifest ----
    std::string manifest = kPrefixes;
    // Hosts read the manifest first to find what the bundle holds, and follow rdfs:seeAlso for the
    // rest. The names in angle brackets without a scheme are relative to the bundle's directory.
    manifest += plugin + "\n    a lv2:Plugin , lv2:InstrumentPlugin ;\n    lv2:binary <" + lv2port::kPluginBinary +
                "> ;\n    rdfs:seeAlso <Tessarine.ttl> .\n\n";
    manifest += uiUri + "\n    a ui:X11UI ;\n    ui:binary <" + lv2port::kUiBinary +
                "> ;\n    rdfs:seeAlso <Tessarine.ttl> .\n";
    // The numbering must agree with the loop that writes presets.ttl, since the manifest entry and
    // the full preset are joined by their URI.
    for (std::size_t n = 0; n < designed.size(); ++n) {
        char name[32];
        instrument.program(designed[n]).name.get(name, sizeof name);
        manifest += "\n<" + std::string(lv2port::kPresetUriBase) + std::to_string(n + 1) + ">\n    a pset:Preset ;\n" +
                    "    lv2:appliesTo " + plugin + " ;\n    rdfs:label " + quoted(name) +
                    " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }

    // ---- the plug-in and its UI ----
    instrument.setProgram(0);
    std::string desc = kPrefixes;
    desc += plugin + "\n    a lv2:Plugin , lv2:InstrumentPlugin ;\n";
    desc += "    doap:name \"Tessarine\" ;\n    doap:maintainer [ foaf:name \"Nubrix\" ] ;\n";
    desc +=
        "    rdfs:comment \"A polyphonic modular synthesizer: ten module slots, patch cables, delay and chorus.\" ;\n";
    desc += "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n";
    desc += "    lv2:requiredFeature urid:map ;\n    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n";
    desc += "    lv2:extensionData state:interface , opts:interface ;\n    opts:supportedOption param:sampleRate ;\n";
    desc += "    ui:ui " + uiUri + " ;\n    lv2:port ";
    ParameterRegistry& registry = instrument.registry();
    // getParameter reads the selected program, so program 0 must still be selected here. The port
    // index is the parameter index, and last is false throughout because the event and audio ports
    // continue the list.
    for (int i = 0; i < kNumParams; ++i) writeControlPort(desc, i, registry[i], instrument.getParameter(i), false);
    desc +=
        "[\n        a lv2:InputPort , atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        "        atom:supports midi:MidiEvent , time:Position ;\n        lv2:designation lv2:control ;\n"
        "        lv2:index " +
        std::to_string(lv2port::kEventsIn) +
        " ;\n        lv2:symbol \"events\" ;\n"
        "        lv2:name \"MIDI in\"\n    ] , [\n"
        "        a lv2:OutputPort , lv2:AudioPort ;\n        lv2:index " +
        std::to_string(lv2port::kAudioLeft) +
        " ;\n        lv2:symbol \"out_left\" ;\n        lv2:name \"Left\"\n    ] , [\n"
        "        a lv2:OutputPort , lv2:AudioPort ;\n        lv2:index " +
        std::to_string(lv2port::kAudioRight) +
        " ;\n        lv2:symbol \"out_right\" ;\n        lv2:name \"Right\"\n    ] , [\n"
        "        a lv2:OutputPort , atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        "        lv2:index " +
        std::to_string(lv2port::kNotifyOut) +
        " ;\n        lv2:symbol \"notify\" ;\n"
        "        lv2:name \"Notify\" ;\n        rsz:minimumSize " +
        std::to_string(lv2port::kNotifyMinimumSize) + "\n    ] .\n\n";
    desc += uiUri + "\n    a ui:X11UI ;\n    ui:binary <" + lv2port::kUiBinary + "> ;\n";
    desc += "    lv2:requiredFeature urid:map ;\n";
    desc += "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , opts:options ;\n";
    desc += "    lv2:extensionData ui:idleInterface ;\n";
    // Asks the host to pass the events of the notify port on to the UI; the symbol must be the one
    // given to that output port above.
    desc += "    ui:portNotification [\n        ui:plugin " + plugin +
            " ;\n        lv2:symbol \"notify\" ;\n        ui:protocol atom:eventTransfer\n    ] .\n";

    // ---- the presets ----
    std::string presets = kPrefixes;
    for (std::size_t n = 0; n < designed.size(); ++n) {
        // Both the port values and the chunk below are taken from the selected program, so it has
        // to be selected before either is read.
        instrument.setProgram(designed[n]);
        char name[32];
        instrument.program(designed[n]).name.get(name, sizeof name);
        presets += "<" + std::string(lv2port::kPresetUriBase) + std::to_string(n + 1) + ">\n    a pset:Preset ;\n";
        presets += "    lv2:appliesTo " + plugin + " ;\n    rdfs:label " + quoted(name) + " ;\n    lv2:port ";
        for (int i = 0; i < kNumParams; ++i) {
            // A host matches preset values to ports by symbol, so this must be the same registry
            // name that writeControlPort uses.
            presets += "[ lv2:symbol " + quoted(registry[i].name) + " ; pset:value " +
                       number(instrument.getParameter(i)) + " ]";
            presets += i + 1 < kNumParams ? " ,\n        " : " ;\n";
        }
        // The patch text: the program chunk up to its last entry.
        void* data = nullptr;
        const int total = instrument.getChunk(&data, true);
        const char* text = static_cast<const char*>(data);
        // The scan starts after the first four bytes and steps over entries that each end in a
        // zero byte; an empty entry or the end of the chunk stops it. With "ab" and "c" in it, end
        // goes 4, 7, 9, so the last entry keeps its zero and what follows is dropped. Each entry
        // must end inside the chunk.
        int end = 4;
        while (end < total && text[end] != 0) end += (int)std::strlen(text + end) + 1;
        // Base64 is needed because the text contains zero bytes between its entries, which a
        // Turtle string cannot carry.
        presets += "    state:state [\n        <" + std::string(lv2port::kPatchKey) + "> \"" +
                   base64(reinterpret_cast<const unsigned char*>(text), (std::size_t)end) +
                   "\"^^xsd:base64Binary\n    ] .\n\n";
    }

    // All three texts are complete before the first file is opened, so a missing factory bank
    // leaves the bundle untouched. The first failed write skips the files after it. The directory
    // must already exist, as opening a file does not create it.
    if (!writeFile(dir + "/manifest.ttl", manifest) || !writeFile(dir + "/Tessarine.ttl", desc) ||
        !writeFile(dir + "/presets.ttl", presets)) {
        std::fprintf(stderr, "tessarine-lv2ttl: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
