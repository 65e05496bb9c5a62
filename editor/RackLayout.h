// The rack screen's layout: the table of screen areas that drawing and mouse
// handling share, the per-module-type placement table and the fixed areas of
// the output column and the bottom bar. Everything here runs on the
// user-interface thread (editor open, drawing, mouse handling); nothing is
// shared with the audio thread.
#pragma once

// What an area is. The sizes in the comments are those the module layouts use.
enum AreaKind : int {
    kAreaEnd = -1,        // terminator of the table
    kAreaTitle = 1,       // slot title bar, 75 x 20
    kAreaSlider = 2,      // 15 x 80
    kAreaKnob = 3,        // 30 x 30
    kAreaSwitch = 4,      // multi-position switch, 15 x 50
    kAreaInput = 5,       // input jack, 15 x 15
    kAreaOutput = 6,      // output jack, 15 x 15
    kAreaSmallKnob = 7,   // 15 x 15
    kAreaToggle = 8,      // 15 x 15
    kAreaKeyboard = 10,   // the on-screen keyboard
    kAreaLamp = 11,       // 15 x 15
    kAreaSwitch3 = 12,    // three-position switch, 15 x 30
    kAreaLargeKnob = 13,  // 50 x 50
};

// One rectangle of the rack screen, in editor pixels. An area of width 0 is
// inactive: never drawn, never hit.
//   id: parameter index for areas bound to a parameter; 1000 + n for output
//   number n (1..42); 2000 for the keyboard; 3000 + k for lamp k (0..7).
//   steps: 0 continuous, else the number of positions drawn.
//   defaultValue: the value restored by Ctrl+click.
//   swing*: x of the lowest point of the cable plugged into an input jack,
//   its velocity (pixels per animation step) and the x it swings toward.
struct ScreenArea {
    int kind, slot, id, x, y, width, height, steps;
    float defaultValue, swingPosition, swingVelocity, swingTarget;
};

// The whole editor, in its own pixels (units at 100 %).
constexpr int kEditorWidth = 855, kEditorHeight = 550;
// The name plate in the bottom bar (no area of the table): a right press on
// it opens the menu of the editor's sizes.
constexpr int kLogoX = 660, kLogoY = 495, kLogoWidth = 180, kLogoHeight = 50;

constexpr int kAreaCount = 394;  // including the terminator
constexpr int kAreasPerSlot = 37;
constexpr int kFixedAreas = 23;
constexpr int kFirstFixedArea = 10 * kAreasPerSlot;  // 370
constexpr int kTerminatorArea = kAreaCount - 1;      // 393
constexpr int kModuleTypes = 8;                      // EMPTY, VCO, VCF, VCA, ADSR, LFO, MISC, SEQ
constexpr int kSlotColumnWidth = 75;
constexpr int kRackLeft = 15;     // x of slot 1's column
constexpr int kRackHeight = 480;  // the rack above the keyboard bar

// x of the left edge of a slot's column (column 0 is slot 1).
constexpr int columnX(int column) { return kRackLeft + kSlotColumnWidth * column; }
// From a jack area's corner to its centre, where a cable ends.
constexpr int kJackCentre = 7;
// The range of a dragged module title's x.
constexpr int kTitleMinX = 15, kTitleMaxX = 690;

// The on-screen keyboard: keys 36 .. 95 from its corner; in the upper 32
// rows one 7-pixel column per semitone, below them 12-pixel white keys,
// 84 pixels per octave.
constexpr int kKeyboardX = 90, kKeyboardY = 495;
constexpr int kKeyboardLowKey = 36;
constexpr int kSemitoneWidth = 7, kBlackKeyRows = 32;
constexpr int kWhiteKeyWidth = 12, kOctaveWidth = 84;

// Block entries of a slot: 0 title, 1..6 Sli1..6, 7..14 Knb1..8, 15..16 Sw1..2,
// 17..18 Sw3..4 (toggles), 19..24 Jk1..6, 25..28 Out1..4, 29..36 Lamp1..8.
// Entries 0..24 are the slot's 25 parameters in registry order.
enum BlockEntry : int {
    kEntryTitle = 0,
    kEntrySli = 1,
    kEntryKnb = 7,
    kEntrySw = 15,
    kEntryJk = 19,
    kEntryOut = 25,
    kEntryLamp = 29,
};

// Ids of the fixed non-parameter areas.
constexpr int kOutputIdBase = 1000;  // 1000 + output number
constexpr int kKeyboardCvId = 1041;
constexpr int kKeyboardGateId = 1042;
constexpr int kKeyboardId = 2000;
constexpr int kLampIdBase = 3000;

// Placement of one block entry for one module type. The screen x of the entry
// in column c (0-based) is 15 + 75 * c + xOffset.
struct LayoutEntry {
    int kind, xOffset, y, width, height, steps;
    float defaultValue;
};

// The layout entry of a module type 0..7 and block entry 0..36; out-of-range
// arguments give an inactive entry.
const LayoutEntry& moduleLayout(int type, int entry);

// Fills the 394 template areas: the ten slot blocks (kinds and ids; geometry
// is replaced from the module layout before every use), the 23 fixed areas and
// the terminator. Swing position and target are 75 * slot + 15 (15 for the
// fixed areas), velocity 0.
void initialAreas(ScreenArea* areas);

// Places slot 1..10's block for module type 0..7. An entry whose kind changes
// has its swing position and target reset to its new x; slot and id never
// change. Called before each drawing and hit test of the slot.
void applyModuleLayout(ScreenArea* areas, int slot, int type);

// Index of the area that contains (x, y), searching from the last to the
// first (fixed areas win over slot areas, later entries over earlier ones);
// inactive areas are skipped; -1 when none.
int hitTest(const ScreenArea* areas, int x, int y);

// Index of the first active area whose id is 1000 + jackCode, else -1.
int findOutputArea(const ScreenArea* areas, int jackCode);

// The module type coded in a slot's type parameter: 7 if v >= 1, else
// trunc(v * 101) limited to 0..7.
int slotTypeFromValue(float v);

// True for the kinds that become the active area when pressed: sliders,
// knobs, switches and toggles.
bool isValueKind(int kind);
// True for areas whose id is a parameter index (everything except output
// jacks, lamps, the keyboard and the terminator).
bool isParameterArea(const ScreenArea& area);
