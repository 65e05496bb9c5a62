#include "engine/ControllerMap.h"

#include <string>

#include "platform/ModulePath.h"
#include "platform/Profile.h"

namespace {
constexpr const char* kSection = "midicc";
constexpr int kFree = 255;
constexpr int kHighestController = 127;
}  // namespace

std::string ControllerMap::settingsPathFor(const std::string& libraryPath) {
    // Cut at the last "." of the file name (not of a folder name).
    size_t slash = libraryPath.find_last_of("/\\");
    size_t dot = libraryPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return libraryPath.substr(0, dot) + ".ini";
    return libraryPath + ".ini";
}

std::string ControllerMap::defaultSettingsPath() {
    std::string lib = platform::ownModulePath();
    return lib.empty() ? std::string() : settingsPathFor(lib);
}

ControllerMap::ControllerMap(const std::string& path) : path_(path) {
    for (int j = 0; j < kNumParams; ++j) {
        controllers_[j] = kFree;
        parameters_[j] = 0;
    }
    const ParamDef* defs = parameterDefinitions();
    platform::ProfileFile file(path_);
    for (int i = 0; i < kNumParams; ++i) insert(file.getInt(kSection, defs[i].name, defs[i].defaultController), i);
}

void ControllerMap::insert(int c, int i) {
    int j = 0;
    while (j < kNumParams && controllers_[j] <= c) ++j;
    if (j >= kNumParams) return;  // controller numbers of 255 and more are never stored
    for (int k = kNumParams - 1; k > j; --k) {
        controllers_[k] = controllers_[k - 1];
        parameters_[k] = parameters_[k - 1];
    }
    controllers_[j] = c;
    parameters_[j] = i;
}

ControllerMap::Range ControllerMap::pairsFor(int c) const {
    if (c < 1 || c > kHighestController) return {};
    // The controllers are sorted: the pairs of c lie side by side.
    int first = 0;
    while (first < kNumParams && controllers_[first] < c) ++first;
    int last = first;
    while (last < kNumParams && controllers_[last] == c) ++last;
    return {first, last};
}

void ControllerMap::save() const {
    if (path_.empty()) return;
    const ParamDef* defs = parameterDefinitions();
    platform::ProfileFile file(path_);
    for (int i = 0; i < kNumParams; ++i) {
        int c = 0;
        for (int j = 0; j < kNumParams; ++j) {
            if (controllers_[j] != kFree && parameters_[j] == i) {
                c = controllers_[j];
                break;
            }
        }
        file.setString(kSection, defs[i].name, std::to_string(c));
    }
    file.save();  // a read-only folder is not an error
}

ControllerMap::~ControllerMap() { save(); }
