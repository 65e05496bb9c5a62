// One full redraw of the editor, drawn off-screen: the factory program
// "Module Catalog" with all its panels, readouts, lamps and cables.
#include "bench/BenchSupport.h"
#include "editor/OffscreenRender.h"

namespace {

using namespace bench;

constexpr int kModuleCatalog = 4;

void EditorRedrawModuleCatalog(benchmark::State& state) {
    auto synth = makeInstance();
    synth->setProgram(kModuleCatalog);
    OffscreenEditor editor(synth.get());
    if (!editor.ok()) {
        state.SkipWithError("the editor cannot be opened off-screen");
        return;
    }
    editor.settle(8);  // panels slid in, cables at rest
    for (auto _ : state) editor.drawFrame();
}
BENCHMARK(EditorRedrawModuleCatalog)->Unit(benchmark::kMillisecond);

}  // namespace
