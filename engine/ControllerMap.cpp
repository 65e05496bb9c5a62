#include "engine/ControllerMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

template <class Settings>
void ControllerMap::read(const Settings& settings) {
    const ParamDef* defs = parameterDefinitions();
    int read[kNumParams];
    for (int i = 0; i < kNumParams; ++i) read[i] = settings.getInt(kSection, defs[i].name, defs[i].defaultController);
    // Inserting the pairs one by one in parameter order, each before the
    // first stored controller greater than its own, sorts them by controller
    // and, among equal controllers, by parameter; numbers of 255 and more
    // find no such position and are never stored. Each pair is sorted as one
    // number: the controller (its sign bit flipped, so that unsigned order
    // is signed order) above the parameter index.
    std::uint64_t pairs[kNumParams];
    int j = 0;
    for (int i = 0; i < kNumParams; ++i)
        if (read[i] < kFree) pairs[j++] = (std::uint64_t)((std::uint32_t)read[i] ^ 0x80000000u) << 32 | (std::uint32_t)i;
    if (!std::is_sorted(pairs, pairs + j)) std::sort(pairs, pairs + j);
    const int stored = j;
    for (j = 0; j < stored; ++j) {
        controllers_[j] = (int)((std::uint32_t)(pairs[j] >> 32) ^ 0x80000000u);
        parameters_[j] = (int)(std::uint32_t)pairs[j];
    }
    for (; j < kNumParams; ++j) {
        controllers_[j] = kFree;
        parameters_[j] = 0;
    }
}

ControllerMap::ControllerMap(const std::string& path) : path_(path) {
    platform::ProfileFile file(path_);
    rewrite_ = file.usable();
    if (!rewrite_)
        std::fprintf(stderr, "Tessarine: settings file %s; this instance uses the default MIDI controllers and leaves the file as it is\n",
                     file.problem().c_str());
    read(file);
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

ControllerMap::ControllerMap(const platform::ProfileText& settings) { read(settings); }

template <class Settings>
void ControllerMap::write(Settings& settings) const {
    // Each parameter's controller: that of its pair (there is at most one),
    // 0 without one.
    int controllerOf[kNumParams] = {};
    for (int j = 0; j < kNumParams; ++j)
        if (controllers_[j] != kFree) controllerOf[parameters_[j]] = controllers_[j];
    const ParamDef* defs = parameterDefinitions();
    for (int i = 0; i < kNumParams; ++i) settings.setString(kSection, defs[i].name, std::to_string(controllerOf[i]));
}

void ControllerMap::writeTo(platform::ProfileText& settings) const { write(settings); }

void ControllerMap::save() const {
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
