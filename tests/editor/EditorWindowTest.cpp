// The editor in a real window, opened through the plug-in library's entry
// point as a host does. Needs an X server (DISPLAY), for example Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
// After the test framework: Xlib's macros (None, Bool, Status) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fstream>
#include <memory>

#include "core/ParamLayout.h"
#include "editor/RackLayout.h"
#include "support/PluginFiles.h"
#include "support/XEvents.h"
#include "tools/host/PluginHost.h"

namespace {

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

int openFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

unsigned childCount(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return n;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under an X server (Xvfb)";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "cannot open the display " << name;
        const std::string error = host.load(library());
        ASSERT_EQ(error, "");
        host.open();
        vst::ERect* r = nullptr;
        ASSERT_EQ(host.dispatch(vst::effEditGetRect, 0, 0, &r), 1);
        ASSERT_NE(r, nullptr);
        width = r->right - r->left;
        height = r->bottom - r->top;
        parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, (unsigned)width, (unsigned)height, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    // The library to load (a private copy for a fixture with settings of its
    // own).
    virtual std::string library() { return TESSARINE_PLUGIN_PATH; }

    void TearDown() override {
        host.unload();
        if (display) {
            if (parent) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    bool openEditor() {
        const bool ok = host.dispatch(vst::effEditOpen, 0, 0, (void*)(std::uintptr_t)parent) == 1;
        XSync(display, False);
        return ok;
    }
    void closeEditor() {
        host.dispatch(vst::effEditClose);
        XSync(display, False);
    }
    Size windowSize(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        return {a.width, a.height};
    }
    Window editorWindow() {
        Window root = 0, p = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, parent, &root, &p, &children, &n);
        const Window w = n == 1 ? children[0] : 0;
        if (children) XFree(children);
        return w;
    }
    void send(Window w, int type, int x, int y, unsigned button, unsigned state) {
        sendPointerEvent(display, w, type, x, y, button, state);
    }

    host::PluginHost host;
    Display* display = nullptr;
    Window parent = 0;
    int width = 0, height = 0;
};

}  // namespace

TEST_F(EditorWindow, OpensAndClosesRepeatedlyWithoutLeftovers) {
    EXPECT_EQ(width, 855);
    EXPECT_EQ(height, 550);
    int filesAfterFirst = 0;
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_TRUE(openEditor()) << "cycle " << cycle;
        const Window w = editorWindow();
        ASSERT_NE(w, 0u) << "cycle " << cycle;
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        EXPECT_EQ(a.width, 855);
        EXPECT_EQ(a.height, 550);
        EXPECT_EQ(a.map_state, IsViewable);
        for (int i = 0; i < 3; ++i) host.dispatch(vst::effEditIdle);
        closeEditor();
        EXPECT_EQ(childCount(display, parent), 0u) << "stale window after cycle " << cycle;
        if (cycle == 0) filesAfterFirst = openFiles();
    }
    // Every cycle closes its display connection again.
    EXPECT_EQ(openFiles(), filesAfterFirst);
    // Closing twice and idling while closed are harmless.
    closeEditor();
    host.dispatch(vst::effEditIdle);
}

TEST_F(EditorWindow, PointerEventsInTheWindowTurnAKnob) {
    const int delayTime = host.findParameter("DelayTime");
    ASSERT_GE(delayTime, 0);
    host.setParameter(delayTime, 0.2f);
    ASSERT_TRUE(openEditor());
    const Window w = editorWindow();
    ASSERT_NE(w, 0u);
    host.clearAutomationLog();
    // The events travel through the X server to the editor's own
    // connection: idle until each has arrived (up to 2.5 s, for a loaded
    // machine), or for the given rounds of 2 ms.
    auto idleUntil = [&](auto done, int rounds = 1250) {
        for (int i = 0; i < rounds && !done(); ++i) {
            host.dispatch(vst::effEditIdle);
            usleep(2000);
        }
    };
    send(w, ButtonPress, 790, 200, Button1, 0);
    send(w, MotionNotify, 790, 160, 0, Button1Mask);
    idleUntil([&] { return std::fabs(host.getParameter(delayTime) - 0.6f) < 1e-5f; });
    send(w, ButtonRelease, 790, 160, Button1, Button1Mask);
    idleUntil([] { return false; }, 200);
    EXPECT_NEAR(host.getParameter(delayTime), 0.6f, 1e-5);
    ASSERT_FALSE(host.automationLog().empty());
    EXPECT_EQ(host.automationLog().back().index, delayTime);
    // The wheel (button 5 = one notch down) takes 0.1 off.
    send(w, ButtonPress, 790, 200, 5, 0);
    send(w, ButtonRelease, 790, 200, 5, 0);
    idleUntil([&] { return std::fabs(host.getParameter(delayTime) - 0.5f) < 1e-5f; });
    EXPECT_NEAR(host.getParameter(delayTime), 0.5f, 1e-5);
    // The host heard each gesture begin and end its edit, around its changes.
    const auto& edits = host.editLog();
    ASSERT_EQ(edits.size(), 4u);
    const std::size_t drag = host.automationLog().size() - 1;  // automations of the drag, then the wheel's
    EXPECT_TRUE(edits[0].begin && edits[0].automations == 0);
    EXPECT_TRUE(!edits[1].begin && edits[1].automations == drag);
    EXPECT_TRUE(edits[2].begin && edits[2].automations == drag);
    EXPECT_TRUE(!edits[3].begin && edits[3].automations == drag + 1);
    for (const auto& e : edits) EXPECT_EQ(e.index, delayTime);
    closeEditor();
}

TEST_F(EditorWindow, SurvivesAHostThatDestroysItsWindowFirst) {
    ASSERT_TRUE(openEditor());
    host.dispatch(vst::effEditIdle);
    XDestroyWindow(display, parent);  // takes the editor's window with it
    XSync(display, False);
    parent = 0;
    for (int i = 0; i < 3; ++i) host.dispatch(vst::effEditIdle);  // drawing into a window that is gone
    closeEditor();
    // The plug-in is still usable: a new editor opens in a new window.
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 855, 550, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(childCount(display, parent), 1u);
    closeEditor();
    EXPECT_EQ(childCount(display, parent), 0u);
}

TEST_F(EditorWindow, RefusesABadParentHandle) {
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, (void*)(std::uintptr_t)0x7ffffff0u), 0);
    host.dispatch(vst::effEditIdle);
    closeEditor();
    ASSERT_TRUE(openEditor());
    closeEditor();
}

TEST_F(EditorWindow, ATopLevelWindowWhenTheHostGivesNone) {
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
    for (int i = 0; i < 2; ++i) host.dispatch(vst::effEditIdle);
    closeEditor();
    EXPECT_EQ(childCount(display, parent), 0u);
}

// A key of the on-screen keyboard held while the host closes the editor:
// the note ends with the editor, although the release never reaches it.
TEST_F(EditorWindow, ClosingWhileAKeyIsHeldEndsItsNote) {
    host.setSampleRate(44100);
    host.setBlockSize(512);
    host.resume();
    auto rms = [&](int blocks) {
        double sum = 0;
        for (int b = 0; b < blocks; ++b) {
            host.sendMidi({});
            host.process(512);
            for (int i = 0; i < 512; ++i) sum += (double)host.output(0)[i] * host.output(0)[i];
        }
        return std::sqrt(sum / (512.0 * blocks));
    };
    ASSERT_TRUE(openEditor());
    const Window w = editorWindow();
    ASSERT_NE(w, 0u);
    send(w, ButtonPress, 100 + 66, 495 + 45, Button1, 0);  // A2 on the white keys
    double playing = 0;
    for (int i = 0; i < 200 && playing < 0.01; ++i) {
        host.dispatch(vst::effEditIdle);
        playing = rms(2);
    }
    ASSERT_GE(playing, 0.01) << "the key does not sound";
    closeEditor();
    rms(86);  // one second for the release
    EXPECT_LT(rms(8), 1e-3) << "the note sounds on after the editor closed";
}

namespace {

// The editor of a private copy of the plug-in whose settings file holds a
// zoom: it opens at that size, and the host resizes its window (the parent)
// when the editor asks.
class ZoomedEditorWindow : public EditorWindow {
protected:
    std::string library() override {
        std::ofstream(copy.settings()) << "[midicc]\nMasterVol=7\n[editor]\nZoom=" << zoom << "\n";
        return copy.library;
    }
    void grantSizes() {
        host.onSizeWindow([this](int w, int h) {
            XResizeWindow(display, parent, (unsigned)w, (unsigned)h);
            XSync(display, False);
            return true;
        });
    }
    // Idles the editor until done() or 2.5 s went by (the events travel
    // through the X server, which a loaded machine may take its time over).
    template <class Done>
    void idleUntil(Done done) {
        for (int i = 0; i < 1250 && !done(); ++i) {
            host.dispatch(vst::effEditIdle);
            usleep(2000);
        }
    }
    int px(int units, double scale) const { return (int)std::floor(units * scale + 0.5); }

    PrivatePluginCopy copy;
    int zoom = 150;
};

}  // namespace

// At 150 % the editor asks for that size, and pointer events in window
// pixels turn a knob as at 100 %: 30 pixels of movement are 20 units. From
// the name plate's menu 200 % is chosen with real pointer events: the host
// receives the size-window request with the new size, resizes its window,
// the editor's own follows, and there 40 pixels are 20 units. (The points
// used lie inside the test server's 1280 x 1024 screen.)
TEST_F(ZoomedEditorWindow, OpensZoomedAndChangesSizeFromTheMenu) {
    EXPECT_EQ(width, 1283);
    EXPECT_EQ(height, 825);
    grantSizes();
    const int fine = host.findParameter("M1Knb2");  // the VCO's fine tune, centred at (50, 270)
    host.setParameter(fine, 0.2f);
    ASSERT_TRUE(openEditor());
    const Window w = editorWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(windowSize(w), (Size{1283, 825}));
    send(w, ButtonPress, px(50, 1.5), px(270, 1.5), Button1, 0);
    send(w, MotionNotify, px(50, 1.5), px(270, 1.5) - 30, 0, Button1Mask);
    idleUntil([&] { return std::fabs(host.getParameter(fine) - 0.4f) < 1e-5f; });
    send(w, ButtonRelease, px(50, 1.5), px(270, 1.5) - 30, Button1, Button1Mask);
    EXPECT_NEAR(host.getParameter(fine), 0.4f, 1e-5);

    // A right press on the name plate, a move onto "200 %" (the last item
    // of the menu, which opens upward from the point) and the release.
    const int x = 700, y = 530;
    send(w, ButtonPress, px(x, 1.5), px(y, 1.5), Button3, 0);
    const int menuTop = y - (5 + 5 * 15 + 5 + 2);
    const int itemY = menuTop + 5 + 4 * 15 + 7;
    send(w, MotionNotify, px(x + 20, 1.5), px(itemY, 1.5), 0, Button3Mask);
    send(w, ButtonRelease, px(x + 20, 1.5), px(itemY, 1.5), Button3, Button3Mask);
    idleUntil([&] { return !host.sizeRequests().empty() && windowSize(w) == Size{1710, 1100}; });
    ASSERT_EQ(host.sizeRequests().size(), 1u);
    EXPECT_EQ(host.sizeRequests()[0].width, 1710);
    EXPECT_EQ(host.sizeRequests()[0].height, 1100);
    EXPECT_TRUE(host.sizeRequests()[0].granted);
    EXPECT_EQ(windowSize(w), (Size{1710, 1100}));
    EXPECT_EQ(windowSize(parent), (Size{1710, 1100}));
    vst::ERect* r = nullptr;
    host.dispatch(vst::effEditGetRect, 0, 0, &r);
    EXPECT_EQ(r->right - r->left, 1710);
    EXPECT_EQ(r->bottom - r->top, 1100);
    // At 200 %: the VCO's Sync toggle (centre (62, 342)) flips, the knob
    // turns 0.2 for 40 pixels.
    const int sync = host.findParameter("M1Sw3");
    const float before = host.getParameter(sync);
    send(w, ButtonPress, px(62, 2), px(342, 2), Button1, 0);
    send(w, ButtonRelease, px(62, 2), px(342, 2), Button1, Button1Mask);
    idleUntil([&] { return host.getParameter(sync) != before; });
    EXPECT_EQ(host.getParameter(sync), before >= 0.5f ? 0.0f : 1.0f);
    send(w, ButtonPress, px(50, 2), px(270, 2), Button1, 0);
    send(w, MotionNotify, px(50, 2), px(270, 2) - 40, 0, Button1Mask);
    idleUntil([&] { return std::fabs(host.getParameter(fine) - 0.6f) < 1e-5f; });
    send(w, ButtonRelease, px(50, 2), px(270, 2) - 40, Button1, Button1Mask);
    EXPECT_NEAR(host.getParameter(fine), 0.6f, 1e-5);
    closeEditor();
    std::ifstream in(copy.settings());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Zoom=200"), std::string::npos) << text;
    EXPECT_NE(text.find("[midicc]\nMasterVol=7"), std::string::npos) << text;
}

// A host that refuses the size keeps the editor as it was, and it goes on
// working at its size. The menu is clicked open and its item clicked.
TEST_F(ZoomedEditorWindow, AHostThatRefusesKeepsTheEditorWorking) {
    ASSERT_TRUE(openEditor());  // no size handler: every request is refused
    const Window w = editorWindow();
    ASSERT_NE(w, 0u);
    send(w, ButtonPress, px(700, 1.5), px(530, 1.5), Button3, 0);
    send(w, ButtonRelease, px(700, 1.5), px(530, 1.5), Button3, Button3Mask);
    const int menuTop = 530 - (5 + 5 * 15 + 5 + 2);
    const int itemY = menuTop + 5 + 0 * 15 + 7;  // 100 %
    send(w, ButtonPress, px(720, 1.5), px(itemY, 1.5), Button1, 0);
    send(w, ButtonRelease, px(720, 1.5), px(itemY, 1.5), Button1, Button1Mask);
    idleUntil([&] { return !host.sizeRequests().empty(); });
    for (int i = 0; i < 10; ++i) host.dispatch(vst::effEditIdle);
    ASSERT_EQ(host.sizeRequests().size(), 1u);
    EXPECT_EQ(host.sizeRequests()[0].width, 855);
    EXPECT_EQ(host.sizeRequests()[0].height, 550);
    EXPECT_FALSE(host.sizeRequests()[0].granted);
    EXPECT_EQ(windowSize(w), (Size{1283, 825}));
    const int fine = host.findParameter("M1Knb2");
    host.setParameter(fine, 0.1f);
    send(w, ButtonPress, px(50, 1.5), px(270, 1.5), Button1, 0);
    send(w, MotionNotify, px(50, 1.5), px(270, 1.5) - 15, 0, Button1Mask);
    idleUntil([&] { return std::fabs(host.getParameter(fine) - 0.2f) < 1e-5f; });
    send(w, ButtonRelease, px(50, 1.5), px(270, 1.5) - 15, Button1, Button1Mask);
    EXPECT_NEAR(host.getParameter(fine), 0.2f, 1e-5);
    closeEditor();
}

namespace {

// MIDI learn through the real window at 150 %, with the instance's audio run
// by the test as a host's audio thread would.
class LearningEditorWindow : public ZoomedEditorWindow {
protected:
    static constexpr int kMenuWidth = 95;  // the control menu's box with its shadow

    void SetUp() override {
        ZoomedEditorWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startAudio();
    }
    void startAudio() {
        host.setSampleRate(44100);
        host.setBlockSize(512);
        host.resume();
    }
    void reload() {
        host.unload();  // the settings file is written as the instance closes
        ASSERT_EQ(host.load(copy.library), "");
        host.open();
        startAudio();
    }
    // The centre of the VCF's frequency knob (Knb1) in the first slot that
    // holds a VCF, in units, and that knob's parameter.
    void findVcfFrequency() {
        constexpr int kVcf = 2;
        for (int s = 1; s <= 10 && slot == 0; ++s)
            if (slotTypeFromValue(host.getParameter(slotParam(s, kPosType))) == kVcf) slot = s;
        ASSERT_NE(slot, 0) << "no VCF in program 0";
        const LayoutEntry& knob = moduleLayout(kVcf, kEntryKnb);
        knobLeft = columnX(slot - 1) + knob.xOffset;
        knobX = knobLeft + knob.width / 2;
        knobY = knob.y + knob.height / 2;
        parameter = host.findParameter("M" + std::to_string(slot) + "Knb1");
        ASSERT_EQ(parameter, slotParam(slot, kPosKnb));
    }
    // One control change through the host's event dispatcher, then a block
    // (the engine applies it after its next internal block).
    void controlChange(int controller, int value) {
        host::MidiMessage m;
        m.data[0] = 0xB0;
        m.data[1] = (std::uint8_t)controller;
        m.data[2] = (std::uint8_t)value;
        host.sendMidi({m});
        host.process(512);
    }
    // A right press on the knob, a move onto item k of its menu of n items
    // (placed as the menu places itself: top left at the press point, kept
    // inside the editor) and the release there.
    void chooseFromKnobMenu(Window w, int k, int n) {
        int left = knobX, top = knobY;
        const int height = 5 + 15 * n + 5 + 2;
        if (left + kMenuWidth > 855) left = 855 - kMenuWidth;
        if (top + height > 550) top -= height;
        const int x = left + 30, y = top + 5 + 15 * k + 7;
        send(w, ButtonPress, px(knobX, 1.5), px(knobY, 1.5), Button3, 0);
        send(w, MotionNotify, px(x, 1.5), px(y, 1.5), 0, Button3Mask);
        send(w, ButtonRelease, px(x, 1.5), px(y, 1.5), Button3, Button3Mask);
    }
    bool near(float value) { return std::fabs(host.getParameter(parameter) - value) < 1e-5f; }
    std::string settingsText() {
        std::ifstream in(copy.settings());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string line(int controller) {
        return "M" + std::to_string(slot) + "Knb1=" + std::to_string(controller) + "\n";
    }

    // True when the window shows the knob outlined in yellow (it waits for
    // a controller): the outline's left edge, 1.25 units left of the knob.
    bool outlined(Window w) {
        XImage* image = XGetImage(display, w, (int)((knobLeft - 1.25) * 1.5), px(knobY, 1.5), 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 120;
    }

    int slot = 0, knobLeft = 0, knobX = 0, knobY = 0, parameter = -1;
};

}  // namespace

// Learn MIDI CC from the knob's menu: the next CC 74 drives the knob from
// then on, the settings file holds it at close and the next instance reads
// it. While it waits the knob is outlined in the window. There "Forget CC
// 74" drops it, Escape (a key press in the window, or the host's key
// message) gives up a learn, and "Default value" sets the knob's default
// (0.5 for a VCF's frequency).
TEST_F(LearningEditorWindow, LearnsForgetsAndRestoresFromTheControlsMenu) {
    findVcfFrequency();
    ASSERT_FALSE(HasFatalFailure());
    host.setParameter(parameter, 0.3f);
    ASSERT_TRUE(openEditor());
    Window w = editorWindow();
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(outlined(w));
    chooseFromKnobMenu(w, 0, 2);  // "Learn MIDI CC" (no "Forget" yet)
    idleUntil([&] { return outlined(w); });
    ASSERT_TRUE(outlined(w)) << "the knob does not show that it waits";
    controlChange(74, 127);  // learned, and it moves the knob
    EXPECT_TRUE(near(1.0f));
    idleUntil([&] { return !outlined(w); });
    EXPECT_FALSE(outlined(w));
    controlChange(74, 0);
    EXPECT_TRUE(near(0.0f));
    controlChange(75, 127);
    EXPECT_TRUE(near(0.0f)) << "another controller drives the knob";
    closeEditor();
    reload();
    EXPECT_NE(settingsText().find(line(74)), std::string::npos) << settingsText();

    // The new instance reads it back.
    controlChange(74, 127);
    EXPECT_TRUE(near(1.0f));
    ASSERT_TRUE(openEditor());
    w = editorWindow();
    ASSERT_NE(w, 0u);
    chooseFromKnobMenu(w, 1, 3);  // "Forget CC 74"
    chooseFromKnobMenu(w, 0, 2);  // "Learn MIDI CC" ...
    idleUntil([&] { return outlined(w); });
    ASSERT_TRUE(outlined(w));
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = display;
    key.window = w;
    key.root = DefaultRootWindow(display);
    key.keycode = XKeysymToKeycode(display, XK_Escape);
    key.same_screen = True;
    XEvent e{};
    e.xkey = key;
    XSendEvent(display, w, False, KeyPressMask, &e);  // ... given up
    XSync(display, False);
    idleUntil([&] { return !outlined(w); });
    EXPECT_FALSE(outlined(w));
    // Escape as the host passes keys on, too: taken only while a learn waits.
    chooseFromKnobMenu(w, 0, 2);
    idleUntil([&] { return outlined(w); });
    ASSERT_TRUE(outlined(w));
    EXPECT_EQ(host.dispatch(vst::effEditKeyDown, 0, vst::VKEY_ESCAPE), 1);
    EXPECT_EQ(host.dispatch(vst::effEditKeyDown, 0, vst::VKEY_ESCAPE), 0);
    idleUntil([&] { return !outlined(w); });
    EXPECT_FALSE(outlined(w));
    chooseFromKnobMenu(w, 1, 2);  // "Default value", after the other choices
    idleUntil([&] { return near(0.5f); });
    EXPECT_TRUE(near(0.5f));
    controlChange(74, 0);
    controlChange(20, 0);
    EXPECT_TRUE(near(0.5f)) << "a forgotten or given-up controller drives the knob";
    closeEditor();
    host.unload();
    EXPECT_NE(settingsText().find(line(-1)), std::string::npos) << settingsText();
}
