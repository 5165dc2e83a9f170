// The study print on the sample study with a drawn arch: making the page
// images (composed frame, panoramic, coronal and sagittal images, all
// doubled), what every printer change in the preview costs; repainting the
// preview (what a keystroke in a header line costs); and printing the page to
// a PDF file at 300 dpi.
//
// Data: $HALVORA_BENCH_SERIES, else sample-study/CBCT or build/sample-study/CBCT
// below the working folder (tools/make-sample-study OUT: 300 slices of 400 x 400).

#include <benchmark/benchmark.h>

#include "bench/BenchData.h"
#include "output/MCAppPrinter.h"
#include "output/MCEnumPrinters.h"
#include "output/MCPrintView.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "view/CHalvoraView.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

// The series loaded with an arch of paraxial lines and the OrthoMPR planes,
// a study view, the PDF printer and a print view of 600 x 800 over it.
struct PrintBench {
    CHalvoraDoc doc;
    CHalvoraView view;
    MCAppPrinter printer;
    MCPrintView printView;
    bool bReady = false;

    PrintBench()
    {
        const QStringList files = BenchSeriesFiles(1000);
        CFileNames names;
        for (const QString& path : files)
            names.AddUnique(path);
        CDicomDir tree;
        tree.AddFiles(names, QString());
        view.SetDocument(&doc);
        doc.SetView(&view);
        if (files.isEmpty() || !doc.LoadSeries(std::move(tree), 0, 0, 0))
            return;
        const int w = int(doc.GetImageWidth());
        const int h = int(doc.GetImageHeight());
        auto line = std::make_unique<MCPanoramicLine>();
        if (!line->StartLine({w * 22 / 100, h * 62 / 100}, {w / 2, h * 22 / 100})
            || !line->AddPoint({w * 78 / 100, h * 62 / 100}))
            return;
        for (const auto& segment : line->Segments())
            line->CreateParaxialLines(segment.get(), w, h, 20, w / 10);
        doc.GetPanoramicLines().Append(std::move(line));
        doc.GetPanoramicLines().SetCurrent(0);
        doc.GetSeries().ComputeOrthoMpr(w / 2, h / 2, 0.0, 0.0, 0.0, false);
        doc.SetCurrentFrame(doc.GetFrameCount() / 2);
        SetAppPrinter(&printer);
        printer.Apply(PdfPrinterSetup());
        printer.Printer().setResolution(300);
        printView.SetDocument(&doc);
        printView.m_strCompany = QStringLiteral("Harbourside Dental Imaging");
        printView.m_bPrint3DImage = printView.m_bPrintSagittalCoronal = 1;
        printView.resize(600, 800);
        printView.PreparePrinter();
        bReady = printView.m_pPanoramicImage != nullptr;
    }
    ~PrintBench()
    {
        SetAppPrinter(nullptr);
        doc.SetView(nullptr);
    }
};

PrintBench& Bench()
{
    static PrintBench bench;
    return bench;
}

void BM_PreparePageImages(benchmark::State& state)
{
    PrintBench& b = Bench();
    if (!b.bReady) {
        state.SkipWithError("no series: set HALVORA_BENCH_SERIES");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(b.printView.PreparePageImages());
}
BENCHMARK(BM_PreparePageImages)->Unit(benchmark::kMillisecond);

void BM_PreviewRepaint(benchmark::State& state)
{
    PrintBench& b = Bench();
    if (!b.bReady) {
        state.SkipWithError("no series: set HALVORA_BENCH_SERIES");
        return;
    }
    QImage canvas(b.printView.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&canvas);
        b.printView.OnDraw(painter, canvas.rect(), false);
    }
}
BENCHMARK(BM_PreviewRepaint)->Unit(benchmark::kMillisecond);

void BM_PrintPagePdf(benchmark::State& state)
{
    PrintBench& b = Bench();
    if (!b.bReady) {
        state.SkipWithError("no series: set HALVORA_BENCH_SERIES");
        return;
    }
    const QString path = QDir::temp().filePath(QStringLiteral("halvora-print-bench.pdf"));
    for (auto _ : state) {
        b.printer.Printer().setOutputFileName(path);
        benchmark::DoNotOptimize(b.printView.PrintPages(b.printer.Printer()));
    }
    QFile::remove(path);
}
BENCHMARK(BM_PrintPagePdf)->Unit(benchmark::kMillisecond);

} // namespace
