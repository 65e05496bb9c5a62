#include "platform/Profile.h"

#include <windows.h>

// On Windows the file is read and written by the system's profile functions,
// which keep every line that is not touched, update a key where it stands and
// append a new key at the end of its section. Reads go to the file at the
// time of the call. setString only queues a write, and save() hands the queue
// to WritePrivateProfileStringA in the order the writes were made. The
// caller's thread does all of it; the instance touches its settings file only
// while it is built and destroyed.

namespace platform {

namespace {

// A default that no value in a settings file can equal.
constexpr char kMissing[] = "\x01\x02missing\x02\x01";

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

bool ProfileFile::has(const char* section, const char* key) const {
    // An empty name would make the profile functions read the system's own
    // win.ini.
    if (path_.empty()) return false;
    char value[sizeof kMissing + 1] = {};
    GetPrivateProfileStringA(section, key, kMissing, value, (DWORD)sizeof value, path_.c_str());
    return std::string(value) != kMissing;
}

int ProfileFile::getInt(const char* section, const char* key, int defaultValue) const {
    if (path_.empty()) return defaultValue;
    // The answer is unsigned; negative numbers in the file come back in two's
    // complement and are meant to be read as signed 32-bit values.
    return (int)GetPrivateProfileIntA(section, key, defaultValue, path_.c_str());
}

void ProfileFile::setString(const char* section, const char* key, const std::string& value) {
    writes_.push_back({section, key, value});
}

bool ProfileFile::save() {
    if (path_.empty()) return false;
    bool ok = true;
    for (const Write& w : writes_)
        if (!WritePrivateProfileStringA(w.section.c_str(), w.key.c_str(), w.value.c_str(), path_.c_str())) ok = false;
    // Writes the system's cached copy of the file out now.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
    return ok;
}

}  // namespace platform
