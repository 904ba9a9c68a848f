// Crash handling and the crash reporter: the report text, the re-entry guard,
// the quit choice, exceptions from event handlers and from the run reaching
// the reporter on the main thread, and reports sent to a local HTTP server.

#include "app/CrashHandling.h"
#include "app/ModalPrompts.h"
#include "app/WNDCrashReporter.h"
#include "controls/TextAreaUndo.h"
#include "controls/TextFieldUndo.h"
#include "core/Preferences.h"
#include "core/RuntimeExceptionPlus.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using testenv::waitFor;

// Installs, for its lifetime, a prompt handler that records each prompt and answers with `answer`
// (Yes unless a test changes it). The destructor puts back the handler it replaced, so prompts
// never reach a lambda whose object is gone.
struct Prompts
{
    QList<ModalPrompts::Prompt> shown;
    int answer = ModalPrompts::Yes;
    ModalPrompts::Handler previous;
    Prompts()
    {
        // SetHandler returns the handler it replaces; that handler is kept in `previous` for the
        // destructor. The lambda captures this, which holds only while the object lives.
        previous = ModalPrompts::SetHandler([this](QWidget *, const ModalPrompts::Prompt &p) {
            shown.append(p);
            return answer;
        });
    }
    ~Prompts() { ModalPrompts::SetHandler(previous); }
};

// A one-request-at-a-time HTTP server on 127.0.0.1 answering with a fixed
// status and body, or not at all.
class LocalServer : public QObject
{
public:
    // Listens on the loopback address with a port the system picks; base() reads that port back.
    // Each request is read until the blank line that ends its headers. Only the request line is
    // kept and `requests` is counted; any body is ignored.
    LocalServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    buffer += s->readAll();
                    // A request can arrive in several reads, so nothing is answered until the end
                    // of the headers has been buffered.
                    if (!buffer.contains("\r\n\r\n"))
                        return;
                    // Keeps the first line, for example "GET /autocrashreporter.php?method=get&...
                    // HTTP/1.1", for path() and query() to split.
                    requestLine = buffer.left(buffer.indexOf("\r\n"));
                    buffer.clear();
                    ++requests;
                    // With `answer` false the socket stays open and silent, so the client waits
                    // until it aborts or times out.
                    if (!answer)
                        return;
                    // Content-Length plus the close and disconnect let the client treat the reply
                    // as complete. The tests never check the reason phrase.
                    const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    s->write(response);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    QUrlQuery query() const
    {
        // The second field of the request line is the target. value(1) gives an empty array when
        // the line has no space, and so an empty query.
        const QByteArray target = requestLine.split(' ').value(1);
        return QUrlQuery(QUrl::fromEncoded(target));
    }
    QString path() const { return QUrl::fromEncoded(requestLine.split(' ').value(1)).path(); }

    QTcpServer server;
    QByteArray buffer;
    QByteArray requestLine;
    int requests = 0;
    bool answer = true;
    int status = 200;
    QByteArray body = "success";
};


// Clears the three hooks after each test, because their lambdas capture the test's locals by
// reference and must not run once those locals are gone.
class CrashTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        GlobalMethods::ShowReporter = nullptr;
        GlobalMethods::ShowQuitChoice = nullptr;
        GlobalMethods::ForceQuitHook = nullptr;
    }
};

// The layout is "Error Type: <class>", a blank line, one trail frame per line, then "-". With a
// message, three newlines follow the dash, then the message and "Error Number: n". Without trail
// or message the dash follows the type directly. A standard exception reports its type name and
// what() as the message.
TEST_F(CrashTest, ReportTextLaysOutTypeTrailMessageAndNumber)
{
    RuntimeException e(QStringLiteral("Something broke"), 42);
    RuntimeExceptionPlus::setStackTrace(e, {QStringLiteral("Inner.Method"), QStringLiteral("Outer.Method")});
    EXPECT_EQ(GlobalMethods::ReportText(e),
              QStringLiteral("Error Type: RuntimeException\n\nInner.Method\nOuter.Method\n-\n\n\nSomething broke\n"
                             "Error Number: 42"));
    const NilObjectException bare;
    EXPECT_EQ(GlobalMethods::ReportText(bare), QStringLiteral("Error Type: NilObjectException\n\n-\n\nError Number: 0"));
    const std::out_of_range foreign("index 7");
    EXPECT_TRUE(GlobalMethods::ReportText(foreign).startsWith(QStringLiteral("Error Type: std::out_of_range\n")));
    EXPECT_TRUE(GlobalMethods::ReportText(foreign).contains(QStringLiteral("\n\nindex 7\nError Number: 0")));
}

// While a report is open, another HandleException returns false and opens no second reporter. The
// same holds during the quit choice, whose iChoice is still 0. Keep Open makes the first call
// return true and releases the guard without forcing a quit.
TEST_F(CrashTest, ASecondCrashWhileReportingIsNotHandledAndKeepOpenEndsTheCrash)
{
    int reporters = 0;
    bool nested = true;
    GlobalMethods::ShowReporter = [&](wndCrashReporter &w) {
        ++reporters;
        EXPECT_TRUE(w.txtCrashReport->Text().contains(QStringLiteral("first")));
        nested = GlobalMethods::HandleException(RuntimeException(QStringLiteral("second")));
        w.btnQuit_Action();
    };
    int choices = 0;
    GlobalMethods::ShowQuitChoice = [&](wndCrashQuit &q) {
        ++choices;
        EXPECT_FALSE(GlobalMethods::HandleException(RuntimeException(QStringLiteral("third"))));
        EXPECT_EQ(q.iChoice, 0);
        q.btnKeepOpen_Action();
    };
    bool forced = false;
    // Replaces ending the process, so that Force Quit can be seen through `forced` instead.
    GlobalMethods::ForceQuitHook = [&] { forced = true; };
    EXPECT_TRUE(GlobalMethods::HandleException(RuntimeException(QStringLiteral("first"))));
    EXPECT_FALSE(nested);
    EXPECT_EQ(reporters, 1);
    EXPECT_EQ(choices, 1);
    EXPECT_FALSE(forced);
    EXPECT_FALSE(GlobalMethods::IsHandlingException());

    // The next crash is reported again; Force Quit ends the process.
    GlobalMethods::ShowReporter = [&](wndCrashReporter &w) {
        ++reporters;
        w.btnQuit_Action();
    };
    // Force Quit goes through ForceQuitHook, which is why `forced` turns true.
    GlobalMethods::ShowQuitChoice = [](wndCrashQuit &q) { q.btnForceQuit_Action(); };
    EXPECT_TRUE(GlobalMethods::HandleException(RuntimeException(QStringLiteral("fourth"))));
    EXPECT_EQ(reporters, 2);
    EXPECT_TRUE(forced);
}

// An exception thrown by the reporter itself leaves HandleException, but the guard is still
// released, so the next crash shows exactly one reporter.
TEST_F(CrashTest, AnExceptionWhileHandlingNeverLeavesTheHandlerBlocked)
{
    GlobalMethods::ShowReporter = [](wndCrashReporter &) { throw std::runtime_error("reporter failed"); };
    EXPECT_THROW(GlobalMethods::HandleException(RuntimeException(QStringLiteral("first"))), std::runtime_error);
    EXPECT_FALSE(GlobalMethods::IsHandlingException());
    int shown = 0;
    GlobalMethods::ShowReporter = [&](wndCrashReporter &w) {
        ++shown;
        w.btnQuit_Action();
    };
    GlobalMethods::ShowQuitChoice = [](wndCrashQuit &q) { q.btnKeepOpen_Action(); };
    EXPECT_TRUE(GlobalMethods::HandleException(RuntimeException(QStringLiteral("again"))));
    EXPECT_EQ(shown, 1);
}

// GuardedNotify returns false when the handler fails. The report is shown later from the event
// loop, only after the handler has unwound. A failure reported from a worker thread also reaches
// ShowReporter, which checks that it runs on the application's thread.
TEST_F(CrashTest, EventHandlerAndRunExceptionsReachTheReporterOnTheMainThread)
{
    QStringList reports;
    GlobalMethods::ShowReporter = [&](wndCrashReporter &w) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        reports << w.txtCrashReport->Text();
        w.btnQuit_Action();
    };
    GlobalMethods::ShowQuitChoice = [](wndCrashQuit &q) { q.btnKeepOpen_Action(); };

    // As the application's notify override calls it.
    const bool result = GlobalMethods::GuardedNotify([]() -> bool {
        try {
            throw std::logic_error("handler failed");
        } catch (...) {
            // Called inside the catch, so the exception in flight reaches the report with
            // "Widget.Event" in its trail.
            RuntimeExceptionPlus::Cascade(QStringLiteral("Widget.Event"));
        }
    });
    EXPECT_FALSE(result);
    EXPECT_TRUE(reports.isEmpty());  // reported after the handler has unwound
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_TRUE(reports[0].contains(QStringLiteral("\nWidget.Event\n-")));
    EXPECT_TRUE(reports[0].contains(QStringLiteral("handler failed")));

    // From a worker thread.
    std::thread worker([] { GlobalMethods::ReportRunFailure(QStringLiteral("\nFileProcessor.Process\nTHoptimize.Run")); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("\nFileProcessor.Process\nTHoptimize.Run\n-")));
}

// Points the report server preference at the local server, then fills the fields with "&", "=",
// "+", "%", a newline and non-ASCII letters, so the request's encoding can be checked end to end.
class ReporterTest : public CrashTest
{
protected:
    void SetUp() override
    {
        Preferences::SetStringValue(MakerWebServer::kKey, server.base());
        reporter = new wndCrashReporter();
        reporter->txtCrashReport->SetText(QStringLiteral("Error Type: RuntimeException\n\n-\n\nError Number: 3"));
        reporter->txtName->SetText(QStringLiteral("Ann & Bob = us"));
        reporter->txtEMail->SetText(QStringLiteral("ann@example.org"));
        reporter->txtActivity->SetText(QStringLiteral("Line one\nLine two, \u00e9t\u00e9 +100%"));
    }
    void TearDown() override
    {
        // reporter is a QPointer, so if the window has already been deleted, data() is null and
        // the delete does nothing. TimeOutMs is static, so its default is restored for the next
        // test.
        delete reporter.data();
        wndCrashReporter::TimeOutMs = 30000;
        CrashTest::TearDown();
    }

    LocalServer server;
    QPointer<wndCrashReporter> reporter;
};

// Until the reply arrives, Submit disables its button and shows the busy indicator. On success the
// window hides, and the crash log begins with build information and ends with the report text plus
// two newlines.
TEST_F(ReporterTest, AReportReachesTheServerWithEveryValueIntact)
{
    Prompts prompts;
    reporter->show();
    reporter->btnSubmitReport_Action();
    EXPECT_FALSE(reporter->btnSubmitReport->isEnabled());
    EXPECT_TRUE(reporter->arwBusy->isVisible());
    ASSERT_TRUE(waitFor([&] { return !prompts.shown.isEmpty(); }));
    EXPECT_EQ(prompts.shown[0].headline, QStringLiteral("Report submitted successfully!"));
    EXPECT_FALSE(reporter->isVisible());

    EXPECT_EQ(server.path(), QStringLiteral("/autocrashreporter.php"));
    const QUrlQuery q = server.query();
    // The keys are compared as a list, so both their order and their count are checked.
    const QStringList keys = {"method", "appname", "appversion", "sysversion", "name", "email", "message", "crashlog"};
    QStringList got;
    for (const auto &item : q.queryItems(QUrl::FullyDecoded))
        got << item.first;
    EXPECT_EQ(got, keys);
    EXPECT_EQ(q.queryItemValue("method"), QStringLiteral("get"));
    EXPECT_EQ(q.queryItemValue("appname"), QStringLiteral("Trevalon"));
    EXPECT_EQ(q.queryItemValue("name", QUrl::FullyDecoded), QStringLiteral("Ann & Bob = us"));
    EXPECT_EQ(q.queryItemValue("message", QUrl::FullyDecoded), QStringLiteral("Line one\nLine two, \u00e9t\u00e9 +100%"));
    const QString log = q.queryItemValue("crashlog", QUrl::FullyDecoded);
    EXPECT_TRUE(log.startsWith(QStringLiteral("Build Date: ")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("\n\nError Type: RuntimeException\n\n-\n\nError Number: 3\n\n")));
}

// A report counts as received only with status 200 and the exact body "success"; a trailing
// newline is accepted. On failure the plain-text explanation holds the status and at most 768
// characters of the body, then "...". The 907-byte reply ("<b>" + 900 + "</b>") shows 768 + 3 =
// 771 characters, "unsuccessful" 12 + 3 = 15. The window stays open, ready to submit again.
TEST_F(ReporterTest, OnlyASuccessStatusWithTheExactTokenCountsAsReceived)
{
    struct Case { int status; QByteArray body; bool received; };
    const QByteArray longReply = "<b>" + QByteArray(900, 'x') + "</b>";
    for (const Case &c : {Case{500, "success", false}, Case{200, "unsuccessful", false}, Case{200, "Success!", false},
                          Case{404, longReply, false}, Case{200, "success\n", true}}) {
        Prompts prompts;
        server.status = c.status;
        server.body = c.body;
        // Makes a new window when an earlier round's window has been deleted and the QPointer has
        // become null.
        if (!reporter) {
            reporter = new wndCrashReporter();
            reporter->txtEMail->SetText(QStringLiteral("a@b.c"));
        }
        reporter->show();
        reporter->btnSubmitReport_Action();
        ASSERT_TRUE(waitFor([&] { return !prompts.shown.isEmpty(); })) << c.status;
        const ModalPrompts::Prompt &p = prompts.shown[0];
        if (c.received) {
            EXPECT_EQ(p.headline, QStringLiteral("Report submitted successfully!"));
            continue;
        }
        EXPECT_EQ(p.headline, QStringLiteral("Report failed to be submitted!")) << c.body.constData();
        EXPECT_EQ(p.format, ModalPrompts::TextFormat::Plain);
        EXPECT_TRUE(p.explanation.startsWith(QStringLiteral("Error Code: %1\nResult: ").arg(c.status)));
        EXPECT_TRUE(p.explanation.endsWith(QStringLiteral("...")));
        const QString shown = p.explanation.mid(p.explanation.indexOf(QStringLiteral("Result: ")) + 8);
        EXPECT_EQ(shown.size(), std::min<qsizetype>(c.body.size(), 768) + 3);
        EXPECT_TRUE(reporter->isVisible());
        EXPECT_TRUE(reporter->btnSubmitReport->isEnabled());
        EXPECT_FALSE(reporter->arwBusy->isVisible());
    }
}

// Each of these bases gives the prompt "Reports cannot be sent." and leaves Submit enabled. An
// https base with a path yields that path plus "/autocrashreporter.php". No request reaches the
// local server even after pending events run.
TEST_F(ReporterTest, NoUsableServerMeansReportsCannotBeSent)
{
    for (const QString &base : {QString(), QStringLiteral("http://reports.example.org"), QStringLiteral("ftp://127.0.0.1"),
                                QStringLiteral("not a url")}) {
        Prompts prompts;
        Preferences::SetStringValue(MakerWebServer::kKey, base);
        reporter->btnSubmitReport_Action();
        ASSERT_EQ(prompts.shown.size(), 1) << base.toStdString();
        EXPECT_EQ(prompts.shown[0].headline, QStringLiteral("Reports cannot be sent."));
        EXPECT_TRUE(reporter->btnSubmitReport->isEnabled());
    }
    Preferences::SetStringValue(MakerWebServer::kKey, QStringLiteral("https://reports.example.org/crash"));
    EXPECT_EQ(reporter->ReportURL().toString(QUrl::RemoveQuery),
              QStringLiteral("https://reports.example.org/crash/autocrashreporter.php"));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 0);
}

// An empty address asks a question first, and the answer No sends nothing. A single blank counts
// as an address, so the request goes out without asking.
TEST_F(ReporterTest, AnEmptyAddressAsksFirstAndNoSendsNothing)
{
    Prompts prompts;
    prompts.answer = ModalPrompts::No;
    reporter->txtEMail->SetText(QString());
    reporter->btnSubmitReport_Action();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].question);
    EXPECT_TRUE(reporter->btnSubmitReport->isEnabled());
    // Blanks are an address: no question.
    reporter->txtEMail->SetText(QStringLiteral(" "));
    prompts.shown.clear();
    reporter->btnSubmitReport_Action();
    // The reply is handled from the event loop, so right after Submit no prompt has been shown
    // yet.
    EXPECT_TRUE(prompts.shown.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !prompts.shown.isEmpty(); }));
    EXPECT_EQ(server.requests, 1);
}

// Against a server that never answers, closing the window aborts the request, and no prompt
// appears within 300 ms. With a short time-out, the same silence ends in the failure prompt with
// its "Error Code: " explanation, and Submit is enabled again.
TEST_F(ReporterTest, ClosingAbortsTheRequestAndATimeOutEndsIt)
{
    Prompts prompts;
    server.answer = false;
    reporter->show();
    reporter->btnSubmitReport_Action();
    ASSERT_TRUE(waitFor([&] { return server.requests == 1; }));
    reporter->btnQuit_Action();
    EXPECT_FALSE(reporter->isVisible());
    testenv::spin(300);
    EXPECT_TRUE(prompts.shown.isEmpty());

    delete reporter.data();
    // Set before a new window is made; TearDown restores the 30000 default.
    wndCrashReporter::TimeOutMs = 200;
    reporter = new wndCrashReporter();
    reporter->txtEMail->SetText(QStringLiteral("a@b.c"));
    reporter->show();
    reporter->btnSubmitReport_Action();
    ASSERT_TRUE(waitFor([&] { return !prompts.shown.isEmpty(); }));
    EXPECT_EQ(prompts.shown[0].headline, QStringLiteral("Report failed to be submitted!"));
    EXPECT_TRUE(prompts.shown[0].explanation.startsWith(QStringLiteral("Error Code: ")));
    EXPECT_TRUE(reporter->btnSubmitReport->isEnabled());
}

}  // namespace
