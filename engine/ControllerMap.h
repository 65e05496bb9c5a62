// MIDI controller map: (controller number, parameter index) pairs read from
// the settings file beside the library when the instance is built, used by
// the audio thread for control changes, and written back at destruction.
#pragma once

#include <string>

#include "engine/Parameters.h"

namespace platform {
class ProfileText;
}

class ControllerMap {
public:
    // Reads the settings file at path (built from the library's own path).
    // A file that exists but cannot be read as settings gives the default
    // controllers, one line on stderr, and is never rewritten.
    explicit ControllerMap(const std::string& path);
    ControllerMap() : ControllerMap(defaultSettingsPath()) {}
    // A map from settings text in memory; it has no file to write.
    explicit ControllerMap(const platform::ProfileText& settings);
    // Rewrites the settings file.
    ~ControllerMap();

    // The library's full file name with its extension replaced by ".ini"
    // (".ini" appended when the name has no extension).
    static std::string defaultSettingsPath();
    static std::string settingsPathFor(const std::string& libraryPath);

    int count() const { return kNumParams; }
    int controller(int j) const { return controllers_[j]; }
    int parameter(int j) const { return parameters_[j]; }
    // The positions [first, last) of the pairs that controller c drives, in
    // insertion order. Empty for c outside 1..127: no MIDI message drives
    // controller 0, the "none" numbers below it, numbers above 127 that a
    // settings file may hold, or the free positions.
    struct Range {
        int first = 0, last = 0;
    };
    Range pairsFor(int c) const;
    const std::string& path() const { return path_; }

    // Writes the file now (also done by the destructor).
    void save() const;
    // Gives every parameter's key the map's controller (what save writes).
    void writeTo(platform::ProfileText& settings) const;

private:
    template <class Settings>
    void read(const Settings& settings);
    template <class Settings>
    void write(Settings& settings) const;

    std::string path_;
    bool rewrite_ = false;  // false for a file that could not be read
    int controllers_[kNumParams];
    int parameters_[kNumParams];
};
