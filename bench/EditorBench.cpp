// Frames of the editor, drawn off-screen: the factory program "Module
// Catalog" with all its panels, readouts, lamps and cables; at rest, cold
// (everything drawn anew), while a cable is dragged over the others, a knob
// turns or cables swing; each at every zoom (the argument, in percent).
#include "bench/BenchSupport.h"
#include "editor/CScreen.h"
#include "editor/OffscreenRender.h"

#include <memory>

namespace {

using namespace bench;

constexpr int kModuleCatalog = 4;

// "Module Catalog" in an off-screen editor; ok() is false, and the
// benchmark is marked as skipped, where no editor can be opened.
struct CatalogEditor {
    std::unique_ptr<Tessarine> synth = makeInstance();
    std::unique_ptr<OffscreenEditor> editor;

    explicit CatalogEditor(benchmark::State& state) {
        synth->setProgram(kModuleCatalog);
        editor = std::make_unique<OffscreenEditor>(synth.get(), (int)state.range(0));
        if (!editor->ok()) state.SkipWithError("the editor cannot be opened off-screen");
    }
    bool ok() const { return editor->ok(); }
};

void zooms(benchmark::internal::Benchmark* b) {
    b->ArgName("zoom");
    for (int z : {100, 125, 150, 175, 200}) b->Arg(z);
    b->Unit(benchmark::kMillisecond);
}

void EditorRedrawModuleCatalog(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    editor.settle(8);  // panels slid in, cables at rest
    for (auto _ : state) editor.drawFrame();
}
BENCHMARK(EditorRedrawModuleCatalog)->Apply(zooms);

// A frame during a patching gesture (drawn after every pointer move): a
// cable dragged from slot 8's column to the pointer, which rests where
// several cables cross, so that they fade around it.
void EditorRedrawDraggingCable(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    GestureState& g = editor.screen().gestureState();
    g.word = kGestureCable;
    g.dragStartX = 600;
    g.dragStartY = 100;
    g.endMark = 1;
    editor.setPointer(300, 440);
    editor.settle(8);  // the smoothed pointer has reached the crossing
    for (auto _ : state) editor.drawFrame();
}
BENCHMARK(EditorRedrawDraggingCable)->Apply(zooms);

// The idle frame without anything kept from the frame before (the first
// frame after opening, or one after a program change): every panel,
// control and cable painted and stroked anew.
void EditorRedrawModuleCatalogCold(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    editor.settle(8);
    for (auto _ : state) {
        editor.screen().invalidateCaches();
        editor.drawFrame();
    }
}
BENCHMARK(EditorRedrawModuleCatalogCold)->Apply(zooms);

// A frame while a knob is turned: its value changes before every frame.
void EditorRedrawKnobTurn(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    editor.settle(8);
    int knob = -1;
    for (int i = 0; i < kAreaCount && knob < 0; ++i) {
        const ScreenArea& a = editor.screen().areas()[i];
        if (a.kind == kAreaKnob && a.width >= 1) knob = a.id;
    }
    if (knob < 0) {
        state.SkipWithError("no knob in the program");
        return;
    }
    float v = 0.0f;
    for (auto _ : state) {
        v = v >= 0.99f ? 0.0f : v + 0.01f;
        catalog.synth->setParameter(knob, v);
        editor.drawFrame();
    }
}
BENCHMARK(EditorRedrawKnobTurn)->Apply(zooms);

// A frame while every cable swings (after a module was moved): all of
// them are stroked anew.
void EditorRedrawCablesSwinging(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    editor.settle(8);
    float push = 3.0f;
    for (auto _ : state) {
        for (int i = 0; i < kAreaCount; ++i) {
            ScreenArea& a = editor.screen().areas()[i];
            if (a.kind == kAreaInput) a.swingPosition += push;
        }
        push = -push;
        editor.drawFrame();
    }
}
BENCHMARK(EditorRedrawCablesSwinging)->Apply(zooms);

// A frame while one cable swings (after it was plugged in): the cables it
// crosses are stroked again around it.
void EditorRedrawOneCableSwinging(benchmark::State& state) {
    CatalogEditor catalog(state);
    if (!catalog.ok()) return;
    OffscreenEditor& editor = *catalog.editor;
    editor.settle(8);
    ScreenArea* cable = nullptr;
    for (int i = 0; i < kAreaCount && !cable; ++i) {
        ScreenArea& a = editor.screen().areas()[i];
        if (a.kind == kAreaInput && a.width >= 1 && catalog.synth->getParameter(a.id) != 0.0f) cable = &a;
    }
    if (!cable) {
        state.SkipWithError("no cable in the program");
        return;
    }
    float push = 3.0f;
    for (auto _ : state) {
        cable->swingPosition += push;
        push = -push;
        editor.drawFrame();
    }
}
BENCHMARK(EditorRedrawOneCableSwinging)->Apply(zooms);

}  // namespace
