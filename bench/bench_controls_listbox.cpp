// Speed of the list box on a 20 000-row site tree: unfolding it all, and the
// row updates a run makes while it records each file's result.
#include "controls/MegaListbox.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

// 100 folders, each with 9 subfolders and 10 files; each subfolder holds 20
// files: 100 + 100 × 19 + 900 × 20 = 20 000 rows when all is unfolded.
class SiteList : public MegaListbox
{
public:
    SiteList()
    {
        SetHierarchical(true);
        SetColumnCount(4);
        UseGradient = true;
        resize(600, 800);
        show();
    }
    void listTop()
    {
        DeleteAllRows();
        for (int i = 0; i < 100; ++i)
            AddFolder(QStringLiteral("F%1").arg(i));
    }

protected:
    void Event_ExpandRow(int row) override
    {
        const QString name = Cell(row, 0);
        if (name.startsWith(u'F')) {
            for (int j = 0; j < 9; ++j)
                AddFolder(QStringLiteral("S%1_%2").arg(name).arg(j));
            for (int j = 0; j < 10; ++j)
                addFile(QStringLiteral("page%1.html").arg(j));
        } else {
            for (int j = 0; j < 20; ++j)
                addFile(QStringLiteral("image%1.png").arg(j));
        }
    }

private:
    void addFile(const QString &name)
    {
        AddRow(name);
        SetCellTag(LastIndex(), 1, qint64(4096));
    }
};

void BM_ExpandAll(benchmark::State &state)
{
    SiteList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.listTop();
        QApplication::processEvents();
        state.ResumeTiming();
        list.ExpandAllRows();
        QApplication::processEvents();  // layout and paint included
        if (list.ListCount() != 20000)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond);

// The same tree unfolded row by row without a batch: one insertion per folder.
void BM_ExpandAllUnbatched(benchmark::State &state)
{
    SiteList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.listTop();
        QApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < list.ListCount(); ++i)
            list.SetExpanded(i, true);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ExpandAllUnbatched)->Unit(benchmark::kMillisecond);

// 10 000 results recorded row after row, as a run does, painting every 100
// updates (the rows on screen are repainted, the others cost no paint).
void BM_RowUpdates(benchmark::State &state)
{
    SiteList list;
    list.listTop();
    list.ExpandAllRows();
    QApplication::processEvents();
    qint64 size = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            const int row = (i * 2) % list.ListCount();
            list.SetCellTag(row, 2, ++size);
            list.SetCell(row, 3, QStringLiteral("12%"));
            if (i % 100 == 99)
                QApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RowUpdates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
