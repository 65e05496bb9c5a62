// MIDI controller map: (controller number, parameter index) pairs read from
// the settings file beside the library when the instance is built, used by
// the audio thread for control changes, and written back at destruction.
//
// While the instance lives the editor may change the map: it learns a
// parameter's controller from the next control change, or forgets it. The
// pairs then have one writer, the audio thread, which also is their only
// reader: the editor's requests wait in atomics until the next control change
// reaches receive(), which applies them before that message is looked up.
// What the editor shows comes from a per-parameter copy of the controllers
// that the writer keeps up to date. Nothing on the audio thread allocates,
// locks or waits, and every map is its own: instances learning at the same
// time never see each other's requests.
#pragma once

#include <string>

#include "core/Atomic.h"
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

    // ---- learning (requests from any thread, completed on the audio thread) ----
    // True for the controllers a learn takes: 1..127 except the sustain pedal
    // (64) and all notes off (123, 126). Controller 0 drives no parameter
    // (and 0 in the settings file means none), so it is not taken either.
    static bool learnable(int controller);
    // The next learnable control change that reaches receive() gives its
    // controller to parameter 0..269, replacing the one it had; a learn still
    // waiting (of any parameter) is given up. Others are ignored.
    void learn(int parameter);
    // Gives up the waiting learn, if any.
    void cancelLearning() { learning_.store(kNotLearning); }
    // The parameter waiting for a controller, or -1.
    int learningParameter() const { return learning_.load(); }
    // The parameter loses its controller (its key then holds -1, "none").
    void forget(int parameter);
    // The controller 1..127 that drives parameter, as the editor asked for it
    // (a forget not yet applied already counts); -1 when no message drives it.
    int controllerFor(int parameter) const;
    // Audio thread, for every control change before its pairs are looked up
    // (controller: the message's second byte as sent): applies the forgets
    // asked for meanwhile, then completes a waiting learn with a learnable
    // controller.
    void receive(int controller) {
        if (requests_.load() != 0 || learning_.load() != kNotLearning) takeRequests(controller);
    }

    // Writes the file now (also done by the destructor).
    void save() const;
    // Gives every parameter's key the map's controller (what save writes).
    void writeTo(platform::ProfileText& settings) const;

private:
    template <class Settings>
    void read(const Settings& settings);
    template <class Settings>
    void write(Settings& settings) const;
    void takeRequests(int controller);
    // The writer's change of parameter's pair: removed, then (c, parameter)
    // inserted after the pairs of controller c, unless c is 255 or more.
    void assign(int parameter, int c);

    static constexpr int kNotLearning = -1;
    static constexpr int kNoRequest = 1 << 30;

    std::string path_;
    bool rewrite_ = false;  // false for a file that could not be read
    int controllers_[kNumParams];
    int parameters_[kNumParams];
    // Each parameter's controller as the pairs hold it (255: no pair),
    // for the other threads.
    Atomic<int> shown_[kNumParams];
    // A controller the editor asked parameter i to have (-1 to forget), or
    // kNoRequest; requests_ is non-zero while any waits.
    Atomic<int> request_[kNumParams];
    Atomic<int> requests_{0};
    Atomic<int> learning_{kNotLearning};
};
