// The editor's sizes: the zoom steps from 100 % (the 855 x 550 editor) to
// 200 %, and the choice remembered in the settings file beside the library,
// in a section of its own:
//   [editor]
//   Zoom=150
#pragma once

#include <string>

// The steps the editor offers, in percent.
constexpr int kZoomSteps[] = {100, 125, 150, 175, 200};
constexpr int kZoomStepCount = (int)(sizeof kZoomSteps / sizeof kZoomSteps[0]);
constexpr int kDefaultZoom = 100;

// The step nearest to a percentage (halves go up); 100 below the steps, 200
// above them.
int nearestZoomStep(double percent);
// Index of a step in kZoomSteps, -1 when it is none.
int zoomStepIndex(int percent);

// User-interface thread. The zoom remembered in the settings file at path
// (a step; a value between the steps goes to the nearest), or 0 when the
// file holds none (no key, no file, no path, or a value that is no
// percentage of 1 or more).
int readZoomSetting(const std::string& path);
// User-interface thread. Writes Zoom=percent into the [editor] section of the
// settings file at path, leaving every other line as it is. False when the
// file cannot be written (or there is no path).
bool writeZoomSetting(const std::string& path, int percent);

// What the rack screen needs of the editor for the menu of sizes.
class ZoomControl {
public:
    // The zoom the editor shows now, in percent.
    virtual int zoom() const = 0;
    // A size chosen in the menu; the editor takes it once the pointer event
    // that chose it has been handled (at its next idle).
    virtual void requestZoom(int percent) = 0;

protected:
    ~ZoomControl() = default;
};
