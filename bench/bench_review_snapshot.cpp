// Time to snapshot a long page whole: from the start of its load to the
// joined picture (the second of quiet after loading and the drawing of every
// band included). A generated page of text 30 000 pixels long; set
// TREVALON_BENCH_PAGE to the path of a real page to time that one as well.
// And the time the comparison window takes to switch to another page pair
// (the busy snapshot dropped, a new one started), which the user feels when
// moving through the site list quickly.
#include "review/PageSnapshot.h"
#include "review/WNDPreviewResults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString gGenerated;

void snapshot(benchmark::State &state, const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path)) {
        state.SkipWithError("no page");
        return;
    }
    PageSnapshot snapshot;
    QImage picture;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&snapshot, &PageSnapshot::Rendered, &loop, [&](const QImage &p) {
            picture = p;
            loop.quit();
        });
        snapshot.Load(QUrl::fromLocalFile(path));
        loop.exec();
    }
    state.counters["width"] = picture.width();
    state.counters["height"] = picture.height();
}

void BM_SnapshotGeneratedLongPage(benchmark::State &state)
{
    snapshot(state, gGenerated);
}
BENCHMARK(BM_SnapshotGeneratedLongPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SnapshotRealPage(benchmark::State &state)
{
    snapshot(state, qEnvironmentVariable("TREVALON_BENCH_PAGE"));
}
BENCHMARK(BM_SnapshotRealPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SwitchPagePairs(benchmark::State &state)
{
    WNDPreviewResults *window = WNDPreviewResults::Instance();
    const FolderItem page(gGenerated);
    for (auto _ : state) {
        window->PreviewFiles(page, page);
        // The dropped snapshot goes on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    window->PreviewFiles(std::nullopt, std::nullopt);
}
BENCHMARK(BM_SwitchPagePairs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    gGenerated = dir.filePath(QStringLiteral("long.html"));
    QFile page(gGenerated);
    if (!page.open(QIODevice::WriteOnly))
        return 1;
    page.write("<!DOCTYPE html><html><head><title>Long</title></head><body style=\"font:16px/20px serif\">");
    for (int i = 0; i < 1500; ++i)
        page.write("<p style=\"margin:0\">Paragraph " + QByteArray::number(i)
                   + ": the quick brown fox jumps over the lazy dog.</p>");
    page.write("</body></html>");
    page.close();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
