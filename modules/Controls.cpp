/*
 * Picks the table rows that a parameter change touches, reads each control's current value from
 * its binding and formats it as text, through lawValue where the readout shows the law's result.
 */
#include "modules/Controls.h"

#include "core/PortableMath.h"
#include "modules/ModuleIo.h"

float lawValue(const ControlRow& c, float v) {
    switch (c.law) {
    case Law::Linear:
        return c.lo + (c.hi - c.lo) * v;
    case Law::Squared:
        return c.hi * (v * v);
    case Law::Cubed:
        return v * v * v;
    case Law::Exponential:
        // lo divides here, so it must not be 0; with 10..10000, v = 0.5 gives 10 * 1000^0.5, about
        // 316.
        return c.lo * portable::powf(c.hi / c.lo, v);
    case Law::Steps:
        return c.lo + (float)stepIndex(v, c.steps);
    case Law::Switch:
        return (float)stepIndex(v, 2);
    }
    return v;
}

namespace {

void writeReadout(const ControlRow& c, ParamBinding& b) {
    const float v = b.get();
    switch (c.readout) {
    case ReadoutFormat::Percent:
        readoutPercent(b.text, v);
        break;
    case ReadoutFormat::WholePercent:
        readoutInt(b.text, (long)(100.0f * v), false, "%");
        break;
    case ReadoutFormat::Signed:
        readoutInt(b.text, (long)lawValue(c, v), true, "");
        break;
    case ReadoutFormat::Cents:
        // The cast drops the fraction towards zero; v = 0.25 gives -50.
        readoutInt(b.text, (long)(200.0f * (v - 0.5f)), true, " cent");
        break;
    case ReadoutFormat::Milliseconds:
        readoutInt(b.text, (long)lawValue(c, v), false, " msec");
        break;
    case ReadoutFormat::None:
    // These leave the text as it is, so a module can write its own before or after this call.
    case ReadoutFormat::Hertz:
    case ReadoutFormat::CycleTime:
        break;
    }
}

}  // namespace

void writeReadouts(const PanelTable& table, ModuleIo& slot, int changed) {
    if (changed < kPosSli) {  // the type (or everything after a rate change)
        for (const ControlRow& c : table.controls) writeReadout(c, slot.control(c.control));
    } else if (const ControlRow* c = findControl(table, changed)) {
        writeReadout(*c, slot.control(changed));
    }
}
