// The scripting interface: the event table answered directly, then over a
// private session bus (a dbus-daemon started by the test), including a second
// copy of the program handing its folder to the first, and a folder handed
// over during a run.

#include "app/AppCommands.h"
#include "app/ScriptingInterface.h"
#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/kCommonStrings.h"
#include "engine/rules/mConditions.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "platform/MessagePrompt.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testenv::waitFor;

// Stands in for the main window behind the three callbacks, so tests can see which folder paths
// were opened, how often the window was brought forward, and what answer RunIsActive gives.
struct Recorder
{
    // Each path handed to OpenDocument, in call order; tests clear it to start a fresh count.
    QStringList opened;
    int fronts = 0;
    // Returned by RunIsActive; a test sets it to true to act as if a run were in progress.
    bool runActive = false;
    // Replaces the callbacks on s with lambdas that capture this, so the Recorder has to outlive
    // every event sent through s afterwards.
    void attach(ScriptingInterface &s)
    {
        s.OpenDocument = [this](const FolderItem &item) { opened << item.path(); };
        s.BringToFront = [this] { ++fronts; };
        s.RunIsActive = [this] { return runActive; };
    }
};

class ScriptingTest : public ::testing::Test
{
protected:
    // The conditions list is process-wide, so loading the defaults is skipped once an earlier test
    // has filled it; the recorder is attached to the fresh interface for each test.
    void SetUp() override
    {
        if (mConditions::Conditions().empty())
            mConditions::LoadDefaultConditions();
        rec.attach(scripting);
    }
    // Goes straight to the event table, with no bus involved; the Result carries whether the event
    // was taken and any text reply.
    ScriptingInterface::Result send(const QString &cls, const QString &id, const QVariantMap &params = {})
    {
        return scripting.Event_HandleAppleEvent(cls, id, params);
    }

    ScriptingInterface scripting;
    Recorder rec;
};

// Class and id are compared case-insensitively: "appf"/"VERS" and "APPF"/"str-" both hit the
// table. Extra parameters are ignored, an id missing from the table is refused, and a known id
// under another class is refused too.
TEST_F(ScriptingTest, EventsAreMatchedWithoutRegardToCase)
{
    const auto vers = send(QStringLiteral("appf"), QStringLiteral("VERS"));
    EXPECT_TRUE(vers.handled);
    EXPECT_EQ(vers.reply, AppCommands::LongVersion());
    EXPECT_TRUE(send(QStringLiteral("APPF"), QStringLiteral("file"), {{QStringLiteral("x"), 1}}).handled);
    EXPECT_TRUE(send(QStringLiteral("APPF"), QStringLiteral("file")).reply.isEmpty());
    EXPECT_FALSE(send(QStringLiteral("APPF"), QStringLiteral("quit")).handled);
    EXPECT_FALSE(send(QStringLiteral("aevt"), QStringLiteral("vers")).handled);

    // The text comes back with its line breaks and indentation gone and the strong tag replaced,
    // so the reply holds "<b>x</b>".
    const auto str = send(QStringLiteral("APPF"), QStringLiteral("STR-"),
                          {{QStringLiteral("ostr"), QStringLiteral("<p>\n  <strong>x</strong>\n</p>")}});
    EXPECT_TRUE(str.handled);
    EXPECT_TRUE(str.reply.contains(QStringLiteral("<b>x</b>"))) << str.reply.toStdString();
    EXPECT_TRUE(send(QStringLiteral("APPF"), QStringLiteral("str-")).handled);  // no text: an empty one

    // One character over kMaxTextLength is enough to refuse the whole event.
    const QString tooLong(ScriptingInterface::kMaxTextLength + 1, QLatin1Char('a'));
    EXPECT_FALSE(send(QStringLiteral("APPF"), QStringLiteral("str-"), {{QStringLiteral("ostr"), tooLong}}).handled);
}

TEST_F(ScriptingTest, FoldOpensOnlyAbsoluteExistingRealFolders)
{
    const QString site = testenv::makeDir(QStringLiteral("Site"));
    const QString file = testenv::writeFile(testenv::home() + QStringLiteral("/page.html"), "<p></p>");
    const QString link = testenv::home() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(site, link));
    // "frnt" goes in only when the caller passes one, so the checks below cover an absent flag as
    // well as false and true.
    auto fold = [this](const QString &item, const QVariant &front = QVariant()) {
        QVariantMap params{{QStringLiteral("item"), item}};
        if (front.isValid())
            params.insert(QStringLiteral("frnt"), front);
        return send(QStringLiteral("APPF"), QStringLiteral("fold"), params).handled;
    };

    // With no "frnt" the folder opens and the window stays where it is; an explicit false gives
    // the same result.
    EXPECT_TRUE(fold(site));
    EXPECT_EQ(rec.opened, QStringList{site});
    EXPECT_EQ(rec.fronts, 0);
    EXPECT_TRUE(fold(site, false));
    EXPECT_EQ(rec.fronts, 0);

    // A plain file: handled, comes to the front when asked, opens nothing.
    rec.opened.clear();
    EXPECT_TRUE(fold(file, true));
    EXPECT_EQ(rec.fronts, 1);
    EXPECT_TRUE(rec.opened.isEmpty());

    // Refused in turn: an empty path, a bare relative name, a relative path with "..", an absolute
    // path that does not exist, and a symbolic link to a real folder.
    for (const QString &refused : {QString(), QStringLiteral("Site"), QStringLiteral("../Site"),
                                   site + QStringLiteral("/gone"), link})
        EXPECT_FALSE(fold(refused, true)) << refused.toStdString();
    // A refused item never brings the window forward, even when "frnt" asks for it.
    EXPECT_EQ(rec.fronts, 1);

    // During a run a folder is refused while nothing can keep it for later...
    rec.runActive = true;
    EXPECT_FALSE(fold(site, true));
    EXPECT_TRUE(rec.opened.isEmpty());
    EXPECT_EQ(rec.fronts, 1);

    // ...and waits for the run's end when something can.
    QStringList waiting;
    // Once OpenAfterRun is set, a folder that arrives during a run goes to it and does not go to
    // OpenDocument.
    scripting.OpenAfterRun = [&waiting](const FolderItem &item) { waiting << item.path(); };
    EXPECT_TRUE(fold(site, true));
    EXPECT_EQ(waiting, QStringList{site});
    EXPECT_EQ(rec.fronts, 2);
    // A plain file is still handled during a run but is not queued, and the link is refused as
    // before, so the queue keeps only the one folder.
    EXPECT_TRUE(fold(file));  // a plain file: nothing waits
    EXPECT_FALSE(fold(link));
    EXPECT_EQ(waiting, QStringList{site});
    EXPECT_TRUE(rec.opened.isEmpty());
}

// A second start during a run: its folder opens once the run has ended, and
// the user is told so.
TEST(SecondStart, AFolderHandedOverDuringARunOpensWhenTheRunEnds)
{
    // Every user message is collected here, so the test can count the notices given while the
    // second folder waited.
    std::vector<platform::UserMessage> messages;
    platform::setMessageHandler([&messages](const platform::UserMessage &m) { messages.push_back(m); });
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    const QString first = testenv::makeDir("first");
    for (int i = 0; i < 20; ++i)
        testenv::writeFile(first + QStringLiteral("/page%1.html").arg(i), "<p>\n  <strong>x</strong>\n</p>");
    const QString second = testenv::makeDir("second");
    testenv::writeFile(second + "/index.html", "<p></p>");

    // Without a run the folder opens at once.
    WNDMain *window = WNDMain::Instance();
    // With no run in progress, OpenWhenRunEnds loads the folder at once and sets it as the
    // window's OriginalFolder.
    AppCommands::OpenWhenRunEnds(FolderItem(first));
    ASSERT_TRUE(window->OriginalFolder.has_value());
    EXPECT_EQ(window->OriginalFolder->path(), first);

    RunDriver *driver = RunDriver::For(window);
    // The spy is made before the run starts, so the runEnded signal cannot be missed.
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(driver->RunActive());
    // During the run the window keeps the first folder, and the second waits in
    // FolderWaitingForRunEnd.
    AppCommands::OpenWhenRunEnds(FolderItem(second));
    EXPECT_EQ(window->OriginalFolder->path(), first);
    ASSERT_TRUE(AppCommands::FolderWaitingForRunEnd().has_value());
    EXPECT_EQ(AppCommands::FolderWaitingForRunEnd()->path(), second);

    // Waits up to 300000 ms for the run to end.
    ASSERT_TRUE(ended.wait(300000));
    // Lets any queued handling of the run's end happen before the checks, since the waiting folder
    // is opened after the run ends.
    QCoreApplication::processEvents();
    // Afterwards the queue is empty, the second folder is loaded on page 1 with its single file,
    // and the Go button is back to its normal label.
    EXPECT_FALSE(AppCommands::FolderWaitingForRunEnd().has_value());
    EXPECT_EQ(window->OriginalFolder->path(), second);
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_EQ(window->LSTPages->TotalNumberOfFiles, 1);
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kGo());
    // Told while the folder waited (no refusal from the main window).
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].headline, QStringLiteral("Trevalon is still optimizing your website."));
    EXPECT_TRUE(messages[0].explanation.contains(QStringLiteral("\u201Csecond\u201D will open when")))
        << messages[0].explanation.toStdString();
    // Clears the handler, because the lambda refers to a vector that goes away when the test
    // returns.
    platform::setMessageHandler({});
}

// A private session bus for the process, started before anything asks Qt
// for the session bus.
class BusTest : public ScriptingTest
{
protected:
    // dbus-daemon prints its bus address as the first line of output. That line goes into
    // DBUS_SESSION_BUS_ADDRESS before the base SetUp runs, so every session-bus connection made
    // later reaches this daemon.
    void SetUp() override
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ScriptingTest::SetUp();
    }
    // Kills the daemon and waits for it, so no bus process outlives the test.
    void TearDown() override
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    // Sends a method call to the application's identifier, object path and interface name over the
    // given connection. The call is asynchronous and waited for with waitFor, so the event loop
    // keeps running while this same process serves the call.
    QDBusMessage call(QDBusConnection &client, const QString &method, const QList<QVariant> &args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(App::instance().ApplicationIdentifier(),
                                                          ScriptingInterface::ObjectPath(),
                                                          ScriptingInterface::InterfaceName(), method);
        msg.setArguments(args);
        // Times out after 20000 ms, in which case the reply is an error message; callers check the
        // reply type where it matters.
        QDBusPendingCall pending = client.asyncCall(msg, 20000);
        EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    QProcess daemon;
    QString address;
};

TEST_F(BusTest, TheEventsAnswerOverTheSessionBus)
{
    // No other copy holds the name on the fresh bus, so StartOrForward with no folders registers
    // this one.
    ASSERT_EQ(scripting.StartOrForward({}), ScriptingInterface::Start::Registered);
    // A second, named connection to the same private bus plays the outside client.
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());

    // The reply arguments are the handled flag first and then the reply text.
    QDBusMessage reply = call(client, QStringLiteral("HandleAppleEvent"),
                              {QStringLiteral("APPF"), QStringLiteral("vers"), QVariantMap()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toBool(), true);
    EXPECT_EQ(reply.arguments().value(1).toString(), AppCommands::LongVersion());

    // "str-" is answered later, from a worker, with the optimised text.
    QVariantMap params{{QStringLiteral("ostr"), QStringLiteral("<p>\n  <em>y</em>\n</p>")}};
    reply = call(client, QStringLiteral("HandleAppleEvent"), {QStringLiteral("APPF"), QStringLiteral("str-"), params});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    EXPECT_TRUE(reply.arguments().value(1).toString().contains(QStringLiteral("<i>y</i>")));
    // The "str" method takes the text alone and returns the optimised text as its first argument.
    reply = call(client, QStringLiteral("str"), {QStringLiteral("<strong>z</strong>")});
    EXPECT_TRUE(reply.arguments().value(0).toString().contains(QStringLiteral("<b>z</b>")));

    reply = call(client, QStringLiteral("HandleAppleEvent"), {QStringLiteral("APPF"), QStringLiteral("zzzz"), QVariantMap()});
    EXPECT_FALSE(reply.arguments().value(0).toBool());

    const QString site = testenv::makeDir(QStringLiteral("Site"));
    // The "fold" method takes a path and the bring-forward flag and returns the handled flag, just
    // as the event table does.
    reply = call(client, QStringLiteral("fold"), {site, true});
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    EXPECT_EQ(rec.opened, QStringList{site});
    EXPECT_EQ(rec.fronts, 1);
    reply = call(client, QStringLiteral("fold"), {QStringLiteral("relative/path"), false});
    EXPECT_FALSE(reply.arguments().value(0).toBool());
}

// The first process registers. It then starts this same test binary as a child, filtered to
// SecondCopy, with the folder passed in TREVALON_TEST_FORWARD.
TEST_F(BusTest, ASecondStartHandsItsFolderToTheRunningProgram)
{
    ASSERT_EQ(scripting.StartOrForward({}), ScriptingInterface::Start::Registered);
    const QString site = testenv::makeDir(QStringLiteral("Second Site"));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TREVALON_TEST_FORWARD"), site);
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SecondCopy.ForwardsTheFolderOfItsCommandLine")});
    ASSERT_TRUE(second.waitForStarted());
    // Polls for up to 60000 ms while this process keeps serving the bus, so the child's forwarded
    // call can be answered. An exit code of 0 means the child's own expectations held.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    EXPECT_EQ(rec.opened, QStringList{site});
    EXPECT_EQ(rec.fronts, 1);
}

// Run only as the second copy started by the test above.
TEST(SecondCopy, ForwardsTheFolderOfItsCommandLine)
{
    // Without the variable this test is skipped, so an ordinary full run of the suite does nothing
    // here.
    const QString folder = qEnvironmentVariable("TREVALON_TEST_FORWARD");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by ASecondStartHandsItsFolderToTheRunningProgram";
    ScriptingInterface scripting;
    bool opened = false;
    scripting.OpenDocument = [&opened](const FolderItem &) { opened = true; };
    // Another process already owns the name, so the folder is forwarded to it, and the local
    // OpenDocument is never called.
    EXPECT_EQ(scripting.StartOrForward({folder}), ScriptingInterface::Start::Forwarded);
    EXPECT_FALSE(opened);
}

}  // namespace
