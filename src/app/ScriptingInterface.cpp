/*
 * Serves the scripting events both to D-Bus callers and to calls made inside the process. The
 * exported slots and HandleAppleEvent all lead into Event_HandleAppleEvent, except that a "str-"
 * request arriving over D-Bus is optimised on a worker thread and answered later. FoldItem checks
 * a path and hands an accepted folder to the callbacks set by the application. StartOrForward
 * either takes the bus name for this process or sends each document to the process that holds it.
 */
#include "app/ScriptingInterface.h"

#include "app/AppCommands.h"
#include "core/App.h"
#include "engine/html/HTMLPageParser.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kClass = QStringLiteral("APPF");

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

ScriptingInterface::ScriptingInterface(QObject *parent) : QObject(parent) {}

ScriptingInterface::~ScriptingInterface()
{
    // Only the process that took the name gives it up; a forwarding copy never held it.
    if (mRegistered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath());
        bus.unregisterService(App::instance().ApplicationIdentifier());
    }
}

QString ScriptingInterface::Optimize(const QString &text)
{
    HTMLPageParser parser;
    return parser.ParseString(text);
}

bool ScriptingInterface::FoldItem(const QString &path, bool front)
{
    // Only an absolute path to something that exists, and no link: a caller
    // cannot make the program follow a relative or linked name.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return false;
    // The listed site does not change under a run: a folder that comes
    // during one waits for its end, and is refused when nothing can keep it.
    const bool runActive = RunIsActive && RunIsActive();
    // During a run, a folder is refused when no OpenAfterRun is set to keep it. This happens
    // before BringToFront, so the windows are not raised either.
    if (runActive && info.isDir() && !OpenAfterRun)
        return false;
    if (front && BringToFront)
        BringToFront();
    if (info.isDir()) {
        // cleanPath drops "." parts, doubled separators and resolved "..", so "/a/./b//c/.."
        // becomes "/a/b".
        const FolderItem folder(QDir::cleanPath(info.absoluteFilePath()));
        if (runActive)
            OpenAfterRun(folder);
        else if (OpenDocument)
            OpenDocument(folder);
    }
    // An existing file that is not a folder is still reported as handled, although nothing opens.
    return true;
}

ScriptingInterface::Result ScriptingInterface::Event_HandleAppleEvent(const QString &eventClass,
                                                                      const QString &eventID,
                                                                      const QVariantMap &parameters)
{
    Result result;
    // An unknown class or ID leaves handled false and the reply empty.
    if (!same(eventClass, kClass))
        return result;
    if (same(eventID, QStringLiteral("vers"))) {
        result = {true, AppCommands::LongVersion()};
    } else if (same(eventID, QStringLiteral("file"))) {
        result.handled = true;
    } else if (same(eventID, QStringLiteral("str-"))) {
        const QString text = parameters.value(QStringLiteral("ostr")).toString();
        // Text over the limit is not optimised, and the event counts as unhandled.
        if (text.size() <= kMaxTextLength)
            result = {true, Optimize(text)};
    } else if (same(eventID, QStringLiteral("fold"))) {
        result.handled = FoldItem(parameters.value(QStringLiteral("item")).toString(),
                                  parameters.value(QStringLiteral("frnt")).toBool());
    }
    return result;
}

void ScriptingInterface::ReplyLater(const QString &text, bool withHandledFlag)
{
    // The message and connection are copied now because QDBusContext provides them only during the
    // call. setDelayedReply keeps the slot's own return value from being sent.
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    auto *watcher = new QFutureWatcher<QString>(this);
    // The watcher is a child of this object and the connection's context is this object, so the
    // lambda runs on this object's thread. The reply is (true, text) for HandleAppleEvent, or the
    // text alone for str.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [watcher, request, bus, withHandledFlag]() mutable {
        const QString optimized = watcher->result();
        QList<QVariant> args;
        if (withHandledFlag)
            args << true;
        args << optimized;
        bus.send(request.createReply(args));
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([text] { return Optimize(text); }));
}

bool ScriptingInterface::HandleAppleEvent(const QString &eventClass, const QString &eventID,
                                          const QVariantMap &parameters, QString &reply)
{
    // Only a "str-" call over D-Bus takes the delayed path; a direct call falls through and is
    // optimised on the calling thread.
    if (calledFromDBus() && same(eventClass, kClass) && same(eventID, QStringLiteral("str-"))) {
        const QString text = parameters.value(QStringLiteral("ostr")).toString();
        if (text.size() > kMaxTextLength)
            return false;
        ReplyLater(text, true);
        return true;
    }
    const Result result = Event_HandleAppleEvent(eventClass, eventID, parameters);
    reply = result.reply;
    return result.handled;
}

QString ScriptingInterface::vers()
{
    return Event_HandleAppleEvent(kClass, QStringLiteral("vers"), {}).reply;
}

bool ScriptingInterface::file()
{
    return Event_HandleAppleEvent(kClass, QStringLiteral("file"), {}).handled;
}

QString ScriptingInterface::str(const QString &ostr)
{
    if (ostr.size() > kMaxTextLength) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("The text is too long."));
        return QString();
    }
    if (calledFromDBus()) {
        // The empty string returned here is not sent, since the delayed reply goes out later.
        ReplyLater(ostr, false);
        return QString();
    }
    return Optimize(ostr);
}

bool ScriptingInterface::fold(const QString &item, bool frnt)
{
    return FoldItem(item, frnt);
}

ScriptingInterface::Start ScriptingInterface::StartOrForward(const QStringList &documents)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Start::NoBus;
    const QString service = App::instance().ApplicationIdentifier();
    // The object stands before the name is taken, so that a caller who sees
    // the name finds the interface.
    if (!bus.registerObject(ObjectPath(), this, QDBusConnection::ExportAllSlots))
        return Start::NoBus;
    if (bus.registerService(service)) {
        mRegistered = true;
        return Start::Registered;
    }
    // The name is held elsewhere or could not be taken, so the object is withdrawn again.
    bus.unregisterObject(ObjectPath());
    // If the name turns out to have no owner, there is nothing to forward to, and the program runs
    // alone.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return Start::NoBus;
    for (const QString &document : documents) {
        // Relative names are resolved against this process's working directory before they are
        // sent.
        const QString path = QFileInfo(document).absoluteFilePath();
        QDBusMessage call = QDBusMessage::createMethodCall(service, ObjectPath(), InterfaceName(),
                                                           QStringLiteral("fold"));
        call << path << true;
        // Each call blocks for up to 10000 ms. Its reply and any error are not examined, and
        // Forwarded is returned in every case.
        bus.call(call, QDBus::Block, 10000);
    }
    return Start::Forwarded;
}
