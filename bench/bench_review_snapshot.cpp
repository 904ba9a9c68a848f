// Time to snapshot a long page whole: from the start of its load to the
// joined picture (the second of quiet after loading and the drawing of every
// band included). A generated page of text 30 000 pixels long, the same page
// with one running CSS animation, and with a script that draws a new frame
// without end (as an animated picture does); set TREVALON_BENCH_PAGE to the
// path of a real page to time that one as well.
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
QString gAnimated;
QString gDrawing;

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

void BM_SnapshotAnimatedLongPage(benchmark::State &state)
{
    snapshot(state, gAnimated);
}
BENCHMARK(BM_SnapshotAnimatedLongPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SnapshotEndlesslyDrawnLongPage(benchmark::State &state)
{
    snapshot(state, gDrawing);
}
BENCHMARK(BM_SnapshotEndlesslyDrawnLongPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
    const auto writePage = [&dir](const char *name, const QByteArray &head, const QByteArray &top) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile page(path);
        if (!page.open(QIODevice::WriteOnly))
            return QString();
        page.write("<!DOCTYPE html><html><head><title>Long</title>" + head
                   + "</head><body style=\"font:16px/20px serif\">" + top);
        for (int i = 0; i < 1500; ++i)
            page.write("<p style=\"margin:0\">Paragraph " + QByteArray::number(i)
                       + ": the quick brown fox jumps over the lazy dog.</p>");
        page.write("</body></html>");
        return path;
    };
    gGenerated = writePage("long.html", {}, {});
    gAnimated = writePage("animated.html",
                          "<style>@keyframes spin{to{transform:rotate(360deg)}}"
                          ".spin{width:40px;height:40px;background:#c33;animation:spin 1s linear infinite}</style>",
                          "<div class=\"spin\"></div>");
    gDrawing = writePage("drawing.html", {},
                         "<canvas id=\"c\" width=\"40\" height=\"40\"></canvas><script>"
                         "var g=document.getElementById('c').getContext('2d'),n=0;"
                         "(function f(){g.fillStyle='hsl('+(n++%360)+',80%,50%)';g.fillRect(0,0,40,40);"
                         "requestAnimationFrame(f);})();</script>");
    if (gGenerated.isEmpty() || gAnimated.isEmpty() || gDrawing.isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
