// The report window: the report of a real run in the web view, escaping,
// empty and very large reports, and Export.
#include "engine/FileKinds.h"
#include "mainwindow/ReviewWindows.h"
#include "platform/MessagePrompt.h"
#include "review/WNDReportEditor.h"
#include "run/PNGVollard.h"
#include "run/RunControl.h"
#include "run/THoptimize.h"
#include "run/cReportGenerator.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        // Each round handles the pending events for at most 20 ms, so the condition is checked
        // again often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Windows closed meanwhile are deleted only here, outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    // Checking once more lets a condition met during the last round count even after the time is
    // up.
    return done();
}

// The cell texts of the rows of a table's body, row by row.
using Rows = std::vector<std::vector<QString>>;

class ReportWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Figures below are written with these separators.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Messages meant for the user are collected here instead of shown, so a test can check
        // that none or exactly one appeared; TearDown puts the previous handler back.
        previousHandler = platform::setMessageHandler([this](const platform::UserMessage &m) { messages << m; });
        // Clearing the export hook keeps a choice made by an earlier test from answering this
        // test's dialog.
        WNDReportEditor::ChooseExportFile = nullptr;
    }

    void TearDown() override
    {
        // Deleting the window left open by a test lets the next test start from a fresh single
        // instance.
        if (WNDReportEditor *w = WNDReportEditor::Existing())
            delete w;
        WNDReportEditor::ChooseExportFile = nullptr;
        platform::setMessageHandler(previousHandler);
    }

    // Shows the report and waits until the view has loaded it.
    WNDReportEditor *show(const std::shared_ptr<cReportGenerator> &report)
    {
        WNDReportEditor *w = WNDReportEditor::Instance();
        // The spy is made before ShowMe, so a load that already finished inside ShowMe is counted,
        // which the count check below allows for.
        QSignalSpy loaded(w->HTMLViewer1, &QWebEngineView::loadFinished);
        w->ShowMe(report);
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(120000)) << "the report never loaded";
        EXPECT_TRUE(!loaded.isEmpty() && loaded.last().at(0).toBool()) << "the report failed to load";
        return w;
    }

    static QVariant js(WNDReportEditor *w, const QString &script)
    {
        QVariant result;
        bool done = false;
        // The script runs without blocking, and the callback writes into the locals; waitFor keeps
        // the events flowing until the callback has fired. If it never fires, an empty QVariant
        // comes back.
        w->HTMLViewer1->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; })) << qPrintable(script);
        return result;
    }

    static Rows rows(WNDReportEditor *w, const char *table)
    {
        // The page turns the trimmed text of each cell of each body row in the table of the given
        // class into JSON, which is parsed back into rows here.
        const QString script = QStringLiteral(
                                   "JSON.stringify(Array.from(document.querySelectorAll('table.%1 tbody tr'))"
                                   ".map(r => Array.from(r.cells).map(c => c.textContent.trim())))")
                                   .arg(QLatin1String(table));
        Rows out;
        const QJsonArray array = QJsonDocument::fromJson(js(w, script).toString().toUtf8()).array();
        for (const QJsonValue &row : array) {
            std::vector<QString> cells;
            for (const QJsonValue &cell : row.toArray())
                cells.push_back(cell.toString());
            out.push_back(cells);
        }
        return out;
    }

    static qint64 number(const QString &text)
    {
        bool ok = false;
        // Cells are written with US grouping, so "12,000" reads as 12000; a cell such as "-" fails
        // to parse and fails the test.
        const qint64 n = QLocale(QLocale::English, QLocale::UnitedStates).toLongLong(text, &ok);
        EXPECT_TRUE(ok) << "not a number: " << qPrintable(text);
        return n;
    }

    QList<platform::UserMessage> messages;
    platform::MessageHandler previousHandler;
};

// Runs the optimiser over site into output and returns its tallies.
std::shared_ptr<cReportGenerator> runSite(const QString &site, const QString &output)
{
    THoptimize thread;
    // The spy is made before Start so a finish signal sent right away is not missed.
    QSignalSpy finished(&thread, &THoptimize::runFinished);
    RunJob job;
    job.OriginalFolder = FolderItem(site);
    job.FinalFolder = FolderItem(output);
    // The job's rows are the files listed from the site folder, and each file's kind comes from
    // its extension through mConditions.
    job.rows = RunControl::ListSite(job.OriginalFolder);
    job.settings.optipngPath = PNGVollard::Locate(false);
    job.settings.fileType = [](const QString &extension) { return mConditions::GetFileType(extension); };
    EXPECT_TRUE(thread.Start(std::move(job)));
    EXPECT_TRUE(finished.wait(240000)) << "the run did not finish";
    // After the signal the thread is joined, so nothing is still running when the tallies are
    // read.
    thread.wait();
    // The tallies travel inside the RunSummary of the last runFinished signal; without a signal
    // the result is null, which the caller asserts against.
    return finished.isEmpty() ? nullptr : finished.last().at(0).value<RunSummary>().Reporter;
}

QByteArray picture(const char *format, int quality)
{
    // A 160 × 120 image with a pattern that differs from pixel to pixel, so the encoded file is
    // not trivially small.
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // For PNG the quality is -1, the format's default; the JPEG is saved at 100.
    image.save(&buffer, format, quality);
    return bytes;
}

TEST_F(ReportWindowTest, ShowsTheFiguresOfARealRunByTheKindsTheRunDispatched)
{
    const QString site = testenv::makeDir(QStringLiteral("site"));
    const QString output = testenv::makeDir(QStringLiteral("site-optimized"));
    const QByteArray page = "<!DOCTYPE html>\n<html>\n  <head>\n    <title>Page</title>\n  </head>\n"
                            "  <body>\n    <!-- a comment that goes -->\n    <p>   Hello   there   </p>\n"
                            "  </body>\n</html>\n";
    // The .gif and .txt files are not tallied, so they must show in no table.
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("index.htm"), page},
        {QStringLiteral("about.HTML"), page + page},
        {QStringLiteral("css/style.css"), "body  {\n  color : red ;\n  margin : 0px ;\n}\n\n/* gone */\n"},
        {QStringLiteral("js/app.js"), "function  add ( a ,  b ) {\n  // sum\n  return a + b ;\n}\n"},
        {QStringLiteral("img/logo.png"), picture("PNG", -1)},
        {QStringLiteral("img/photo.jpeg"), picture("JPEG", 100)},
        {QStringLiteral("img/anim.gif"), "GIF89a not tallied"},
        {QStringLiteral("notes.txt"), "not tallied either"},
    };
    for (const auto &[name, bytes] : files)
        testenv::writeFile(site + QLatin1Char('/') + name, bytes);

    const std::shared_ptr<cReportGenerator> tallies = runSite(site, output);
    ASSERT_TRUE(tallies);

    // Opened the way the end-of-run window and the main window open it.
    WNDReportEditor::Install();
    ASSERT_TRUE(ReviewWindows::ShowReport);
    WNDReportEditor *w = WNDReportEditor::Instance();
    QSignalSpy loaded(w->HTMLViewer1, &QWebEngineView::loadFinished);
    ReviewWindows::ShowReport(tallies);
    ASSERT_TRUE(loaded.wait(120000));
    ASSERT_TRUE(loaded.last().at(0).toBool());
    EXPECT_EQ(js(w, QStringLiteral("document.title")).toString(), QStringLiteral("Trevalon Optimization Report"));

    // The sizes on disk, by the kind each file was tallied under.
    struct Sizes { qint64 count = 0, before = 0, after = 0; };
    // index.htm and about.HTML are both expected under HTML, and photo.jpeg under JPG.
    const std::map<QString, QString> kindOf = {
        {QStringLiteral("index.htm"), QStringLiteral("HTML")},   {QStringLiteral("about.HTML"), QStringLiteral("HTML")},
        {QStringLiteral("css/style.css"), QStringLiteral("CSS")}, {QStringLiteral("js/app.js"), QStringLiteral("JS")},
        {QStringLiteral("img/logo.png"), QStringLiteral("PNG")},  {QStringLiteral("img/photo.jpeg"), QStringLiteral("JPG")},
    };
    std::map<QString, Sizes> byKind;
    Sizes total;
    std::map<QString, std::pair<qint64, qint64>> byName;
    for (const auto &[name, kind] : kindOf) {
        // The figures come from the sizes on disk of the site and the output, measured
        // independently of the tallies.
        const qint64 before = QFileInfo(site + QLatin1Char('/') + name).size();
        const qint64 after = QFileInfo(output + QLatin1Char('/') + name).size();
        ASSERT_GT(after, 0) << qPrintable(name);
        Sizes &s = byKind[kind];
        ++s.count;
        s.before += before;
        s.after += after;
        ++total.count;
        total.before += before;
        total.after += after;
        // The file rows show the bare file name without its folder, so sizes are keyed on that.
        byName[QFileInfo(name).fileName()] = {before, after};
    }
    EXPECT_LT(byKind[QStringLiteral("HTML")].after, byKind[QStringLiteral("HTML")].before) << "the pages were not optimised";

    // One row per kind, then the total; each matches the files and the tallies.
    const Rows savings = rows(w, "savings");
    // There is one row per tallied kind, plus the total row.
    ASSERT_EQ(savings.size(), byKind.size() + 1);
    for (size_t i = 0; i + 1 < savings.size(); ++i) {
        const std::vector<QString> &row = savings[i];
        ASSERT_EQ(row.size(), 6u);
        ASSERT_TRUE(byKind.count(row[0])) << "unexpected kind " << qPrintable(row[0]);
        const Sizes &s = byKind[row[0]];
        EXPECT_EQ(number(row[1]), s.count) << qPrintable(row[0]);
        EXPECT_EQ(number(row[2]), s.before) << qPrintable(row[0]);
        EXPECT_EQ(number(row[3]), s.after) << qPrintable(row[0]);
        // The window's figures are also matched against the tallies themselves: Left is the size
        // before, Right the size after, and ItemTotals the count.
        const cReportGenerator::Pair *pair = tallies->SizeTotals.value(row[0]);
        ASSERT_TRUE(pair);
        EXPECT_EQ(qint64(pair->Left), s.before);
        EXPECT_EQ(qint64(pair->Right), s.after);
        EXPECT_EQ(tallies->ItemTotals.valueOr(row[0], 0), s.count);
        // A saving is shown only when the kind shrank; otherwise the cell holds "-".
        if (s.before > s.after)
            EXPECT_EQ(number(row[4]), s.before - s.after) << qPrintable(row[0]);
        else
            EXPECT_EQ(row[4], QStringLiteral("-")) << qPrintable(row[0]);
    }
    const std::vector<QString> &totalRow = savings.back();
    ASSERT_EQ(totalRow.size(), 6u);
    EXPECT_EQ(totalRow[0], QStringLiteral("Total"));
    EXPECT_EQ(number(totalRow[1]), total.count);
    EXPECT_EQ(number(totalRow[2]), total.before);
    EXPECT_EQ(number(totalRow[3]), total.after);
    EXPECT_EQ(number(totalRow[4]), total.before - total.after);

    // One row per tallied file, with its own sizes.
    const Rows details = rows(w, "details");
    ASSERT_EQ(details.size(), byName.size());
    for (const std::vector<QString> &row : details) {
        ASSERT_EQ(row.size(), 5u);
        ASSERT_TRUE(byName.count(row[0])) << "unexpected file " << qPrintable(row[0]);
        const auto [before, after] = byName[row[0]];
        EXPECT_EQ(number(row[1]), before) << qPrintable(row[0]);
        EXPECT_EQ(number(row[2]), after) << qPrintable(row[0]);
        EXPECT_EQ(number(row[3]), before - after) << qPrintable(row[0]);
    }

    // No placeholder is left anywhere on the page.
    const QString text = js(w, QStringLiteral("document.documentElement.outerHTML")).toString();
    // An unreplaced placeholder would appear as capitals and underscores between two exclamation
    // marks.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("![A-Z_]+!")))) << qPrintable(text);
    // The saved space appears in the default locale set in SetUp, followed by "bytes".
    EXPECT_TRUE(text.contains(QStringLiteral("%1 bytes").arg(QLocale().toString(total.before - total.after))));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ReportWindowTest, ShowsAndExportsAHostileFileNameAsText)
{
    const QString out = testenv::makeDir(QStringLiteral("out"));
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>.png");
    auto tallies = std::make_shared<cReportGenerator>();
    tallies->AddFile(FolderItem(testenv::writeFile(out + QLatin1Char('/') + hostile, QByteArray(70, 'p'))),
                     QStringLiteral("PNG"), 100);
    tallies->AddFile(FolderItem(testenv::writeFile(out + QStringLiteral("/Fish & Chips.html"), "<p>x</p>")),
                     QStringLiteral("HTML"), 20);

    WNDReportEditor *w = show(tallies);
    // No img element in the page means the name went in as text, not as markup.
    EXPECT_EQ(js(w, QStringLiteral("document.querySelectorAll('img').length")).toInt(), 0);
    const Rows details = rows(w, "details");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0][0], hostile);
    EXPECT_EQ(details[1][0], QStringLiteral("Fish & Chips.html"));

    const QString target = testenv::home() + QStringLiteral("/Documents/report.html");
    // The hook stands in for the file dialog and chooses this path; clicking PushButton2 then
    // exports.
    WNDReportEditor::ChooseExportFile = [&](QWidget *, const QString &) { return target; };
    w->PushButton2->click();
    const QByteArray exported = testenv::readFile(target);
    // The written file keeps the escaped form, so opening it elsewhere does not turn the name into
    // markup either.
    EXPECT_TRUE(exported.contains("&lt;img src=x onerror=alert(1)&gt;.png"));
    EXPECT_FALSE(exported.contains("<img"));
    EXPECT_TRUE(exported.contains("Fish &amp; Chips.html"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ReportWindowTest, AReportOfARunWithoutFilesShowsZeroesOnly)
{
    WNDReportEditor *w = show(std::make_shared<cReportGenerator>());
    const Rows savings = rows(w, "savings");
    ASSERT_EQ(savings.size(), 1u);
    EXPECT_EQ(savings[0], (std::vector<QString>{QStringLiteral("Total"), QStringLiteral("0"), QStringLiteral("0"),
                                                QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0%")}));
    EXPECT_TRUE(rows(w, "details").empty());
    const QString text = js(w, QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QLatin1String("0 bytes"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("0-10% faster"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QLatin1String("NaN"), Qt::CaseInsensitive)) << qPrintable(text);
    EXPECT_FALSE(text.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << qPrintable(text);
}

TEST_F(ReportWindowTest, LoadsTheReportOfFiveThousandFiles)
{
    const QString out = testenv::makeDir(QStringLiteral("big"));
    auto tallies = std::make_shared<cReportGenerator>();
    // Long names full of characters that grow when escaped.
    const QString padding(200, QLatin1Char('&'));
    constexpr int kFiles = 5000;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("%1-page-%2.html").arg(i, 4, 10, QLatin1Char('0')).arg(padding);
        tallies->AddFile(FolderItem(testenv::writeFile(out + QLatin1Char('/') + name, QByteArray(100, 'a'))),
                         QStringLiteral("HTML"), 100 + i);
    }

    WNDReportEditor *w = show(tallies);
    // Well past the size that a page given as a string may have.
    ASSERT_GT(w->FinalReportText().toUtf8().size(), 2 * 1024 * 1024);
    EXPECT_EQ(js(w, QStringLiteral("document.querySelectorAll('table.details tbody tr').length")).toInt(), kFiles);
    const Rows savings = rows(w, "savings");
    ASSERT_EQ(savings.size(), 2u);
    // A kind's count is written without grouping, while the total row's count is grouped.
    EXPECT_EQ(savings[0][1], QStringLiteral("5000"));  // a count, without separators
    EXPECT_EQ(savings[1][1], QStringLiteral("5,000"));
}

TEST_F(ReportWindowTest, ExportWritesTheShownDocumentOrSaysWhyNot)
{
    auto tallies = std::make_shared<cReportGenerator>();
    const QString out = testenv::makeDir(QStringLiteral("out"));
    tallies->AddFile(FolderItem(testenv::writeFile(out + QStringLiteral("/résumé.css"), "a{}")),
                     QStringLiteral("CSS"), 10);
    WNDReportEditor *w = show(tallies);
    // The report is shown from a local file, so what Export writes can be compared with its bytes.
    ASSERT_TRUE(w->HTMLViewer1->url().isLocalFile());
    const QByteArray shown = testenv::readFile(w->HTMLViewer1->url().toLocalFile());
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_EQ(shown, w->FinalReportText().toUtf8());

    // Cancelled: the suggestion was the Documents folder; nothing is written.
    QString suggested;
    // Returning an empty path means the dialog was cancelled; the suggestion it was given is
    // recorded for checking.
    WNDReportEditor::ChooseExportFile = [&](QWidget *, const QString &s) {
        suggested = s;
        return QString();
    };
    w->PushButton2->click();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(suggested, QDir(documents).filePath(QStringLiteral("Trevalon Optimization Report.html")));
    EXPECT_TRUE(QDir(documents).isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    // Chosen: the file holds the shown document, in UTF-8, replacing an older one.
    testenv::writeFile(suggested, "an older report that is much longer than nothing");
    WNDReportEditor::ChooseExportFile = [&](QWidget *, const QString &s) { return s; };
    w->PushButton2->click();
    EXPECT_EQ(testenv::readFile(suggested), shown);
    EXPECT_TRUE(shown.contains("résumé.css"));
    // A single file in Documents means the export left no temporary or extra file behind.
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(messages.isEmpty());

    // A file where the folder must go: the user is told, nothing is made.
    const QString blocker = testenv::writeFile(testenv::home() + QStringLiteral("/blocker"), "file");
    WNDReportEditor::ChooseExportFile = [&](QWidget *, const QString &) { return blocker + QStringLiteral("/r.html"); };
    w->PushButton2->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].headline, QStringLiteral("A report could not be created."));
    EXPECT_TRUE(messages[0].explanation.startsWith(QLatin1String("The system reported an error: ")));
    EXPECT_GT(messages[0].explanation.size(), QStringLiteral("The system reported an error: ").size());
    // The failed export leaves the blocking file's content untouched.
    EXPECT_EQ(testenv::readFile(blocker), QByteArray("file"));
}

TEST_F(ReportWindowTest, ShowingAgainRendersTheNewTalliesAndClosingRemovesThePage)
{
    const QString out = testenv::makeDir(QStringLiteral("out"));
    auto first = std::make_shared<cReportGenerator>();
    first->AddFile(FolderItem(testenv::writeFile(out + QStringLiteral("/one.js"), "x")), QStringLiteral("JS"), 5);
    auto second = std::make_shared<cReportGenerator>();
    second->AddFile(FolderItem(testenv::writeFile(out + QStringLiteral("/two.css"), "y")), QStringLiteral("CSS"), 9);

    WNDReportEditor *w = show(first);
    const QString firstPage = w->HTMLViewer1->url().toLocalFile();
    EXPECT_EQ(rows(w, "details").at(0).at(0), QStringLiteral("one.js"));
    EXPECT_EQ(show(second), w);  // the single instance
    EXPECT_EQ(rows(w, "details").at(0).at(0), QStringLiteral("two.css"));
    const QString secondPage = w->HTMLViewer1->url().toLocalFile();
    // Showing a new report removes the page file of the one it replaces.
    EXPECT_FALSE(QFileInfo::exists(firstPage));
    ASSERT_TRUE(QFileInfo::exists(secondPage));
    // Private to this user.
    EXPECT_EQ(QFileInfo(secondPage).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QPointer<WNDReportEditor> closing(w);
    // PushButton1 closes the window, which is deleted later, so the test waits for the guarded
    // pointer to clear before checking that the page file is gone.
    w->PushButton1->click();
    ASSERT_TRUE(waitFor([&] { return closing.isNull(); }));
    EXPECT_EQ(WNDReportEditor::Existing(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(secondPage));
}

TEST_F(ReportWindowTest, EscapeClosesItAsCloseDoes)
{
    WNDReportEditor *w = show(std::make_shared<cReportGenerator>());
    const QString page = w->HTMLViewer1->url().toLocalFile();
    QPointer<WNDReportEditor> closing(w);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // The key goes to the focused widget if there is one, else to the window itself, and must
    // close it and remove its page as Close does.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return closing.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(page));
}

}  // namespace
