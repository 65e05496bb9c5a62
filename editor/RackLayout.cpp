/*
 * Builds a constant placement table for the module types and copies from it into the caller's
 * array of screen areas, which the lookups here then search. initialAreas has to fill that array
 * first; its slot blocks have width 0, and so stay inactive, until applyModuleLayout gives them
 * the geometry of a module type. hitTest and findOutputArea therefore see whatever layout was
 * applied last. The table is built once, on first use, and does not change afterwards; the
 * changing state, cable swing included, lives in the caller's array.
 */
#include "editor/RackLayout.h"

#include "core/ParamLayout.h"
#include "modular/ModuleType.h"

namespace {

// Kind of each block entry before any module layout is applied. Entries that a
// module type does not use keep this kind, with width 0.
int blockKind(int entry) {
    // The tests rely on the block entries rising in this order: 15 and 16 come out as kAreaSwitch,
    // 17 and 18 as kAreaToggle, and everything from 29 up as a lamp.
    if (entry == kEntryTitle) return kAreaTitle;
    if (entry < kEntryKnb) return kAreaSlider;
    if (entry < kEntrySw) return kAreaKnob;
    if (entry < kEntrySw + 2) return kAreaSwitch;
    if (entry < kEntryJk) return kAreaToggle;
    if (entry < kEntryOut) return kAreaInput;
    if (entry < kEntryLamp) return kAreaOutput;
    return kAreaLamp;
}

struct LayoutTable {
    LayoutEntry e[kModuleTypes][kAreasPerSlot];
};

// Sizes of the kinds as placed by the module layouts.
constexpr int kSliderW = 15, kSliderH = 80;
constexpr int kKnobSize = 30;
constexpr int kLargeKnobSize = 50;
constexpr int kSwitchW = 15, kSwitchH = 50;
constexpr int kSwitch3W = 15, kSwitch3H = 30;
constexpr int kSmallSize = 15;  // jacks, toggles, lamps, small knobs

// Places the panel's areas of one module type; what each control starts
// at and how many positions it has come from the type's panel table
// (modules/Controls.h), see withPanelTable.
class TableBuilder {
public:
    explicit TableBuilder(LayoutTable& t) : t_(t) {}
    // The chosen type stays in force for all placements until the next call.
    void type(int ty) { ty_ = ty; }
    void slider(int entry, int x, int y) { put(entry, kAreaSlider, x, y, kSliderW, kSliderH); }
    void knob(int entry, int x, int y) { put(entry, kAreaKnob, x, y, kKnobSize, kKnobSize); }
    void largeKnob(int entry, int x, int y) { put(entry, kAreaLargeKnob, x, y, kLargeKnobSize, kLargeKnobSize); }
    void multiSwitch(int entry, int x, int y) { put(entry, kAreaSwitch, x, y, kSwitchW, kSwitchH); }
    void switch3(int entry, int x, int y) { put(entry, kAreaSwitch3, x, y, kSwitch3W, kSwitch3H); }
    void toggle(int entry, int x, int y) { put(entry, kAreaToggle, x, y, kSmallSize, kSmallSize); }
    void input(int entry, int x, int y) { put(entry, kAreaInput, x, y, kSmallSize, kSmallSize); }
    void output(int entry, int x, int y) { put(entry, kAreaOutput, x, y, kSmallSize, kSmallSize); }
    void lamp(int entry, int x, int y) { put(entry, kAreaLamp, x, y, kSmallSize, kSmallSize); }

private:
    void put(int entry, int kind, int x, int y, int w, int h) {
        // Steps and default start at 0 and are filled in later by withPanelTable. The kind is
        // replaced as well, so switch3 and largeKnob change an entry from the kind blockKind gave
        // it.
        t_.e[ty_][entry] = LayoutEntry{kind, x, y, w, h, 0, 0.0f};
    }
    LayoutTable& t_;
    int ty_ = 0;
};

// Block entry of Sli k, Knb k, Sw k, Jk k, Out k, Lamp k (k from 1).
constexpr int sli(int k) { return kEntrySli + k - 1; }
// knb(8) is 7 + 8 - 1 = 14, the last entry before the switches; a larger k would run into their
// entries.
constexpr int knb(int k) { return kEntryKnb + k - 1; }
constexpr int sw(int k) { return kEntrySw + k - 1; }
constexpr int jk(int k) { return kEntryJk + k - 1; }
constexpr int out(int k) { return kEntryOut + k - 1; }
constexpr int lamp(int k) { return kEntryLamp + k - 1; }

// Defaults and steps of the placed controls and input jacks from the panel
// tables. The block entries of the controls are their block positions.
void withPanelTable(LayoutTable& t) {
    for (int ty = kEmpty + 1; ty < kModuleTypes; ++ty) {
        const PanelTable& table = *panelTable(ty);
        for (int j = kEntrySli; j < kEntryJk; ++j) {
            LayoutEntry& e = t.e[ty][j];
            // An entry the layout left at width 0 keeps steps 0 and default 0, even if the panel
            // table has a row for it.
            if (const ControlRow* c = findControl(table, j); c && e.width > 0) {
                e.steps = c->steps;
                e.defaultValue = c->defaultValue;
            }
        }
        for (int j = kEntryJk; j < kEntryOut; ++j) {
            LayoutEntry& e = t.e[ty][j];
            // Inputs are looked up counting from 0, so entry 19, which is jk(1), asks for input 0.
            if (const PortRow* in = findInput(table, j - kEntryJk); in && e.width > 0)
                e.defaultValue = in->defaultValue;
        }
    }
}

LayoutTable buildTable() {
    LayoutTable t{};
    for (int ty = 0; ty < kModuleTypes; ++ty) {
        for (int j = 0; j < kAreasPerSlot; ++j) t.e[ty][j] = LayoutEntry{blockKind(j), 0, 0, 0, 0, 0, 0.0f};
        // The title's default is the type's own coded value, so restoring it gives the same
        // module: type 3 has 0.03, and trunc(0.03 * 101) is 3 again.
        t.e[ty][kEntryTitle] = LayoutEntry{kAreaTitle, 0, 0, kSlotColumnWidth, 20, 0, (float)ty / 100.0f};
    }
    TableBuilder b(t);

    b.type(kVco);
    b.slider(sli(1), 10, 70);
    b.slider(sli(2), 30, 70);
    b.slider(sli(4), 10, 350);
    b.slider(sli(5), 30, 350);
    b.slider(sli(6), 50, 350);
    // Both knobs are centred on (35, 270). Knb2 has to keep the higher entry number, because
    // hitTest searches from the last area down and the large square would otherwise cover it.
    b.largeKnob(knb(1), 10, 245);
    b.knob(knb(2), 20, 255);  // concentric with Knb1, hit first
    b.multiSwitch(sw(1), 10, 180);
    b.multiSwitch(sw(2), 40, 180);
    b.toggle(sw(3), 40, 335);
    b.input(jk(1), 10, 55);
    b.input(jk(2), 10, 310);
    b.input(jk(4), 10, 435);
    b.input(jk(5), 30, 435);
    b.input(jk(6), 50, 435);
    b.output(out(1), 50, 55);

    // The VCF's and VCA's three columns: a signal level slider under its
    // input at the top, a modulation depth slider over its input below.
    auto signalAndModColumns = [&] {
        // The columns stand at x offsets 10, 30 and 50. At the top the input ends at 70, where its
        // slider begins; below, the slider ends at 350 + 80 = 430, 5 pixels above its input. The
        // calls place into the type chosen last, so b.type has to come first.
        for (int k = 1; k <= 3; ++k) {
            b.slider(sli(k), 10 + 20 * (k - 1), 70);
            b.slider(sli(k + 3), 10 + 20 * (k - 1), 350);
            b.input(jk(k), 10 + 20 * (k - 1), 55);
            b.input(jk(k + 3), 10 + 20 * (k - 1), 435);
        }
    };
    b.type(kVcf);
    signalAndModColumns();
    b.knob(knb(1), 10, 230);
    b.knob(knb(2), 10, 270);
    b.switch3(sw(1), 15, 180);
    b.toggle(sw(3), 30, 335);
    b.toggle(sw(4), 50, 335);
    b.output(out(1), 50, 305);

    b.type(kVca);
    signalAndModColumns();
    b.knob(knb(1), 10, 180);
    b.toggle(sw(3), 30, 335);
    b.toggle(sw(4), 50, 335);
    b.output(out(1), 50, 255);

    b.type(kAdsr);
    // The lower half repeats the upper one 215 pixels further down: knobs from 40 and 255, jacks
    // and outputs at 220 and 435, lamps at 190 and 405.
    for (int k = 1; k <= 4; ++k) {
        b.knob(knb(k), 10, 40 + 40 * (k - 1));
        b.knob(knb(k + 4), 10, 255 + 40 * (k - 1));
    }
    b.input(jk(1), 10, 220);
    b.input(jk(2), 10, 435);
    b.output(out(1), 50, 220);
    b.output(out(2), 30, 220);
    b.output(out(3), 50, 435);
    b.output(out(4), 30, 435);
    b.lamp(lamp(1), 10, 190);
    b.lamp(lamp(2), 10, 405);

    b.type(kLfo);
    // The two halves are again 215 pixels apart.
    b.knob(knb(1), 10, 115);
    b.knob(knb(2), 10, 330);
    b.multiSwitch(sw(1), 15, 40);
    b.multiSwitch(sw(2), 15, 255);
    b.toggle(sw(3), 15, 155);
    b.toggle(sw(4), 15, 370);
    b.input(jk(1), 10, 220);
    b.input(jk(2), 10, 435);
    b.output(out(1), 30, 220);
    b.output(out(2), 50, 220);
    b.output(out(3), 30, 435);
    b.output(out(4), 50, 435);
    b.lamp(lamp(1), 50, 80);
    b.lamp(lamp(2), 50, 295);

    b.type(kMisc);
    {
        // The rows are uneven, so they are listed; inputs and outputs share only rows 80, 235 and
        // 330.
        const int jackY[5] = {80, 110, 235, 265, 330};
        const int outY[4] = {80, 170, 235, 330};
        for (int k = 1; k <= 5; ++k) b.input(jk(k), 10, jackY[k - 1]);
        for (int k = 1; k <= 4; ++k) b.output(out(k), 50, outY[k - 1]);
    }

    b.type(kSeq);
    b.slider(sli(1), 45, 35);
    for (int k = 1; k <= 8; ++k) {
        // Rows are 32 apart for 30-pixel knobs: the eighth starts at 165 + 224 = 389 and ends at
        // 419, clear of the jacks at 435.
        b.knob(knb(k), 10, 165 + 32 * (k - 1));
        b.lamp(lamp(k), 45, 165 + 32 * (k - 1));
    }
    b.switch3(sw(1), 10, 125);
    b.toggle(sw(3), 10, 40);
    b.toggle(sw(4), 10, 85);
    b.input(jk(1), 10, 435);
    b.output(out(1), 30, 435);
    b.output(out(2), 50, 435);
    // This has to follow all placements: it passes over entries of width 0, and a later put would
    // reset steps and default to 0.
    withPanelTable(t);
    return t;
}

const LayoutTable& table() {
    static const LayoutTable t = buildTable();
    return t;
}

// The fixed areas of the output column and the bottom bar, in table order.
struct FixedArea {
    int id, kind, x, y, width, height, steps;
    float defaultValue;
};
// Row i becomes area 370 + i. Unlike the module entries, x here is a screen position, not an
// offset within a column.
constexpr FixedArea kFixed[kFixedAreas] = {
    {kOMJk1, kAreaInput, 775, 50, 15, 15, 0, 0.0f},          {kOMJk2, kAreaInput, 795, 50, 15, 15, 0, 0.0f},
    {kOMJk3, kAreaInput, 815, 50, 15, 15, 0, 0.0f},          {kOMPan1, kAreaSmallKnob, 775, 70, 15, 15, 0, 0.5f},
    {kOMPan2, kAreaSmallKnob, 795, 70, 15, 15, 0, 0.5f},     {kOMPan3, kAreaSmallKnob, 815, 70, 15, 15, 0, 0.5f},
    {kOMVol1, kAreaSlider, 775, 90, 15, 80, 0, 0.8f},        {kOMVol2, kAreaSlider, 795, 90, 15, 80, 0, 0.0f},
    {kOMVol3, kAreaSlider, 815, 90, 15, 80, 0, 0.0f},        {kDelayTime, kAreaKnob, 775, 185, 30, 30, 0, 0.5f},
    {kDelayLev, kAreaKnob, 775, 220, 30, 30, 0, 0.0f},       {kDelayFdbk, kAreaKnob, 775, 255, 30, 30, 0, 0.5f},
    {kChorusLev, kAreaKnob, 775, 305, 30, 30, 0, 0.0f},      {kChorusRate, kAreaKnob, 775, 340, 30, 30, 0, 0.5f},
    {kCableDisp, kAreaSmallKnob, 775, 450, 15, 15, 0, 0.5f}, {kBendRange, kAreaKnob, 540, 500, 30, 30, 13, 1.0f},
    {kGlide, kAreaKnob, 580, 500, 30, 30, 0, 0.0f},          {kMono, kAreaToggle, 620, 515, 15, 15, 0, 0.0f},
    {kMasterVol, kAreaKnob, 775, 395, 30, 30, 0, 0.5f},      {kMasterPan, kAreaSmallKnob, 815, 407, 15, 15, 0, 0.5f},
    {kKeyboardCvId, kAreaOutput, 55, 490, 15, 15, 0, 0.0f},  {kKeyboardGateId, kAreaOutput, 55, 510, 15, 15, 0, 0.0f},
    {kKeyboardId, kAreaKeyboard, 90, 495, 420, 55, 0, 0.0f},
};

// Id of block entry j of slot s: the slot's parameters for entries 0..24,
// then its four outputs and eight lamps.
int blockId(int s, int j) {
    if (j < kSlotParams) return slotParam(s, j);
    // Slot 1 gets 1001 to 1004 and slot 10 ends at 1040, just below the keyboard's 1041 and 1042.
    if (j < kEntryLamp) return kOutputIdBase + 4 * (s - 1) + (j - kEntryOut + 1);
    // Lamp ids are the same in every slot, so it takes the area's slot field as well to tell one
    // lamp from another.
    return kLampIdBase + (j - kEntryLamp);
}

}  // namespace

const LayoutEntry& moduleLayout(int type, int entry) {
    static const LayoutEntry kNone{0, 0, 0, 0, 0, 0, 0.0f};
    if (type < 0 || type >= kModuleTypes || entry < 0 || entry >= kAreasPerSlot) return kNone;
    return table().e[type][entry];
}

// The array must have room for kAreaCount entries, as the terminator is written at index 393.
void initialAreas(ScreenArea* areas) {
    for (int s = 1; s <= kNumSlots; ++s) {
        const float swing = (float)(kSlotColumnWidth * s + kRackLeft);
        for (int j = 0; j < kAreasPerSlot; ++j) {
            // Blocks lie one after the other, so slot 2's title is at index 37.
            areas[(s - 1) * kAreasPerSlot + j] =
                ScreenArea{blockKind(j), s, blockId(s, j), 0, 0, 0, 0, 0, 0.0f, swing, 0.0f, swing};
        }
    }
    for (int i = 0; i < kFixedAreas; ++i) {
        const FixedArea& f = kFixed[i];
        const float swing = (float)kRackLeft;
        areas[kFirstFixedArea + i] =
            ScreenArea{f.kind, 0, f.id, f.x, f.y, f.width, f.height, f.steps, f.defaultValue, swing, 0.0f, swing};
    }
    areas[kTerminatorArea] = ScreenArea{kAreaEnd, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f};
}

void applyModuleLayout(ScreenArea* areas, int slot, int type) {
    if (slot < 1 || slot > kNumSlots || type < 0 || type >= kModuleTypes) return;
    // Slot 3 has its left edge at 15 + 75 * 2 = 165, so an entry with offset 50 lands at x 215.
    const int left = columnX(slot - 1);
    ScreenArea* block = areas + (slot - 1) * kAreasPerSlot;
    for (int j = 0; j < kAreasPerSlot; ++j) {
        const LayoutEntry& l = table().e[type][j];
        ScreenArea& a = block[j];
        // Swing is touched only when the kind differs. This runs before each drawing, so an
        // unconditional reset would stop a moving cable at every frame.
        if (l.kind != a.kind) {
            // A different control now sits here: its cable starts hanging straight.
            a.swingTarget = a.swingPosition = (float)(left + l.xOffset);
            a.kind = l.kind;
        }
        a.x = left + l.xOffset;
        a.y = l.y;
        a.width = l.width;
        a.height = l.height;
        a.steps = l.steps;
        a.defaultValue = l.defaultValue;
    }
}

int hitTest(const ScreenArea* areas, int x, int y) {
    for (int i = kAreaCount - 1; i >= 0; --i) {
        const ScreenArea& a = areas[i];
        // The terminator also has width 0 and is passed over here.
        if (a.width <= 0) continue;
        // Right and bottom edges are excluded, so touching areas never both match: an input at y
        // 55 covers rows 55 to 69, and row 70 belongs to the slider under it.
        if (a.x <= x && x < a.x + a.width && a.y <= y && y < a.y + a.height) return i;
    }
    return -1;
}

int findOutputArea(const ScreenArea* areas, int jackCode) {
    const int id = kOutputIdBase + jackCode;
    for (int i = 0; i < kAreaCount; ++i) {
        if (areas[i].kind == kAreaEnd) break;
        // Jack code 5 is id 1005, the first output of slot 2. If the module laid out there does
        // not place that output, its width is 0 and the result is -1.
        if (areas[i].id == id && areas[i].width >= 1) return i;
    }
    return -1;
}

int slotTypeFromValue(float v) { return moduleTypeOf(v); }

bool isValueKind(int kind) {
    // Titles and input jacks are left out although isParameterArea accepts them: they have
    // parameter ids but are not controls that set a value by being pressed and dragged.
    switch (kind) {
    case kAreaSlider:
    case kAreaKnob:
    case kAreaSwitch:
    case kAreaSmallKnob:
    case kAreaToggle:
    case kAreaSwitch3:
    case kAreaLargeKnob:
        return true;
    default:
        return false;
    }
}

bool isParameterArea(const ScreenArea& area) {
    switch (area.kind) {
    case kAreaEnd:
    case kAreaOutput:
    case kAreaLamp:
    case kAreaKeyboard:
        return false;
    default:
        // Slot titles and input jacks pass here too, since block entries 0 to 24 take their ids
        // from slotParam.
        return area.id >= 0 && area.id < kNumParams;
    }
}
