#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ParamLayout.h"
#include "editor/Gestures.h"

namespace {

// The order matters: a slot stores its type as this number divided by 100, so kVcf is 0.02.
enum Type { kEmpty, kVco, kVcf, kVca, kAdsr, kLfo, kMisc, kSeq };

// Block entries used below.
constexpr int kSli1 = 1, kKnb1 = 7, kKnb2 = 8, kSw1 = 15, kSw3 = 17, kJk1 = 19, kJk2 = 20, kJk4 = 22;
// A slot has 25 parameters, entries 0 to 24, so the outputs have areas but no parameter. A cable
// is stored at its input as the output's number / 100, where the number is (slot - 1) x 4 +
// output: slot 3 output 2 is 10, stored as 0.10.
constexpr int kOut1 = 25, kOut2 = 26;

// Stands in for the plug-in and the screen: stores the values as the
// registry does (clamped) and records what the gestures do.
struct FakeHost : RackHost {
    struct Call {
        int index;
        float value;
    };
    struct Note {
        bool on;
        int key, velocity;
    };
    // What the host is told, in order: 'b' begin edit, 's' a value, 'e' end edit.
    struct Told {
        char what;
        int index;
    };
    float values[kNumEntries] = {};
    std::vector<Call> calls;
    std::vector<Note> notes;
    std::vector<Told> told;
    int redraws = 0;

    float parameterValue(int index) override { return values[index]; }
    void setParameterAutomated(int index, float v) override {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        values[index] = v;
        calls.push_back({index, v});
        told.push_back({'s', index});
    }
    void beginEdit(int index) override { told.push_back({'b', index}); }
    void endEdit(int index) override { told.push_back({'e', index}); }
    void noteOn(int key, int vel) override { notes.push_back({true, key, vel}); }
    void noteOff(int key) override { notes.push_back({false, key, 0}); }
    void redraw() override { ++redraws; }
    // A right press offers a menu of menuItems with menuTag (none when the
    // tag is 0); every offer and choice is recorded.
    int menuTag = 0;
    std::vector<std::wstring> menuItems;
    struct Offer {
        int area, x, y;
    };
    std::vector<Offer> offers;
    struct Choice {
        int tag, item;
    };
    std::vector<Choice> chosen;
    int contextMenu(int area, int x, int y, PopupMenu& menu) override {
        offers.push_back({area, x, y});
        for (const std::wstring& t : menuItems) menu.add(t.c_str());
        return menuTag;
    }
    void menuChosen(int tag, int item) override { chosen.push_back({tag, item}); }
};

class Gestures : public ::testing::Test {
protected:
    // The areas are filled in after the gestures object has received the array. Both work on the
    // same array, which is how the tests can change a cable's swing in the middle of a gesture.
    Gestures() : gestures(host, areas) { initialAreas(areas); }

    void setType(int slot, int type) { host.values[slotParam(slot, 0)] = (float)type / 100.0f; }
    float& param(int slot, int entry) { return host.values[slotParam(slot, entry)]; }
    // Slots count from 1 and each takes a run of kAreasPerSlot areas, so entry 22 of slot 1 is
    // area 22.
    static int index(int slot, int entry) { return (slot - 1) * kAreasPerSlot + entry; }
    // Screen position of a block entry's corner for the slot's current type.
    int entryX(int slot, int entry, int type) { return 15 + 75 * (slot - 1) + moduleLayout(type, entry).xOffset; }
    // All slots share the same vertical layout, so the slot is not used.
    int entryY(int, int entry, int type) { return moduleLayout(type, entry).y; }

    void click(int x, int y, int modifiers = 0) {
        gestures.press(x, y, kLButton, modifiers);
        gestures.release(x, y, modifiers);
    }

    // Members are constructed in the order of declaration, so host and areas must stay above
    // gestures, which is given both.
    FakeHost host;
    ScreenArea areas[kAreaCount];
    RackGestures gestures;
};

// The touch-automation rule over what the host was told since `from`:
// every value inside a begin and end of its parameter, each parameter begun
// once per gesture (the log is one gesture), everything ended. Returns the
// first breach, or an empty text; `begun` gets the parameters begun.
std::string bracketProblem(const std::vector<FakeHost::Told>& told, std::vector<int>* begun = nullptr) {
    std::vector<int> open, seen;
    auto has = [](const std::vector<int>& v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); };
    for (const FakeHost::Told& t : told) {
        const std::string at = std::string(1, t.what) + " " + std::to_string(t.index);
        if (t.what == 'b') {
            if (has(seen, t.index)) return "begun twice: " + at;
            open.push_back(t.index);
            seen.push_back(t.index);
        } else if (t.what == 's') {
            if (!has(open, t.index)) return "value outside its edit: " + at;
        } else {
            if (!has(open, t.index)) return "end without begin: " + at;
            open.erase(std::find(open.begin(), open.end(), t.index));
        }
    }
    if (!open.empty()) return "never ended: " + std::to_string(open.front());
    if (begun) *begun = seen;
    return "";
}

TEST_F(Gestures, ClickOnAPluggedInputUnplugsItWithAGhostWhenTheSourceIsShown) {
    const struct {
        float value;
        int ghost;
        int endX, endY;
    } cases[] = {
        {0.41f, 6, 55 + 7, 490 + 7},  // keyboard CV
        {0.05f, 0, 0, 0},             // slot 2 output 1, but slot 2 is empty
        {0.0f, 0, 0, 0},              // not plugged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        host = FakeHost();
        gestures.state() = GestureState();
        setType(1, kVco);
        param(1, kJk4) = c.value;
        const int x = entryX(1, kJk4, kVco), y = entryY(1, kJk4, kVco);
        gestures.press(x + 3, y + 3, kLButton, 0);
        EXPECT_EQ(gestures.state().word, kGestureCable);
        EXPECT_EQ(gestures.state().dragStartX, x + 7);
        EXPECT_EQ(gestures.state().dragStartY, y + 7);
        EXPECT_EQ(gestures.state().dragSwingPosition, (float)(x + 3));
        areas[index(1, kJk4)].swingPosition = 44.0f;
        areas[index(1, kJk4)].swingVelocity = 2.0f;
        gestures.release(x + 3, y + 3, 0);

        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].index, slotParam(1, kJk4));
        EXPECT_EQ(host.calls[0].value, 0.0f);
        EXPECT_EQ(gestures.state().ghostCountdown, c.ghost);
        if (c.ghost) {
            EXPECT_EQ(gestures.state().dragEndX, c.endX);
            EXPECT_EQ(gestures.state().dragEndY, c.endY);
            EXPECT_EQ(gestures.state().dragSwingPosition, 44.0f);
            EXPECT_EQ(gestures.state().dragSwingVelocity, 2.0f);
        }
        EXPECT_EQ(gestures.state().word, 0);
        EXPECT_FALSE(gestures.active());
    }
}

TEST_F(Gestures, CablesLandOnTheOppositeKindOfJack) {
    setType(1, kVco);
    setType(3, kAdsr);
    const int outX = entryX(3, kOut2, kAdsr) + 7, outY = entryY(3, kOut2, kAdsr) + 7;  // id 1010
    const int inX = entryX(1, kJk1, kVco) + 7, inY = entryY(1, kJk1, kVco) + 7;

    // From output 2 of slot 3 onto slot 1's Jk1.
    gestures.press(outX, outY, kLButton, 0);
    gestures.move(inX, inY, 0);
    // The end mark is 1 over a jack that would accept the cable, 2 over one that would not, and 0
    // over no jack.
    EXPECT_EQ(gestures.state().endMark, 1);
    EXPECT_EQ(gestures.state().dragEndX, inX);
    gestures.state().dragSwingPosition = 77.0f;  // as the animation would leave it
    gestures.state().dragSwingVelocity = -1.5f;
    gestures.release(inX, inY, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].index, slotParam(1, kJk1));
    EXPECT_EQ(host.calls[0].value, 10 / 100.0f);
    // On landing, the dragged cable's swing passes to the input's area, so the cable goes on
    // moving from where it was.
    EXPECT_EQ(areas[index(1, kJk1)].swingPosition, 77.0f);
    EXPECT_EQ(areas[index(1, kJk1)].swingVelocity, -1.5f);
    EXPECT_EQ(gestures.state().ghostCountdown, 6);

    // From slot 1's Jk2 onto output 1 of slot 3, replacing nothing else.
    host.calls.clear();
    // Dragging the other way still writes to the input, because that is where a cable is stored.
    // The output only supplies the number, here (3 - 1) x 4 + 1 = 9.
    const int jk2X = entryX(1, kJk2, kVco) + 7, jk2Y = entryY(1, kJk2, kVco) + 7;
    gestures.press(jk2X, jk2Y, kLButton, 0);
    // Two pixels inside the corner is enough; the drop does not have to hit the jack's centre.
    gestures.move(entryX(3, kOut1, kAdsr) + 2, entryY(3, kOut1, kAdsr) + 2, 0);
    EXPECT_EQ(gestures.state().endMark, 1);
    gestures.state().dragSwingPosition = 55.0f;
    gestures.state().dragSwingVelocity = 0.5f;
    gestures.release(entryX(3, kOut1, kAdsr) + 2, entryY(3, kOut1, kAdsr) + 2, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].index, slotParam(1, kJk2));
    EXPECT_EQ(host.calls[0].value, 9 / 100.0f);
    EXPECT_EQ(areas[index(1, kJk2)].swingPosition, 55.0f);
    EXPECT_EQ(areas[index(1, kJk2)].swingVelocity, 0.5f);

    // An output dropped on another output or on nothing changes nothing.
    host.calls.clear();
    gestures.press(outX, outY, kLButton, 0);
    gestures.move(entryX(3, kOut1, kAdsr) + 7, entryY(3, kOut1, kAdsr) + 7, 0);
    EXPECT_EQ(gestures.state().endMark, 2);
    gestures.move(400, 5, 0);
    EXPECT_EQ(gestures.state().endMark, 0);
    gestures.release(400, 5, 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(gestures.state().word, 0);
}

TEST_F(Gestures, InputDroppedOnAnInputShowsTheCrossAndUnplugsTheStart) {
    setType(1, kVco);
    setType(2, kVcf);
    // 0.05 is slot 2 output 1, and slot 2 holds a VCF, so unplugging this cable has a source for
    // its ghost.
    param(1, kJk1) = 0.05f;
    param(2, kJk1) = 0.01f;
    const int x = entryX(1, kJk1, kVco) + 7, y = entryY(1, kJk1, kVco) + 7;
    gestures.press(x, y, kLButton, 0);
    gestures.move(x + 1, y, 0);  // still over the start jack
    // The jack where the drag began is an input too, so it shows the cross like the others.
    EXPECT_EQ(gestures.state().endMark, 2);
    const int tx = entryX(2, kJk1, kVcf) + 7, ty = entryY(2, kJk1, kVcf) + 7;
    gestures.move(tx, ty, 0);
    EXPECT_EQ(gestures.state().endMark, 2);
    EXPECT_EQ(gestures.state().word, kGestureCable);
    gestures.release(tx, ty, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].index, slotParam(1, kJk1));
    EXPECT_EQ(host.calls[0].value, 0.0f);
    // The input under the pointer keeps its own cable; only the one the drag started from is
    // cleared.
    EXPECT_EQ(param(2, kJk1), 0.01f);
    // The ghost runs from the old source, the VCF's output.
    EXPECT_EQ(gestures.state().ghostCountdown, 6);
    EXPECT_EQ(gestures.state().dragEndX, entryX(2, kOut1, kVcf) + 7);
    EXPECT_EQ(gestures.state().dragEndY, 305 + 7);
}

TEST_F(Gestures, TypeMenuOnAnEmptySlotCreatesTheModuleWithItsDefaults) {
    const int left = 15 + 75 * 3;  // slot 4, empty
    host.values[kOMJk1] = 0.13f;   // a leftover cable to slot 4 output 1 stays
    gestures.press(left + 60, 10, kLButton, 0);
    EXPECT_EQ(gestures.state().word, 4 | kGestureTypeMenu);
    EXPECT_EQ(gestures.state().menuHighlight, 0);
    const struct {
        int x, y, highlight;
    } passes[] = {
        {left + 10, 35, 1}, {left + 74, 139, 7}, {left + 10, 140, 0}, {left - 1, 60, 0},
        {left + 75, 60, 0}, {left + 30, 34, 0},  {left + 30, 50, 2},
    };
    for (const auto& p : passes) {
        gestures.move(p.x, p.y, 0);
        EXPECT_EQ(gestures.state().menuHighlight, p.highlight) << p.x << "," << p.y;
    }
    EXPECT_TRUE(host.calls.empty());
    gestures.release(left + 30, 50, 0);

    float expected[25] = {};
    expected[0] = 0.02f;   // type VCF
    expected[1] = 1.0f;    // Sli1
    expected[4] = 1.0f;    // Sli4
    expected[7] = 0.5f;    // Knb1
    expected[8] = 0.5f;    // Knb2
    expected[22] = 0.41f;  // Jk4 on the keyboard CV
    ASSERT_EQ(host.calls.size(), 25u);
    for (int n = 0; n < 25; ++n) {
        EXPECT_EQ(host.calls[n].index, slotParam(4, n));
        EXPECT_EQ(host.calls[n].value, expected[n]) << n;
    }
    EXPECT_EQ(host.values[kOMJk1], 0.13f);
    EXPECT_EQ(gestures.state().slideOffset[3], 50);
    EXPECT_EQ(gestures.state().previousType[3], 0);
    EXPECT_EQ(gestures.state().word, 0);

    // Releasing away from the items cancels; an occupied slot offers DELETE only.
    host.calls.clear();
    gestures.press(left + 60, 10, kLButton, 0);  // now a VCF
    EXPECT_EQ(gestures.state().word, 4 | kGestureDeleteMenu);
    gestures.move(left + 30, 55, 0);
    EXPECT_EQ(gestures.state().menuHighlight, 0);
    gestures.release(left + 30, 55, 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(gestures.state().word, 0);
}

TEST_F(Gestures, DeletingAModuleClearsItAndUnplugsCablesFromItsOutputs) {
    setType(1, kVco);
    setType(2, kAdsr);
    setType(3, kVca);
    for (int n = 1; n < 25; ++n) param(2, n) = 0.3f;
    param(1, kJk1) = 0.05f;
    param(3, kJk2) = 0.08f;
    host.values[kOMJk1] = 0.06f;
    param(3, kJk1) = 0.04f;  // slot 1 output 4
    param(1, kJk2) = 0.09f;  // slot 3 output 1
    param(3, kJk4) = 0.42f;
    host.values[kOMJk2] = 0.07f;
    const int left = 15 + 75;
    gestures.press(left + 70, 5, kLButton, 0);
    gestures.move(left + 40, 42, 0);
    EXPECT_EQ(gestures.state().menuHighlight, 1);
    gestures.release(left + 40, 42, 0);

    for (int n = 0; n < 25; ++n) EXPECT_EQ(param(2, n), 0.0f) << n;
    EXPECT_EQ(param(1, kJk1), 0.0f);
    EXPECT_EQ(param(3, kJk2), 0.0f);
    EXPECT_EQ(host.values[kOMJk1], 0.0f);
    EXPECT_EQ(host.values[kOMJk2], 0.0f);
    EXPECT_EQ(param(3, kJk1), 0.04f);
    EXPECT_EQ(param(1, kJk2), 0.09f);
    EXPECT_EQ(param(3, kJk4), 0.42f);
    EXPECT_EQ(host.calls.size(), 25u + 4u);
    EXPECT_EQ(gestures.state().slideOffset[1], -50);
    EXPECT_EQ(gestures.state().previousType[1], kAdsr);
}

TEST_F(Gestures, DraggingAModuleSwapsColumnsOneStepAtATime) {
    setType(1, kVco);
    setType(2, kVcf);
    setType(3, kVca);
    param(1, kKnb1) = 0.11f;
    param(2, kKnb1) = 0.22f;
    param(3, kKnb1) = 0.33f;
    host.values[kOMJk1] = 0.01f;  // slot 1 output 1
    host.values[kOMJk2] = 0.05f;  // slot 2 output 1
    host.values[kOMJk3] = 0.41f;  // keyboard CV stays
    param(2, kJk1) = 0.01f;       // the VCF reads the VCO; both move
    param(3, kJk2) = 0.0f;

    gestures.press(15 + 20, 10, kLButton, 0);  // offset 20: a drag, not the menu
    EXPECT_EQ(gestures.state().word, 15);
    EXPECT_EQ(gestures.state().dragSlot, 1);
    EXPECT_TRUE(host.calls.empty());
    gestures.move(15 + 20 + 150, 12, 0);  // title at x 165: column 2 in one pass
    EXPECT_EQ(gestures.state().word, 165);
    EXPECT_EQ(gestures.state().dragSlot, 3);
    EXPECT_EQ(gestures.state().currentType, kVco);
    gestures.release(15 + 20 + 150, 12, 0);
    EXPECT_EQ(gestures.state().word, 0);

    // VCO now in slot 3, VCF in slot 1, VCA in slot 2.
    EXPECT_EQ(slotTypeFromValue(param(1, 0)), kVcf);
    EXPECT_EQ(slotTypeFromValue(param(2, 0)), kVca);
    EXPECT_EQ(slotTypeFromValue(param(3, 0)), kVco);
    EXPECT_EQ(param(1, kKnb1), 0.22f);
    EXPECT_EQ(param(2, kKnb1), 0.33f);
    EXPECT_EQ(param(3, kKnb1), 0.11f);
    EXPECT_EQ(host.values[kOMJk1], 0.09f);
    EXPECT_EQ(host.values[kOMJk2], 0.01f);
    EXPECT_EQ(host.values[kOMJk3], 0.41f);
    EXPECT_EQ(param(1, kJk1), 0.09f);  // the VCF (now slot 1) still reads the VCO (slot 3)
    EXPECT_EQ(param(2, kJk2), 0.0f);
}

TEST_F(Gestures, DraggedTitleStopsAtTheRackEdges) {
    setType(9, kLfo);
    const int left = 15 + 75 * 8;
    gestures.press(left + 30, 10, kLButton, 0);
    // The pointer moves 205 pixels, which would put the title at 615 + 205 = 820. It stops at 690,
    // the left edge of slot 10.
    gestures.move(850, 10, 0);
    EXPECT_EQ(gestures.state().word, 690);
    EXPECT_EQ(gestures.state().dragSlot, 10);
    EXPECT_EQ(slotTypeFromValue(param(10, 0)), kLfo);
    // One move carries the module across nine columns, and the loop at the end checks that no copy
    // was left in a slot it passed.
    gestures.move(0, 10, 0);
    EXPECT_EQ(gestures.state().word, 15);
    EXPECT_EQ(gestures.state().dragSlot, 1);
    gestures.release(0, 10, 0);
    EXPECT_EQ(slotTypeFromValue(param(1, 0)), kLfo);
    for (int s = 2; s <= 10; ++s) EXPECT_EQ(param(s, 0), 0.0f) << s;
}

TEST_F(Gestures, VerticalDragsTurnControlsByTheirStep) {
    setType(1, kVco);
    setType(2, kVcf);
    struct Case {
        int slot, entry, type;
        float start;
        int up;
        int modifiers;
        float result;
    };
    const Case cases[] = {
        {1, kKnb2, kVco, 0.5f, 150, 0, 1.0f},        // knob, stops at 1
        {1, kKnb2, kVco, 0.5f, 150, kShift, 0.65f},  // ten times finer
        {1, kKnb1, kVco, 0.5f, -30, 0, 0.2f},        // large knob (outer ring), down
        {1, kSli1, kVco, 0.1f, -50, 0, 0.0f},        // slider, stops at 0
        {1, kSw1, kVco, 0.0f, 10, 0, 0.15f},         // multi-position switch
        {2, kSw1, kVcf, 0.0f, 10, 0, 0.2f},          // three-position switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        host.calls.clear();
        param(c.slot, c.entry) = c.start;
        const ScreenArea probe = [&] {
            ScreenArea a[kAreaCount];
            initialAreas(a);
            applyModuleLayout(a, c.slot, c.type);
            return a[index(c.slot, c.entry)];
        }();
        const int x = probe.x + (c.entry == kKnb1 ? 2 : probe.width / 2), y = probe.y + probe.height / 2;
        gestures.press(x, y, kLButton, 0);
        EXPECT_EQ(gestures.state().activeArea, index(c.slot, c.entry));
        gestures.move(x, y - c.up, c.modifiers);
        EXPECT_NEAR(param(c.slot, c.entry), c.result, 1e-5f);
        gestures.release(x, y - c.up, c.modifiers);
        EXPECT_EQ(gestures.state().activeArea, -1);
        EXPECT_NEAR(param(c.slot, c.entry), c.result, 1e-5f);
    }

    // The start point follows every move: two moves of 20 px give 40 px.
    param(1, kKnb2) = 0.2f;
    const int x = entryX(1, kKnb2, kVco) + 15;
    gestures.press(x, 270, kLButton, 0);
    gestures.move(x, 250, 0);
    gestures.move(x, 230, 0);
    gestures.move(x + 5, 230, 0);
    EXPECT_NEAR(param(1, kKnb2), 0.6f, 1e-5f);
    gestures.release(x + 5, 230, 0);
}

TEST_F(Gestures, TogglesFlipAroundTheMiddle) {
    setType(1, kVco);
    const int x = entryX(1, kSw3, kVco) + 5, y = entryY(1, kSw3, kVco) + 5;
    // Exactly 0.5 counts as on and flips to 0, while 0.49 counts as off and flips to 1.
    const struct { float before, after; } cases[] = {{0.5f, 0.0f}, {1.0f, 0.0f}, {0.49f, 1.0f}, {0.0f, 1.0f}};
    for (const auto& c : cases) {
        param(1, kSw3) = c.before;
        gestures.press(x, y, kLButton, 0);
        gestures.move(x, y - 40, 0);  // moving does not turn a toggle
        gestures.release(x, y - 40, 0);
        EXPECT_EQ(param(1, kSw3), c.after) << c.before;
    }
    // Mono, in the bottom bar.
    click(625, 520);
    EXPECT_EQ(host.values[kMono], 1.0f);
}

TEST_F(Gestures, CtrlClickRestoresTheDefaultOfBoundAreasOnly) {
    setType(1, kVco);
    param(1, kKnb1) = 0.9f;
    const int x = entryX(1, kKnb1, kVco) + 2, y = entryY(1, kKnb1, kVco) + 2;
    gestures.press(x, y, kLButton, kControl);
    EXPECT_EQ(param(1, kKnb1), 0.5f);
    // The default is already set by the press, yet the gesture stays active until the release so
    // that the following move is swallowed instead of turning the knob.
    EXPECT_TRUE(gestures.active());
    gestures.move(x, y - 50, 0);  // waits for release, no drag
    gestures.release(x, y - 50, 0);
    EXPECT_EQ(param(1, kKnb1), 0.5f);
    // The press made the only write; neither the move nor the release repeats it.
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(gestures.state().activeArea, -1);

    host.values[kOMVol1] = 0.1f;
    click(780, 100, kControl);
    EXPECT_FLOAT_EQ(host.values[kOMVol1], 0.8f);

    // Ctrl on a plugged input restores its default instead of unplugging.
    param(1, kJk4) = 0.05f;
    // Restoring the default can plug a cable in: this input's default is 0.41, the keyboard CV,
    // where a plain click would leave 0.
    click(entryX(1, kJk4, kVco) + 3, entryY(1, kJk4, kVco) + 3, kControl);
    EXPECT_EQ(param(1, kJk4), 0.41f);

    host.calls.clear();
    click(60, 495, kControl);   // keyboard CV output
    click(200, 520, kControl);  // keyboard
    // These areas have no parameter and so no default to restore, and with Ctrl held the keyboard
    // does not play either.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Gestures, OtherButtonsOnlyShowTheReadout) {
    setType(1, kVco);
    const int knob = index(1, kKnb2);
    gestures.press(15 + 35, 270, kRButton, 0);
    EXPECT_EQ(gestures.state().activeArea, knob);
    // The area is remembered for the readout, but no gesture begins, so the move and release that
    // follow change neither the value nor the area.
    EXPECT_FALSE(gestures.active());
    gestures.move(15 + 35, 200, 0);
    gestures.release(15 + 35, 200, 0);
    EXPECT_EQ(gestures.state().activeArea, knob);
    click(5, 5);  // no area: nothing changes
    EXPECT_EQ(gestures.state().activeArea, knob);
    EXPECT_TRUE(host.calls.empty());
    click(entryX(1, kJk1, kVco) + 3, entryY(1, kJk1, kVco) + 3);  // a left gesture on an area ends
    EXPECT_EQ(gestures.state().activeArea, -1);

    // With the mouse disabled a left press clears the readout, starts nothing, and the wheel
    // reports false.
    gestures.setMouseEnabled(false);
    host.calls.clear();
    gestures.press(15 + 35, 270, kLButton, 0);
    EXPECT_FALSE(gestures.active());
    EXPECT_EQ(gestures.state().activeArea, -1);
    EXPECT_FALSE(gestures.wheel(15 + 35, 270, 1.0f, 0));
    EXPECT_TRUE(host.calls.empty());
}

// A right press where the host offers a menu opens it at the pointer: chosen
// by press, move and release; clicked open, it waits for a press on an item;
// anything else closes it without a choice and starts nothing.
TEST_F(Gestures, RightPressOpensTheHostsMenuAtThePointer) {
    host.menuTag = 7;
    host.menuItems = {L"one", L"two", L"three"};
    const int itemY[3] = {200 + 5 + 3, 200 + 5 + 15 + 3, 200 + 5 + 30 + 3};  // inside items 0..2 of a menu at y 200

    gestures.press(300, 200, kRButton, 0);
    ASSERT_TRUE(gestures.popup().isOpen());
    EXPECT_TRUE(gestures.active());
    ASSERT_EQ(host.offers.size(), 1u);
    EXPECT_EQ(host.offers[0].area, -1);
    EXPECT_EQ(host.offers[0].x, 300);
    const gfx::Rect b = gestures.popup().bounds();
    EXPECT_EQ(b.x, 300);
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ(b.h, 5 + 3 * 15 + 5 + 2);
    EXPECT_EQ(gestures.popup().highlight(), -1);
    gestures.move(310, itemY[1], 0);
    EXPECT_EQ(gestures.popup().highlight(), 1);
    gestures.release(310, itemY[1], 0);
    EXPECT_FALSE(gestures.popup().isOpen());
    EXPECT_FALSE(gestures.active());
    ASSERT_EQ(host.chosen.size(), 1u);
    EXPECT_EQ(host.chosen[0].tag, 7);
    EXPECT_EQ(host.chosen[0].item, 1);

    // Moved, then released away from the items: nothing is chosen.
    gestures.press(300, 200, kRButton, 0);
    gestures.move(310, itemY[0], 0);
    gestures.release(500, 400, 0);
    EXPECT_FALSE(gestures.popup().isOpen());
    EXPECT_EQ(host.chosen.size(), 1u);

    // Clicked open: it stays; a press on an item chooses it at the release.
    gestures.press(300, 200, kRButton, 0);
    gestures.release(301, 201, 0);
    EXPECT_TRUE(gestures.popup().isOpen());
    EXPECT_FALSE(gestures.active());
    gestures.press(310, itemY[2], kLButton, 0);
    EXPECT_EQ(gestures.popup().highlight(), 2);
    EXPECT_TRUE(host.chosen.size() == 1u);
    gestures.release(310, itemY[2], 0);
    ASSERT_EQ(host.chosen.size(), 2u);
    EXPECT_EQ(host.chosen[1].item, 2);
    EXPECT_FALSE(gestures.popup().isOpen());

    // Clicked open, then a press on a knob only closes the menu.
    setType(1, kVco);
    param(1, kKnb2) = 0.2f;
    gestures.press(300, 200, kRButton, 0);
    gestures.release(300, 200, 0);
    ASSERT_TRUE(gestures.popup().isOpen());
    const int knobX = entryX(1, kKnb2, kVco) + 15;
    gestures.press(knobX, 270, kLButton, 0);
    EXPECT_FALSE(gestures.popup().isOpen());
    gestures.move(knobX, 240, 0);
    gestures.release(knobX, 240, 0);
    EXPECT_FLOAT_EQ(param(1, kKnb2), 0.2f);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.chosen.size(), 2u);

    // By the bottom right corner it opens to the left of and above the
    // point, inside the editor; cancelling closes it.
    gestures.press(850, 540, kRButton, 0);
    const gfx::Rect corner = gestures.popup().bounds();
    EXPECT_EQ(corner.x, kEditorWidth - PopupMenu::kWidth);
    EXPECT_EQ(corner.y + corner.h, 540);
    gestures.cancel();
    EXPECT_FALSE(gestures.popup().isOpen());
    EXPECT_FALSE(gestures.active());
    EXPECT_EQ(host.chosen.size(), 2u);
}

TEST_F(Gestures, WheelTurnsSlidersAndKnobs) {
    setType(1, kVco);
    param(1, kKnb2) = 0.95f;
    EXPECT_TRUE(gestures.wheel(15 + 35, 270, 1.0f, 0));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].index, slotParam(1, kKnb2));
    EXPECT_EQ(host.calls[0].value, 1.0f);

    host.values[kMasterPan] = 0.5f;
    EXPECT_TRUE(gestures.wheel(820, 410, -2.0f, kShift));
    EXPECT_NEAR(host.values[kMasterPan], 0.48f, 1e-6f);
    param(1, kSli1) = 0.05f;
    EXPECT_TRUE(gestures.wheel(entryX(1, kSli1, kVco) + 5, 100, -1.0f, 0));
    EXPECT_EQ(param(1, kSli1), 0.0f);

    host.calls.clear();
    EXPECT_TRUE(gestures.wheel(entryX(1, kSw1, kVco) + 5, 200, 1.0f, 0));  // switch: no
    EXPECT_TRUE(gestures.wheel(entryX(1, kSw3, kVco) + 5, 340, 1.0f, 0));  // toggle: no
    EXPECT_TRUE(gestures.wheel(5, 5, 1.0f, 0));                            // no area
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Gestures, KeyboardPlaysTheKeyUnderThePointer) {
    gestures.press(100, 500, kLButton, 0);
    gestures.move(101, 501, 0);  // same key: nothing
    gestures.move(100, 540, 0);
    gestures.move(100, 600, 0);  // outside: the last note keeps sounding
    gestures.move(700, 520, 0);
    gestures.release(700, 520, 0);
    ASSERT_EQ(host.notes.size(), 4u);
    EXPECT_TRUE(host.notes[0].on);
    EXPECT_EQ(host.notes[0].key, 37);
    EXPECT_EQ(host.notes[0].velocity, 100);
    EXPECT_FALSE(host.notes[1].on);
    EXPECT_EQ(host.notes[1].key, 37);
    EXPECT_TRUE(host.notes[2].on);
    EXPECT_EQ(host.notes[2].key, 36);
    EXPECT_FALSE(host.notes[3].on);
    EXPECT_EQ(host.notes[3].key, 36);

    // Black-key rows map 7-pixel columns, the lower rows 12-pixel white keys.
    const struct {
        int x, y, note;
    } keys[] = {
        {90, 495, 36},          {90 + 7 * 59 + 6, 527, 95},  {509, 549, 95},
        {90 + 24, 540, 40},     {90 + 84 + 12 * 6, 540, 59}, {90 + 84 * 2 + 36, 528, 65},
        {90 + 7 * 13, 520, 49},
    };
    for (const auto& k : keys) {
        host.notes.clear();
        click(k.x, k.y);
        ASSERT_EQ(host.notes.size(), 2u);
        EXPECT_EQ(host.notes[0].key, k.note) << k.x << "," << k.y;
        EXPECT_EQ(host.notes[1].key, k.note);
    }
    EXPECT_TRUE(host.calls.empty());
}

// Touch automation: every gesture that changes parameters tells the host
// when the edit of each one begins and ends, once per parameter per
// gesture; a held control begins at the press.
TEST_F(Gestures, EveryChangeIsBracketedByTheHostsEditOncePerParameter) {
    setType(1, kVco);
    setType(3, kAdsr);
    const int knobX = entryX(1, kKnb2, kVco) + 15, knobY = 270;
    const int outX = entryX(3, kOut2, kAdsr) + 7, outY = entryY(3, kOut2, kAdsr) + 7;
    const int inX = entryX(1, kJk1, kVco) + 7, inY = entryY(1, kJk1, kVco) + 7;
    const struct Case {
        const char* gesture;
        std::function<void()> run;
        int parameters;  // distinct parameters changed (and begun)
    } cases[] = {
        {"knob drag",
         [&]() {
             gestures.press(knobX, knobY, kLButton, 0);
             ASSERT_EQ(host.told.size(), 1u);  // begun at the press
             EXPECT_EQ(host.told[0].what, 'b');
             for (int dy : {10, 20, 25}) gestures.move(knobX, knobY - dy, 0);
             gestures.release(knobX, knobY - 25, 0);
         },
         1},
        {"knob pressed, not moved", [&]() { click(knobX, knobY); }, 1},
        {"Ctrl-click",
         [&]() {
             gestures.press(knobX, knobY, kLButton, kControl);
             EXPECT_EQ(host.told.back().what, 's');  // ended at the release
             gestures.release(knobX, knobY, 0);
         },
         1},
        {"toggle", [&]() { click(625, 520); }, 1},
        {"wheel", [&]() { gestures.wheel(knobX, knobY, 1.0f, 0); }, 1},
        {"wheel during a knob drag",
         [&]() {
             gestures.press(knobX, knobY, kLButton, 0);
             gestures.move(knobX, knobY - 10, 0);
             gestures.wheel(knobX, knobY - 10, 1.0f, 0);
             gestures.wheel(820, 410, 1.0f, 0);  // MasterPan
             gestures.move(knobX, knobY - 20, 0);
             EXPECT_EQ(host.told.back().what, 's');
             gestures.release(knobX, knobY - 20, 0);
         },
         2},
        {"cable",
         [&]() {
             gestures.press(outX, outY, kLButton, 0);
             gestures.move(inX, inY, 0);
             gestures.release(inX, inY, 0);
         },
         1},
        {"unplug", [&]() { click(inX, inY); }, 1},
        {"module from the menu",
         [&]() {
             gestures.press(15 + 75 + 60, 10, kLButton, 0);  // slot 2 is empty
             gestures.move(15 + 75 + 20, 35 + 15 + 3, 0);    // VCF
             gestures.release(15 + 75 + 20, 35 + 15 + 3, 0);
         },
         25},
        {"module dragged two columns",
         [&]() {
             gestures.press(15 + 20, 10, kLButton, 0);
             gestures.move(15 + 20 + 75, 10, 0);
             gestures.move(15 + 20 + 150, 10, 0);
             gestures.release(15 + 20 + 150, 10, 0);
         },
         3 * kSlotParams},
        {"module deleted",
         [&]() {
             gestures.press(15 + 150 + 60, 10, kLButton, 0);  // the module now in slot 3
             gestures.move(15 + 150 + 20, 40, 0);
             gestures.release(15 + 150 + 20, 40, 0);
         },
         kSlotParams},
        {"keyboard",
         [&]() {
             gestures.press(100, 500, kLButton, 0);
             gestures.move(100, 540, 0);
             gestures.release(100, 540, 0);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        host.told.clear();
        c.run();
        std::vector<int> begun;
        EXPECT_EQ(bracketProblem(host.told, &begun), "");
        EXPECT_EQ((int)begun.size(), c.parameters);
        EXPECT_FALSE(gestures.active());
    }
}

// Closing the editor under a held button: the gesture ends without its
// release. A held key sends its note-off, a cable or a menu changes
// nothing, a value or module drag keeps what it did; the host's edits end.
TEST_F(Gestures, CancelEndsTheRunningGesture) {
    setType(1, kVco);
    setType(3, kAdsr);
    const int knobX = entryX(1, kKnb2, kVco) + 15;
    struct Case {
        const char* gesture;
        std::function<void()> start;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"key held", [&]() { gestures.press(100, 500, kLButton, 0); },
         [&]() {
             ASSERT_EQ(host.notes.size(), 2u);
             EXPECT_FALSE(host.notes[1].on);
             EXPECT_EQ(host.notes[1].key, 37);
         }},
        {"knob drag",
         [&]() {
             param(1, kKnb2) = 0.2f;
             gestures.press(knobX, 270, kLButton, 0);
             gestures.move(knobX, 240, 0);
         },
         [&]() { EXPECT_NEAR(param(1, kKnb2), 0.5f, 1e-6f); }},
        {"cable over an input",
         [&]() {
             gestures.press(entryX(3, kOut2, kAdsr) + 7, entryY(3, kOut2, kAdsr) + 7, kLButton, 0);
             gestures.move(entryX(1, kJk1, kVco) + 7, entryY(1, kJk1, kVco) + 7, 0);
             ASSERT_EQ(gestures.state().endMark, 1);
         },
         [&]() { EXPECT_TRUE(host.calls.empty()); }},
        {"type menu over an item",
         [&]() {
             gestures.press(15 + 75 + 60, 10, kLButton, 0);
             gestures.move(15 + 75 + 20, 40, 0);
             ASSERT_EQ(gestures.state().menuHighlight, 1);
         },
         [&]() {
             EXPECT_TRUE(host.calls.empty());
             EXPECT_EQ(gestures.state().menuHighlight, 0);
         }},
        {"module drag",
         [&]() {
             gestures.press(15 + 20, 10, kLButton, 0);
             gestures.move(15 + 20 + 75, 10, 0);
         },
         [&]() {
             EXPECT_EQ(slotTypeFromValue(param(2, 0)), kVco);  // the move so far stays
             EXPECT_EQ(gestures.state().dragSlot, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        host = FakeHost();
        setType(1, kVco);
        setType(3, kAdsr);
        gestures.state() = GestureState();
        c.start();
        ASSERT_TRUE(gestures.active());
        gestures.cancel();
        EXPECT_FALSE(gestures.active());
        EXPECT_EQ(gestures.state().word, 0);
        EXPECT_EQ(gestures.state().endMark, 0);
        EXPECT_EQ(gestures.state().activeArea, -1);
        EXPECT_EQ(bracketProblem(host.told), "");
        c.check();
        // A release that still arrives does nothing more.
        const size_t told = host.told.size(), notes = host.notes.size();
        gestures.release(100, 540, 0);
        EXPECT_EQ(host.told.size(), told);
        EXPECT_EQ(host.notes.size(), notes);
    }
    const size_t told = host.told.size(), notes = host.notes.size();
    gestures.cancel();  // nothing running: nothing happens
    EXPECT_EQ(host.told.size(), told);
    EXPECT_EQ(host.notes.size(), notes);
}

}  // namespace
