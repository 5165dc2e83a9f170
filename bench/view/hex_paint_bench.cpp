// One screen of the header viewer's hex window over a 100 MB value (target
// 10 ms): what each scroll step or caret move costs. The window is 800 x 600
// (and 800 x 1200) with the caret row in view, painted into an image of its
// data area.

#include <benchmark/benchmark.h>

#include "inspect/MCWndHexEditor.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <numeric>

namespace {

void BM_HexPaintScreen(benchmark::State& state)
{
    const size_t nSize = 100u * 1024u * 1024u;
    std::unique_ptr<uint8_t[]> data(new uint8_t[nSize]);
    std::iota(data.get(), data.get() + nSize, uint8_t(0));
    MCWndHexEditor window;
    window.resize(int(state.range(0)), int(state.range(1)));
    window.show();
    window.SetData(data.get(), nSize);
    // Half way down the data, the caret on the first row shown.
    window.HandleKey(Qt::Key_Home);
    for (uint64_t i = 0; i < window.Dump().GetRows() / 2 / window.VisibleRows(); ++i)
        window.HandleKey(Qt::Key_PageDown);
    const QSize size = window.viewport()->size();
    QImage canvas(size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&canvas);
        window.PaintRows(painter, size);
    }
    state.counters["rows"] = double(window.VisibleRows());
    window.SetData(nullptr, 0);
}
BENCHMARK(BM_HexPaintScreen)->Args({800, 600})->Args({800, 1200})->Unit(benchmark::kMillisecond);

} // namespace
