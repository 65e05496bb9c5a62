// The LV2 plug-in's identity and ports, shared by the plug-in, its UI and the
// tool that writes the bundle's description: the URIs under the maker's
// domain, the port indices and the messages the plug-in and its UI exchange.
#pragma once

#include "core/ParamLayout.h"

namespace lv2port {

// The plug-in, its UI and the bundle's files.
constexpr const char* kPluginUri = "https://nubrix.org/plugins/tessarine";
constexpr const char* kUiUri = "https://nubrix.org/plugins/tessarine#ui";
// Preset n (1..38) of the factory bank: kPresetUriBase followed by n.
constexpr const char* kPresetUriBase = "https://nubrix.org/plugins/tessarine/presets/";
constexpr const char* kBundleName = "Tessarine.lv2";
constexpr const char* kPluginBinary = "Tessarine.so";
constexpr const char* kUiBinary = "TessarineUI.so";
constexpr const char* kSettingsFile = "Tessarine.ini";

// The saved state: the current program's patch text (the bytes of the
// program chunk up to its last entry), as an atom:Chunk.
constexpr const char* kPatchKey = "https://nubrix.org/plugins/tessarine#patch";
// A message on the notify output: parameter index (atom:Int) has the value
// (atom:Float) the plug-in holds, when that is not what its port last gave.
constexpr const char* kParameterChange = "https://nubrix.org/plugins/tessarine#ParameterChange";
constexpr const char* kIndexKey = "https://nubrix.org/plugins/tessarine#index";
constexpr const char* kValueKey = "https://nubrix.org/plugins/tessarine#value";

// A message on the notify output about 25 times a second while something
// changes (and at least once a second): the panel lamps (atom:Vector of 80 atom:Float, slot 1's eight lamps
// first) and the key held by each voice lane (atom:Vector of 8 atom:Int, 0
// for none), for the UI's rack.
constexpr const char* kActivity = "https://nubrix.org/plugins/tessarine#Activity";
constexpr const char* kLampsKey = "https://nubrix.org/plugins/tessarine#lamps";
constexpr const char* kKeysKey = "https://nubrix.org/plugins/tessarine#keys";
constexpr int kLamps = kNumSlots * 8;
constexpr int kLanes = 8;

// MIDI learn, kept by the plug-in's controller map. The UI asks on the event
// input: Learn (index atom:Int, the parameter to learn, -1 to give up) and
// Forget (index). The plug-in answers on the notify output with Controllers
// (learning atom:Int, the parameter waiting or -1; controllers: atom:Vector
// of 270 atom:Int, each parameter's controller 1..127 or -1), when anything
// changed and at least once a second.
constexpr const char* kLearn = "https://nubrix.org/plugins/tessarine#Learn";
constexpr const char* kForget = "https://nubrix.org/plugins/tessarine#Forget";
constexpr const char* kControllers = "https://nubrix.org/plugins/tessarine#Controllers";
constexpr const char* kLearningKey = "https://nubrix.org/plugins/tessarine#learning";
constexpr const char* kControllersKey = "https://nubrix.org/plugins/tessarine#controllers";

// Port indices: one control input per host parameter in registry order,
// then the event input, the two audio outputs and the notify output.
constexpr int kFirstControl = 0;
constexpr int kEventsIn = kNumParams;  // 270
constexpr int kAudioLeft = kNumParams + 1;
constexpr int kAudioRight = kNumParams + 2;
constexpr int kNotifyOut = kNumParams + 3;
constexpr int kNumPorts = kNumParams + 4;
// What the notify output needs to carry every parameter in one cycle.
constexpr int kNotifyMinimumSize = 32768;

}  // namespace lv2port
