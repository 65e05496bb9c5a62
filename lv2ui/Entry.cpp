// The UI library's exported LV2 entry point: the editor as an X11 UI in the
// host's parent window, with the idle interface that drives it.
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kit/CFrame.h"
#include "lv2/Lv2Ports.h"
#include "lv2ui/Lv2Editor.h"

namespace {

// Everything one open UI owns, and what the host holds as its LV2UI_Handle. The editor is built on
// a reference to the owner, while the owner keeps only a plain pointer back to the editor.
struct Ui {
    std::unique_ptr<Lv2UiOwner> owner;
    std::unique_ptr<Lv2Editor> editor;
    // Order matters: the editor is closed while still attached, then detached so that the owner no
    // longer forwards parameter writes to it, and destroyed before the owner it refers to. Both
    // pointers may be null when instantiate gives up early.
    ~Ui() {
        if (editor) editor->close();
        if (owner) owner->setEditor(nullptr);
        editor.reset();
        owner.reset();
    }
};

// Walks the null-terminated feature array. A null array, an absent feature and a feature without
// data all give null, so callers need just one test.
const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i)
        if (!std::strcmp(features[i]->URI, uri)) return features[i]->data;
    return nullptr;
}

// Builds owner, editor and window in that order and hands the host a Ui to be freed by cleanup. A
// foreign plug-in URI, no usable URID map, an exception during the build or a window that does not
// open gives null.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, lv2port::kPluginUri) != 0) return nullptr;
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (!map || !map->map) return nullptr;
    Lv2UiOwner::Host host;
    host.write = write;
    host.controller = controller;
    host.map = map;
    host.touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    std::string bundle = bundlePath ? bundlePath : "";
    if (!bundle.empty() && bundle.back() != '/') bundle += '/';
    host.settingsPath = bundle.empty() ? std::string() : bundle + lv2port::kSettingsFile;
    // ui:parent is the window to embed in; without it the editor is a
    // top-level window of its own.
    void* parent = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (!std::strcmp(features[i]->URI, LV2_UI__parent)) parent = features[i]->data;
    const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));

    // Holds the half-built Ui, so each early return below runs ~Ui; release() gives it up only on
    // success.
    auto ui = std::make_unique<Ui>();
    try {
        ui->owner = std::make_unique<Lv2UiOwner>(host);
        if (const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options))) {
            const LV2_URID rate = map->map(map->handle, LV2_PARAMETERS__sampleRate);
            const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
            // The option array ends at a zero key. The rate is taken only as an atom:Float of
            // matching size, so a value of another type is never read as a float.
            for (const LV2_Options_Option* o = options; o->key; ++o)
                if (o->key == rate && o->type == atomFloat && o->size == sizeof(float) && o->value)
                    ui->owner->setSampleRate(*static_cast<const float*>(o->value));
        }
        ui->editor = std::make_unique<Lv2Editor>(*ui->owner, resize && resize->ui_resize ? resize : nullptr);
        // Attached before open, so that parameter writes made by the copy while the window is
        // opening already reach the editor.
        ui->owner->setEditor(ui->editor.get());
        if (!ui->editor->open(parent)) return nullptr;
    } catch (...) {
        return nullptr;
    }
    vst::ERect* rect = nullptr;
    ui->editor->getRect(&rect);
    if (resize && resize->ui_resize && rect)
        resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    // For an X11 UI the widget is the window's id carried in a pointer-sized value, not a pointer
    // to follow.
    if (widget) *widget = (LV2UI_Widget)ui->editor->getFrame()->windowId();
    return ui.release();
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<Ui*>(handle)->owner->portEvent(port, size, format, buffer);
}

// Pumps the window and redraws the rack as the editor's idle does; 1 once a
// top-level window was asked to close.
int idle(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    ui->editor->idle();
    CFrame* frame = ui->editor->getFrame();
    // Without a frame the answer is 0, which tells the host to keep calling.
    return frame && frame->windowCloseRequested() ? 1 : 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
    if (!std::strcmp(uri, LV2_UI__idleInterface)) return &kIdle;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {lv2port::kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

// Host thread that loads the library.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    // Hosts count up from index 0 until they get null, so the library offers a single UI.
    return index == 0 ? &kDescriptor : nullptr;
}
