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
        if (read[i] < kFree)
            pairs[j++] = (std::uint64_t)((std::uint32_t)read[i] ^ 0x80000000u) << 32 | (std::uint32_t)i;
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
    for (int i = 0; i < kNumParams; ++i) {
        shown_[i].store(read[i] < kFree ? read[i] : kFree);
        request_[i].store(kNoRequest);
    }
}

ControllerMap::ControllerMap(const std::string& path) : path_(path) {
    platform::ProfileFile file(path_);
    rewrite_ = file.usable();
    if (!rewrite_)
        std::fprintf(stderr,
                     "Tessarine: settings file %s; this instance uses the default MIDI controllers and leaves the file "
                     "as it is\n",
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

ControllerMap::~ControllerMap() {
    // Nobody processes audio any more: forgets still waiting are applied here.
    takeRequests(-1);
    save();
}

// ---------------------------------------------------------------- learning

bool ControllerMap::learnable(int controller) {
    return controller >= 1 && controller <= kHighestController && controller != 64 && controller != 123 &&
           controller != 126;
}

void ControllerMap::learn(int parameter) {
    if (parameter >= 0 && parameter < kNumParams) learning_.store(parameter);
}

void ControllerMap::forget(int parameter) {
    if (parameter < 0 || parameter >= kNumParams) return;
    request_[parameter].store(-1);
    requests_.exchange(1);  // releases the request to the audio thread's exchange below
}

int ControllerMap::controllerFor(int parameter) const {
    if (parameter < 0 || parameter >= kNumParams) return -1;
    int c = request_[parameter].load();
    if (c == kNoRequest) c = shown_[parameter].load();
    return c >= 1 && c <= kHighestController ? c : -1;
}

void ControllerMap::takeRequests(int controller) {
    if (requests_.exchange(0) != 0) {
        for (int i = 0; i < kNumParams; ++i) {
            if (request_[i].load() == kNoRequest) continue;
            const int c = request_[i].exchange(kNoRequest);
            if (c != kNoRequest) assign(i, c);
        }
    }
    if (!learnable(controller)) return;
    // Only the learn that is still waiting takes the controller: one the
    // editor gave up (or replaced) meanwhile keeps its own course.
    int p = learning_.load();
    if (p != kNotLearning && learning_.raw().compare_exchange_strong(p, kNotLearning, std::memory_order_acq_rel))
        assign(p, controller);
}

void ControllerMap::assign(int parameter, int c) {
    int j = 0;
    while (j < kNumParams && (controllers_[j] == kFree || parameters_[j] != parameter)) ++j;
    if (j < kNumParams) {
        for (; j + 1 < kNumParams; ++j) {
            controllers_[j] = controllers_[j + 1];
            parameters_[j] = parameters_[j + 1];
        }
        controllers_[kNumParams - 1] = kFree;
        parameters_[kNumParams - 1] = 0;
    }
    if (c < kFree) {
        // After the pairs of c, as if inserted last; a position is free, since
        // every parameter has at most one pair and this one has none now.
        int at = 0;
        while (controllers_[at] <= c) ++at;
        for (int k = kNumParams - 1; k > at; --k) {
            controllers_[k] = controllers_[k - 1];
            parameters_[k] = parameters_[k - 1];
        }
        controllers_[at] = c;
        parameters_[at] = parameter;
    }
    shown_[parameter].store(c < kFree ? c : kFree);
}
