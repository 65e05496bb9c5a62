// What a module type's panel holds, one table per type: for each control of
// the slot that the type uses, its panel label and meaning, the law that
// turns the normalised value v (0..1) into what the module uses, the unit
// and range of the result, the readout, the value the control gets when the
// type is chosen from the module menu (and that Ctrl+click restores) and its
// number of positions; then the inputs with their menu defaults, the
// outputs and the lamps. Each type's header holds its table (with the names
// its routines use for their controls, jacks and outputs), so that whatever
// reads them needs no more than the headers: the module routines, the
// readouts, the editor's layout and the guide. Nothing reads them in the
// audio path's per-sample loops.
#pragma once

#include <cstdint>
#include <span>

#include "core/ParamLayout.h"
#include "core/Parameter.h"

// The slot's controls by their block position (ParamLayout.h): the six
// sliders, eight knobs and four switches.
enum Control : int {
    Sli1 = kPosSli,
    Sli2,
    Sli3,
    Sli4,
    Sli5,
    Sli6,
    Knb1 = kPosKnb,
    Knb2,
    Knb3,
    Knb4,
    Knb5,
    Knb6,
    Knb7,
    Knb8,
    Sw1 = kPosSw,
    Sw2,
    Sw3,
    Sw4,
};
// The slot's six jacks (inputs) and four outputs, numbered from 0.
enum Jack : int { Jk1 = 0, Jk2, Jk3, Jk4, Jk5, Jk6 };
enum Output : int { Out1 = 0, Out2, Out3, Out4 };

// How a control's value v becomes what the module uses (lo and hi are the
// range of the result).
enum class Law : std::uint8_t {
    Linear,       // lo + (hi - lo) v
    Squared,      // hi v^2 (lo is 0)
    Cubed,        // v^3: the slot's depths of the Mod 1..3 inputs
    Exponential,  // lo (hi / lo)^v
    Steps,        // lo + position, position = v >= 1 ? steps - 1 : trunc(steps v)
    Switch,       // off or on (steps 2)
};

// What the control's readout shows (the editor draws it while the control
// is dragged).
enum class ReadoutFormat : std::uint8_t {
    None,          // no readout
    Percent,       // "%.0f %" of 100 v
    WholePercent,  // "%d%" of trunc(100 v)
    Signed,        // "%+d" of the law's result
    Cents,         // "%+d cent" of trunc(200 (v - 0.5))
    Milliseconds,  // "%d msec" of trunc of the law's result
    Hertz,         // "%.2f Hz" of the law's result; the division while tempo-synced
    CycleTime,     // "%.0f msec" of 8000 / 1000^v (a step lasts 10000 / 1000^v ms); the division while synced
};

struct ControlRow {
    int control;          // Control
    const char* label;    // the panel's label
    const char* meaning;  // what it does
    Law law;
    float lo, hi;      // the law's range
    const char* unit;  // of the law's result ("" for a plain number)
    ReadoutFormat readout;
    float defaultValue;               // from the module menu and Ctrl+click
    int steps;                        // 0 continuous, else the number of positions
    const char* positions = nullptr;  // a switch's positions from the bottom, ", " between them
};

// An input jack or an output. An input's default is the jack value it gets
// from the module menu (0 unpatched, 0.41 the keyboard CV, 0.42 the Gate).
struct PortRow {
    int index;  // Jack or Output
    const char* label;
    const char* meaning;
    float defaultValue;
};

struct LampRow {
    int index;  // 0..7
    const char* label;
    const char* meaning;
};

struct PanelTable {
    const char* name;     // as the module menu shows it
    const char* summary;  // one sentence
    std::span<const ControlRow> controls;
    std::span<const PortRow> inputs;
    std::span<const PortRow> outputs;
    std::span<const LampRow> lamps;
};

// Jack values of the module menu's default cables.
constexpr float kPatchKeyboardCv = 0.41f;
constexpr float kPatchKeyboardGate = 0.42f;

// The row of a control or port in a type's table, or null when the type
// does not use it.
constexpr const ControlRow* findControl(const PanelTable& table, int control) {
    for (const ControlRow& c : table.controls)
        if (c.control == control) return &c;
    return nullptr;
}
constexpr const PortRow* findPort(std::span<const PortRow> ports, int index) {
    for (const PortRow& p : ports)
        if (p.index == index) return &p;
    return nullptr;
}
constexpr const PortRow* findInput(const PanelTable& table, int jack) { return findPort(table.inputs, jack); }
constexpr const PortRow* findOutput(const PanelTable& table, int output) { return findPort(table.outputs, output); }

// The slot's controls, jacks and readouts as a module routine sees them
// (ModuleIo.h). Writes the readouts whose format stands alone (everything
// but Hertz and CycleTime, which depend on a tempo switch and which the
// module writes): of every control in the table when changed (a block
// position) is the type's or below, else of that control only, if the table
// has it.
struct ModuleIo;
void writeReadouts(const PanelTable& table, ModuleIo& slot, int changed);
// The law's result for value v (for the guide and the tests; the module
// routines spell out their arithmetic where the bits matter).
float lawValue(const ControlRow& c, float v);
