// The LV2 UI as a host loads it: found through lilv, its library opened and
// its descriptor instantiated in an X11 parent window, fed port events and
// driven by the pointer, compared with the VST build's editor drawn in the
// same state. Needs an X server of its own (ui_tests.sh starts one): the
// pictures are read back from the windows.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "support/PluginFiles.h"
#include "tools/lv2host/Lv2Host.h"
#include "tools/host/PluginHost.h"
// After everything else: Xlib's macros (None, Bool, Status) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/XEvents.h"

using namespace lv2test;

namespace {

constexpr int kWidth = 855, kHeight = 550;

// The window's picture, 0xRRGGBB per pixel.
std::vector<std::uint32_t> capture(Display* d, Window w) {
    XSync(d, False);
    XImage* image = XGetImage(d, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    pixels.reserve((std::size_t)kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels.push_back((std::uint32_t)XGetPixel(image, x, y) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

long differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

using Pictures = std::vector<std::vector<std::uint32_t>>;
constexpr int kPictures = 6;

// The fewest differing pixels between a picture of one series and one of the
// other. A settled cable's swing may still step between two neighbouring
// pixels, so two editors idled for the same time can show either phase: a
// series of pictures taken a redraw apart holds both.
long fewestDifferences(const Pictures& a, const Pictures& b) {
    long fewest = -1;
    for (const auto& x : a)
        for (const auto& y : b) {
            const long n = differences(x, y);
            if (n >= 0 && (fewest < 0 || n < fewest)) fewest = n;
        }
    return fewest;
}

Window onlyChild(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, w, &root, &parent, &children, &n);
    const Window child = n == 1 ? children[0] : 0;
    if (children) XFree(children);
    return child;
}

void send(Display* d, Window w, int type, int x, int y, unsigned button, unsigned state) {
    sendPointerEvent(d, w, type, x, y, button, state);
}

struct Write {
    std::uint32_t port, size, format;
    float value;
};

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under an X server (Xvfb)";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "cannot open the display " << name;
        ASSERT_NE(bundle.plugin(), nullptr);
        // The pointer away from the window: the rack fades cables near it.
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, kWidth + 100, kHeight + 100);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        resize.handle = this;
        resize.ui_resize = [](LV2UI_Feature_Handle h, int w, int hgt) {
            static_cast<Lv2Ui*>(h)->requested = {w, hgt};
            return 0;
        };
        touch.handle = this;
        touch.touch = [](LV2UI_Feature_Handle h, std::uint32_t port, bool grabbed) {
            static_cast<Lv2Ui*>(h)->touches.emplace_back(port, grabbed);
        };
    }
    void TearDown() override {
        closeUi();
        if (library) dlclose(library);
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // The UI's descriptor from the library that the bundle names for it.
    const LV2UI_Descriptor* descriptor() {
        LilvUIs* uis = lilv_plugin_get_uis(bundle.plugin());
        const LilvUI* found = nullptr;
        LILV_FOREACH(uis, i, uis) {
            const LilvUI* ui = lilv_uis_get(uis, i);
            if (!std::strcmp(lilv_node_as_uri(lilv_ui_get_uri(ui)), lv2port::kUiUri)) found = ui;
        }
        const LV2UI_Descriptor* result = nullptr;
        if (found && lilv_ui_is_a(found, bundle.uri(LV2_UI__X11UI))) {
            char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), nullptr);
            library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            lilv_free(path);
            auto entry = library ? (LV2UI_DescriptorFunction)dlsym(library, "lv2ui_descriptor") : nullptr;
            for (std::uint32_t k = 0; entry && entry(k); ++k)
                if (!std::strcmp(entry(k)->URI, lv2port::kUiUri)) result = entry(k);
        }
        lilv_uis_free(uis);
        return result;
    }

    bool openUi() {
        ui = descriptor();
        if (!ui) return false;
        parentFeature = {LV2_UI__parent, (void*)(std::uintptr_t)parent};
        resizeFeature = {LV2_UI__resize, &resize};
        touchFeature = {LV2_UI__touch, &touch};
        const LV2_Feature* features[] = {urids.mapFeature(), &parentFeature, &resizeFeature, &touchFeature, nullptr};
        auto write = [](LV2UI_Controller c, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                        const void* buffer) {
            Write w{port, size, format, 0.0f};
            if (format == 0 && size == sizeof(float)) std::memcpy(&w.value, buffer, sizeof(float));
            static_cast<Lv2Ui*>(c)->writes.push_back(w);
        };
        handle = ui->instantiate(ui, lv2port::kPluginUri, bundle.path().c_str(), write, this, &widget, features);
        if (!handle) return false;
        idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        // What hosts do after instantiating: every control port's value.
        std::vector<float> defs(lv2port::kNumPorts);
        lilv_plugin_get_port_ranges_float(bundle.plugin(), nullptr, nullptr, defs.data());
        for (int i = 0; i < kNumParams; ++i)
            ui->port_event(handle, (std::uint32_t)i, sizeof(float), 0, &defs[(std::size_t)i]);
        XSync(display, False);
        return true;
    }
    void closeUi() {
        if (handle) ui->cleanup(handle);
        handle = nullptr;
    }
    // Idles the UI for about ms milliseconds (a redraw every 40 ms).
    void idleFor(int ms) {
        for (int t = 0; t < ms; t += 5) {
            if (idle) idle->idle(handle);
            usleep(5000);
        }
    }
    void portEvent(int port, float value) { ui->port_event(handle, (std::uint32_t)port, sizeof value, 0, &value); }
    // Pictures of the UI's window a redraw apart.
    Pictures pictures(Window w) {
        Pictures out;
        for (int k = 0; k < kPictures; ++k) {
            out.push_back(capture(display, w));
            idleFor(50);
        }
        return out;
    }

    Bundle bundle{TESSARINE_LV2_BUNDLE};
    UridMap urids;
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    LV2_Feature parentFeature{}, resizeFeature{}, touchFeature{};
    std::pair<int, int> requested{0, 0};
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<Write> writes;
};

// The VST build's editor in the same parent window, idled for ms, its
// pictures taken a redraw apart and closed again.
Pictures vstPictures(Display* display, Window parent, int ms, const std::vector<std::pair<int, float>>& values) {
    PrivatePluginCopy copy;  // a settings file (and zoom) of its own
    host::PluginHost host;
    EXPECT_EQ(host.load(copy.library), "");
    host.open();
    for (auto [i, v] : values) host.setParameter(i, v);
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, (void*)(std::uintptr_t)parent), 1);
    for (int t = 0; t < ms; t += 5) {
        host.dispatch(vst::effEditIdle);
        usleep(5000);
    }
    const Window w = onlyChild(display, parent);
    Pictures pictures;
    for (int k = 0; w && k < kPictures; ++k) {
        pictures.push_back(capture(display, w));
        for (int t = 0; t < 50; t += 5) {
            host.dispatch(vst::effEditIdle);
            usleep(5000);
        }
    }
    host.dispatch(vst::effEditClose);
    XSync(display, False);
    return pictures;
}

}  // namespace

TEST_F(Lv2Ui, EmbedsInTheParentAndDrawsTheRackAsTheVstEditor) {
    ASSERT_TRUE(openUi());
    const Window w = (Window)(std::uintptr_t)widget;
    ASSERT_NE(w, 0u);
    EXPECT_EQ(onlyChild(display, parent), w) << "the UI's window is the parent's child";
    EXPECT_EQ(requested, std::make_pair(kWidth, kHeight)) << "the UI asked the host for its size";
    idleFor(3000);
    const Pictures lv2 = pictures(w);
    closeUi();
    EXPECT_EQ(onlyChild(display, parent), 0u) << "cleanup takes the window away";
    const Pictures vst = vstPictures(display, parent, 3000, {});
    EXPECT_EQ(fewestDifferences(lv2, vst), 0) << "of " << kWidth * kHeight << " pixels";
}

TEST_F(Lv2Ui, FollowsPortEventsAndTheNotifyOutput) {
    ASSERT_TRUE(openUi());
    const Window w = (Window)(std::uintptr_t)widget;
    idleFor(2000);
    const auto before = capture(display, w);
    // The host moves DelayTime and Glide: the rack shows what the VST editor
    // shows for the same values.
    portEvent(kDelayTime, 0.9f);
    portEvent(kGlide, 0.7f);
    idleFor(2000);
    const auto after = capture(display, w);
    EXPECT_GT(differences(before, after), 0) << "the port events show";
    writes.clear();
    // A notify message: the plug-in holds another value than its port; the
    // UI shows it and gives it to the port.
    struct {
        LV2_Atom_Object object;
        LV2_Atom_Property_Body index;
        std::int32_t indexValue, pad1;
        LV2_Atom_Property_Body value;
        float valueValue;
        std::int32_t pad2;
    } message{};
    message.object.atom.type = urids.id(LV2_ATOM__Object);
    message.object.atom.size = sizeof message - sizeof(LV2_Atom);
    message.object.body.otype = urids.id(lv2port::kParameterChange);
    message.index.key = urids.id(lv2port::kIndexKey);
    message.index.value = {sizeof(std::int32_t), urids.id(LV2_ATOM__Int)};
    message.indexValue = kChorusRate;
    message.value.key = urids.id(lv2port::kValueKey);
    message.value.value = {sizeof(float), urids.id(LV2_ATOM__Float)};
    message.valueValue = 0.2f;
    ui->port_event(handle, lv2port::kNotifyOut, sizeof message, urids.id(LV2_ATOM__eventTransfer), &message);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, (std::uint32_t)kChorusRate);
    EXPECT_EQ(writes[0].format, 0u);
    EXPECT_EQ(writes[0].value, 0.2f);
    idleFor(2000);
    const Pictures shown = pictures(w);
    closeUi();
    const Pictures vst = vstPictures(display, parent, 4000, {{kDelayTime, 0.9f}, {kGlide, 0.7f}, {kChorusRate, 0.2f}});
    EXPECT_EQ(fewestDifferences(shown, vst), 0) << "of " << kWidth * kHeight << " pixels";
}

// The plug-in's activity messages: lamps and held keys show on the rack.
TEST_F(Lv2Ui, ShowsThePluginsLampsAndHeldKeys) {
    ASSERT_TRUE(openUi());
    const Window w = (Window)(std::uintptr_t)widget;
    auto activity = [&](float level, int key) {
        std::vector<std::uint64_t> buffer(128);
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, urids.map());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size() * 8);
        std::vector<float> lamps(lv2port::kLamps, level);
        std::vector<std::int32_t> keys(lv2port::kLanes, 0);
        keys[0] = key;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids.id(lv2port::kActivity));
        lv2_atom_forge_key(&forge, urids.id(lv2port::kLampsKey));
        lv2_atom_forge_vector(&forge, sizeof(float), urids.id(LV2_ATOM__Float), lv2port::kLamps, lamps.data());
        lv2_atom_forge_key(&forge, urids.id(lv2port::kKeysKey));
        lv2_atom_forge_vector(&forge, sizeof(std::int32_t), urids.id(LV2_ATOM__Int), lv2port::kLanes, keys.data());
        lv2_atom_forge_pop(&forge, &object);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        ui->port_event(handle, lv2port::kNotifyOut, (std::uint32_t)(sizeof(LV2_Atom) + atom->size),
                       urids.id(LV2_ATOM__eventTransfer), atom);
    };
    activity(0.0f, 0);
    idleFor(2000);
    const Pictures dark = pictures(w);
    activity(1.0f, 60);
    idleFor(1000);
    const Pictures lit = pictures(w);
    // Every lamp of the five modules lit, and key 60 pressed (a white key's
    // lower part, 12 x 18 pixels, at least).
    EXPECT_GT(fewestDifferences(dark, lit), 200) << "the lamps and the key show";
}

TEST_F(Lv2Ui, APointerDragWritesThePortInsideTouches) {
    ASSERT_TRUE(openUi());
    const Window w = (Window)(std::uintptr_t)widget;
    portEvent(kDelayTime, 0.2f);
    idleFor(200);
    writes.clear();
    // As in the VST editor's window test: 40 pixels up on the DelayTime knob
    // turn it from 0.2 to 0.6.
    auto idleUntil = [&](auto done) {
        for (int i = 0; i < 1250 && !done(); ++i) {
            idle->idle(handle);
            usleep(2000);
        }
    };
    auto wrote = [&](float v) {
        for (const Write& x : writes)
            if (x.port == (std::uint32_t)kDelayTime && x.format == 0 && std::fabs(x.value - v) < 1e-5f) return true;
        return false;
    };
    send(display, w, ButtonPress, 790, 200, Button1, 0);
    send(display, w, MotionNotify, 790, 160, 0, Button1Mask);
    idleUntil([&] { return wrote(0.6f); });
    send(display, w, ButtonRelease, 790, 160, Button1, Button1Mask);
    idleUntil([&] { return !touches.empty() && !touches.back().second; });
    EXPECT_TRUE(wrote(0.6f)) << "the drag reached the port through the write function";
    for (const Write& x : writes) EXPECT_EQ(x.port, (std::uint32_t)kDelayTime);
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0], std::make_pair((std::uint32_t)kDelayTime, true));
    EXPECT_EQ(touches[1], std::make_pair((std::uint32_t)kDelayTime, false));
}

TEST_F(Lv2Ui, WithoutAParentOrResizeItIsATopLevelWindow) {
    ui = descriptor();
    ASSERT_NE(ui, nullptr);
    const LV2_Feature* features[] = {urids.mapFeature(), nullptr};
    auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
    handle = ui->instantiate(ui, lv2port::kPluginUri, bundle.path().c_str(), write, this, &widget, features);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(widget, nullptr);
    idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->idle(handle), 0);
    closeUi();
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(ui->instantiate(ui, lv2port::kPluginUri, bundle.path().c_str(), write, this, &widget, none), nullptr)
        << "no URID map, no UI";
}
