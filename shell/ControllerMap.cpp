/*
 * Keeps the assignment of MIDI controllers to parameters in two parallel arrays, sorted by
 * controller number, with 255 marking the free places at the end. Construction fills them from the
 * settings, taking the definition table's default for a missing key, and destruction writes them
 * back through a freshly opened file.
 */
#include "shell/ControllerMap.h"

#include <cstdio>
#include <string>

#include "platform/ModulePath.h"
#include "platform/Profile.h"

namespace {
constexpr const char* kSection = "midicc";
constexpr int kFree = 255;
}  // namespace

std::string ControllerMap::settingsPathFor(const std::string& libraryPath) {
    // Cut at the last "." of the file name (not of a folder name).
    size_t slash = libraryPath.find_last_of("/\\");
    // In "/a.b/synth" the last dot lies before the last slash, so ".ini" is appended;
    // "/a/synth.dll" becomes "/a/synth.ini".
    size_t dot = libraryPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return libraryPath.substr(0, dot) + ".ini";
    return libraryPath + ".ini";
}

std::string ControllerMap::defaultSettingsPath() {
    std::string lib = platform::ownModulePath();
    return lib.empty() ? std::string() : settingsPathFor(lib);
}

template <class Settings>
void ControllerMap::read(const Settings& settings) {
    for (int j = 0; j < kNumParams; ++j) {
        controllers_[j] = kFree;
        parameters_[j] = 0;
    }
    const ParamDef* defs = parameterDefinitions();
    for (int i = 0; i < kNumParams; ++i) insert(settings.getInt(kSection, defs[i].name, defs[i].defaultController), i);
}

ControllerMap::ControllerMap(const std::string& path) : path_(path) {
    platform::ProfileFile file(path_);
    rewrite_ = file.usable();
    if (!rewrite_)
        std::fprintf(stderr, "Tessarine: settings file %s; this instance uses the default MIDI controllers and leaves the file as it is\n",
                     file.problem().c_str());
    read(file);
}

ControllerMap::ControllerMap(const platform::ProfileText& settings) { read(settings); }

// With 1, 7, 7 stored, a new 7 goes to place 3, because equal numbers are passed over; parameters
// sharing a controller stay in order of insertion.
void ControllerMap::insert(int c, int i) {
    int j = 0;
    while (j < kNumParams && controllers_[j] <= c) ++j;
    if (j >= kNumParams) return;  // controller numbers of 255 and more are never stored
    // Runs from the end down so that each entry is copied before it is overwritten.
    for (int k = kNumParams - 1; k > j; --k) {
        controllers_[k] = controllers_[k - 1];
        parameters_[k] = parameters_[k - 1];
    }
    controllers_[j] = c;
    parameters_[j] = i;
}

template <class Settings>
void ControllerMap::write(Settings& settings) const {
    const ParamDef* defs = parameterDefinitions();
    for (int i = 0; i < kNumParams; ++i) {
        int c = 0;
        // The first match wins, the lowest controller if the parameter has several; a parameter
        // without an entry is written as 0.
        for (int j = 0; j < kNumParams; ++j) {
            if (controllers_[j] != kFree && parameters_[j] == i) {
                c = controllers_[j];
                break;
            }
        }
        settings.setString(kSection, defs[i].name, std::to_string(c));
    }
}

void ControllerMap::writeTo(platform::ProfileText& settings) const { write(settings); }

void ControllerMap::save() const {
    // After an unusable read the map started from the defaults, and writing it would replace the
    // assignments in the file.
    if (path_.empty() || !rewrite_) return;
    // The file as it is now: lines that others changed since it was read stay.
    platform::ProfileFile file(path_);
    if (file.usable()) {
        write(file);
        if (file.save()) return;
    }
    // No file and no folder to make one in is not worth a line.
    if (!file.problem().empty())
        std::fprintf(stderr, "Tessarine: settings file %s; it is left as it is\n", file.problem().c_str());
}

ControllerMap::~ControllerMap() { save(); }
