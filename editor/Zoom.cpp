/*
 * Snaps percentages to the fixed steps and carries the zoom to and from a settings file.
 */
#include "editor/Zoom.h"

#include <cmath>

#include "platform/Profile.h"

namespace {
constexpr const char* kSection = "editor";
constexpr const char* kKey = "Zoom";
}  // namespace

int nearestZoomStep(double percent) {
    int best = kZoomSteps[0];
    // The steps ascend, so <= gives a tie to the larger: 112.5 is 12.5 from both 100 and 125 and
    // yields 125.
    for (int step : kZoomSteps)
        if (std::fabs(percent - step) <= std::fabs(percent - best)) best = step;
    return best;
}

int zoomStepIndex(int percent) {
    for (int i = 0; i < kZoomStepCount; ++i)
        if (kZoomSteps[i] == percent) return i;
    return -1;
}

int readZoomSetting(const std::string& path) {
    if (path.empty()) return 0;
    const platform::ProfileFile file(path);
    if (!file.has(kSection, kKey)) return 0;
    const int v = file.getInt(kSection, kKey, 0);
    // Without the test, 0 or less would snap to 100 and pass for a stored choice.
    return v >= 1 ? nearestZoomStep(v) : 0;
}

bool writeZoomSetting(const std::string& path, int percent) {
    if (path.empty()) return false;
    platform::ProfileFile file(path);
    // Written unsnapped: 140 reads back as 150.
    file.setString(kSection, kKey, std::to_string(percent));
    return file.save();
}
