// Pages whose line ends a browser keeps (a style that keeps white space,
// listing), or drops where it would not drop a blank (after a break
// opportunity), or that hold a ">" in their text: each is optimised with the
// default switches and pictured beside its source by the page snapshots. The
// two pictures must be the same, pixel for pixel.
#include "engine/PageTestSupport.h"
#include "support/TestEnv.h"

#include "engine/HTMLPageParser.h"
#include "review/PageSnapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

struct Form
{
    const char *name;
    const char *head;  // what the page's head adds
    const char *body;
};

const Form kForms[] = {
    {"pre-wrap-sheet", "<style>div.x { white-space: pre-wrap }</style>", "<div class=\"x\">a\nb</div>"},
    {"pre-sheet-indented", "<style>.sig { white-space: pre; font-family: monospace }</style>",
     "<div class=\"sig\">f(int a,\n      int b)\n\n        throws X</div>"},
    {"pre-line-attribute", "", "<p style=\"white-space: pre-line\">one\n\ntwo<br>\nthree</p>"},
    {"listing", "", "<div>\n  <listing>\n  a\n\n    b\n</listing>\n</div>"},
    {"wbr", "", "<p><span>a,<wbr>\nT</span></p>"},
    {"zero-width-space", "", "<p><span>a,\u200B\nT</span></p>"},
    {"text-ending-in-arrow", "", "<p>the ->\nand ->> operators</p>"},
    {"arrow-after-br", "", "<div>x<br>y ->\nz</div>"},
    {"linked-sheet", "<link rel=\"stylesheet\" href=\"style.css\">",
     "<div class=\"member-signature\"><span class=\"modifiers\">public</span>&nbsp;<span>send</span><wbr>"
     "<span class=\"parameters\">(HttpRequest&nbsp;request,\n BodyHandler&lt;T&gt;&nbsp;handler)</span>\n"
     "                  throws <span>IOException</span></div>"},
};

QByteArray page(const Form &form)
{
    return QByteArray("<!DOCTYPE html>\n<html>\n  <head>\n    <meta charset=\"utf-8\">\n"
                      "    <style>\n      body { font: 16px/1.4 sans-serif; margin: 8px }\n    </style>\n    ")
        + form.head + "\n  </head>\n  <body>\n    " + form.body + "\n  </body>\n</html>\n";
}

}  // namespace

TEST(OptimisedPageRenderingTest, LineEndsLookAsInTheSource)
{
    pagetest::loadRules();
    pagetest::setDefaultSwitches();
    const QString dir = testenv::makeDir(QStringLiteral("forms"));
    testenv::writeFile(dir + QStringLiteral("/style.css"),
                       ".member-signature { white-space: pre-wrap; font-family: monospace }\n"
                       ".member-signature .parameters { display: inline-block; vertical-align: top; white-space: pre }\n");

    struct Pair
    {
        const Form *form;
        std::unique_ptr<PageSnapshot> source, optimised;
        std::unique_ptr<QSignalSpy> sourceShot, optimisedShot;
    };
    std::vector<Pair> pairs;
    for (const Form &form : kForms) {
        const QString source = testenv::writeFile(dir + u'/' + QLatin1String(form.name) + QStringLiteral(".html"),
                                                  page(form));
        const QString optimised = dir + QStringLiteral("/optimised-") + QLatin1String(form.name) + QStringLiteral(".html");
        HTMLPageParser parser;
        parser.SiteFolder = FolderItem(dir);
        parser.OptimizeFile(FolderItem(source), FolderItem(optimised), QStringLiteral("HTML"));
        ASSERT_TRUE(parser.ErrorLog.isEmpty()) << form.name << ": " << parser.ErrorLog.toStdString();
        // The page was optimised (its head at least lost its indentation).
        ASSERT_LT(testenv::readFile(optimised).size(), testenv::readFile(source).size()) << form.name;

        Pair pair{&form, std::make_unique<PageSnapshot>(), std::make_unique<PageSnapshot>(), nullptr, nullptr};
        pair.sourceShot = std::make_unique<QSignalSpy>(pair.source.get(), &PageSnapshot::Rendered);
        pair.optimisedShot = std::make_unique<QSignalSpy>(pair.optimised.get(), &PageSnapshot::Rendered);
        pair.source->Load(QUrl::fromLocalFile(source));
        pair.optimised->Load(QUrl::fromLocalFile(optimised));
        pairs.push_back(std::move(pair));
    }

    // Every picture, however busy the machine.
    const QDeadlineTimer deadline(240000);
    auto allShot = [&] {
        return std::all_of(pairs.begin(), pairs.end(),
                           [](const Pair &p) { return !p.sourceShot->isEmpty() && !p.optimisedShot->isEmpty(); });
    };
    while (!allShot() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(allShot()) << "not every page was pictured";

    for (const Pair &p : pairs) {
        const QImage before = p.sourceShot->first().first().value<QImage>();
        const QImage after = p.optimisedShot->first().first().value<QImage>();
        ASSERT_FALSE(before.isNull()) << p.form->name;
        EXPECT_EQ(after.size(), before.size()) << p.form->name;
        EXPECT_TRUE(after == before) << p.form->name << " looks other than its source";
    }
}
