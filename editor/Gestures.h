// Mouse gestures of the rack screen: turning controls by vertical drags,
// flipping toggles, pulling cables between jacks, the module menus, moving
// modules between slots and playing the on-screen keyboard. The gestures are a
// state machine fed with press, move, release and wheel events; the window
// that owns the screen delivers them. Everything here runs on the
// user-interface thread.
#pragma once

#include "core/ParamLayout.h"
#include "editor/PopupMenu.h"
#include "editor/RackLayout.h"

// What the gestures need from the plug-in and the screen.
struct RackHost {
    // Current stored value 0..1 of parameter 0..269.
    virtual float parameterValue(int index) = 0;
    // Stores the value, updates the editor's value holder and reports the
    // change to the host as automation.
    virtual void setParameterAutomated(int index, float v) = 0;
    // The host's touch automation: the start and the end of one gesture's
    // changes of parameter index (each parameter begun at most once per
    // gesture, every begun one ended when the gesture ends).
    virtual void beginEdit(int index) = 0;
    virtual void endEdit(int index) = 0;
    // The on-screen keyboard's notes (key 36..95, velocity 1..127).
    virtual void noteOn(int key, int vel) = 0;
    virtual void noteOff(int key) = 0;
    // Immediate redraw of the whole rack.
    virtual void redraw() = 0;
    // A right press at (x, y) on area (-1 for none): fills menu with the
    // items to offer there, sets its accent, and returns the menu's tag, or 0
    // when nothing is offered (the press only shows a readout, as before).
    virtual int contextMenu(int area, int x, int y, PopupMenu& menu) = 0;
    // Item (0-based) was chosen from the menu of that tag. Called after the
    // gesture ended.
    virtual void menuChosen(int tag, int item) = 0;

protected:
    ~RackHost() = default;
};

// Button and modifier bits of press events (the kit's values).
enum MouseButtons : int { kLButton = 1, kRButton = 2, kMButton = 4, kShift = 8, kControl = 16, kAlt = 32 };

// Gesture word values besides 0 (idle) and a slot number or title x.
constexpr int kGestureCable = -1;
constexpr int kGestureTypeMenu = 0x8000;    // added to the slot number
constexpr int kGestureDeleteMenu = 0x4000;  // added to the slot number

// The state that drawing reads.
//   word: 0 idle; -1 cable drag; slot 1..10 (+0x8000 type menu, +0x4000 delete
//     menu) during a title gesture; the dragged title's x (15..690) while a
//     module is dragged.
//   activeArea: area whose readout is shown, -1 none.
//   menuHighlight: 0 none; 1..7 type menu item (VCO..SEQ); 1 DELETE.
//   currentType: type 0..7 of the slot whose title was pressed.
//   dragStart: centre of the jack a cable is pulled from; dragEnd: the pointer
//     while dragging, afterwards the far end of the ghost.
//   dragSwing*: swing state of the dragged cable (pixels, pixels per step).
//   endMark: 0 none, 1 valid target (green circle), 2 invalid (red cross).
//   ghostCountdown: animation steps left of the connect/disconnect ghost.
//   slideOffset, previousType: per slot, the panel slide after a module is
//     created (+50) or deleted (-50) and the type sliding away (-1 none).
//   dragSlot: slot 1..10 that holds the module being dragged, 0 otherwise.
struct GestureState {
    int word = 0;
    int activeArea = -1;
    int menuHighlight = 0;
    int currentType = 0;
    int dragStartX = 0, dragStartY = 0, dragEndX = 0, dragEndY = 0;
    float dragSwingPosition = 0, dragSwingVelocity = 0;
    int endMark = 0;
    int ghostCountdown = 0;
    int slideOffset[10] = {};
    int previousType[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int dragSlot = 0;
};

// One per rack screen; every member is called on the user-interface thread
// (the screen's mouse and wheel handlers, its drawing for the state).
class RackGestures {
public:
    // areas: the screen's 394 areas, which the gestures read and update (swing
    // state of jacks, the layout of every slot).
    RackGestures(RackHost& host, ScreenArea* areas);

    // A button went down at (x, y). buttons: kLButton, kRButton, kMButton;
    // modifiers: kShift, kControl, kAlt (either argument may carry any of the
    // bits). A left press starts a gesture; a right press where the host
    // offers a menu opens it at the pointer. The gesture lasts until release.
    // A menu chooses the item the release is over: a press, a move onto the
    // item and the release there. Released without moving, the menu stays
    // open: the next press on an item chooses it at its release, a press
    // anywhere else only closes the menu.
    void press(int x, int y, int buttons, int modifiers);
    // The pointer moved to (x, y) (modifiers as held now).
    void move(int x, int y, int modifiers);
    // The button that started the gesture went up at (x, y); ends it.
    void release(int x, int y, int modifiers);
    // The wheel turned by distance notches over (x, y): a gesture of its own
    // (or part of the running one). Returns false only while the mouse is
    // disabled.
    bool wheel(int x, int y, float distance, int modifiers);
    // Ends the running gesture without a release, as when the editor closes
    // under a held button: a held key is released, a cable drag or a menu
    // is cancelled (nothing changes), a value or module drag keeps what it
    // did so far; the host's edits end. Does not redraw.
    void cancel();

    // True between a left press that started a gesture and its release.
    bool active() const { return mode_ != Mode::Idle; }
    GestureState& state() { return state_; }
    const GestureState& state() const { return state_; }
    // The menu at the pointer (closed unless a menu gesture runs or a
    // clicked menu waits for its choice).
    PopupMenu& popup() { return popup_; }
    const PopupMenu& popup() const { return popup_; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool mouseEnabled() const { return mouseEnabled_; }

    // Places every slot's areas for the type its type parameter holds now, as
    // drawing does before it draws a slot. Done at every press and before the
    // hit tests of a cable drag and of the wheel.
    void refreshLayout();

    // Setting slot 1..10's module type to k (0 deletes): writes the slot's 25
    // parameters from the module layout's defaults; deleting also unplugs
    // every input jack of the rack that reads one of the slot's outputs.
    void setSlotType(int slot, int type);
    // Exchanges the modules of columns a and b (0..9): their 25 parameters,
    // then every cable so that it keeps its ends on the same modules.
    void swapColumns(int a, int b);

private:
    enum class Mode { Idle, Hold, ValueDrag, InputCable, OutputCable, Menu, ModuleDrag, Keyboard, Popup };

    void setParameter(int index, float v);
    // Begins the host's edit of index in this gesture, unless begun already.
    void touch(int index);
    // Ends every edit begun in this gesture, in the order begun.
    void endTouches();
    void endGesture();

    void cableMove(int x, int y);
    void inputCableRelease();
    void outputCableRelease();
    void titlePass(int x, int y);
    void titleRelease();
    void keyboardPass(int x, int y);
    void popupRelease(int x, int y);

    RackHost& host_;
    ScreenArea* areas_;
    GestureState state_;
    bool mouseEnabled_ = true;

    Mode mode_ = Mode::Idle;
    int area_ = -1;  // area the gesture started on
    int lastX_ = 0, lastY_ = 0;
    float dragValue_ = 0;  // value drag: the value being moved
    float dragStep_ = 0;   // value drag: change per pixel
    int dropArea_ = -1;    // cable drag: area under the pointer
    int titleSlot_ = 0;    // title gesture: the slot pressed
    int titleOffset_ = 0;  // title gesture: press x within the column
    int dragColumn_ = 0;   // module drag: the column the module is in now
    int lastNote_ = 0;     // keyboard: the sounding note, 0 none
    PopupMenu popup_;
    int popupX_ = 0, popupY_ = 0;  // popup: where the press that opened it was
    bool popupMoved_ = false;      // popup: the pointer left the press point
    // Parameters whose edit the host was told began in this gesture.
    bool touched_[kNumParams] = {};
    int touchedOrder_[kNumParams] = {};
    int touchedCount_ = 0;
};
