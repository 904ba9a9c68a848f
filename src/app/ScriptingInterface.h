#pragma once

// The program's scripting interface on the session D-Bus: the service named
// by the application identifier ("com.osmundsoft.trevalon"), object "/",
// interface "com.osmundsoft.trevalon.APPF", answering the events of class
// "APPF": "vers" (the version), "file" (accepted, ignored), "str-" (a piece
// of HTML, answered optimised) and "fold" (a folder to open as the site).
//
// HandleAppleEvent takes the class, the ID (both without regard to letter
// case) and the parameters by keyword ("ostr", "item", "frnt") and answers
// whether the event was handled and the reply. vers, file, str and fold are
// the same events as plain methods. "str-" is optimised on a worker thread,
// so the window never waits for it; its text is limited to kMaxTextLength
// characters. "fold" takes only the absolute path of an existing folder that
// is not a link; a folder that comes during a run opens when the run ends.
//
// A second start of the program finds the name taken and hands its folders
// to the running program through "fold" (StartOrForward).

#include "core/FolderItem.h"

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class ScriptingInterface : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.osmundsoft.trevalon.APPF")
public:
    static constexpr int kMaxTextLength = 8 * 1024 * 1024;
    static QString InterfaceName() { return QStringLiteral("com.osmundsoft.trevalon.APPF"); }
    static QString ObjectPath() { return QStringLiteral("/"); }

    explicit ScriptingInterface(QObject *parent = nullptr);
    ~ScriptingInterface() override;

    // What "fold" does with an accepted item; the application sets these.
    // Opens the item as an open-document event does.
    std::function<void(const FolderItem &item)> OpenDocument;
    // True while a run is under way.
    std::function<bool()> RunIsActive;
    // Takes a folder that "fold" brings during a run, to be opened when the
    // run ends; without it such a folder is refused.
    std::function<void(const FolderItem &folder)> OpenAfterRun;
    // Brings the application's windows to the front.
    std::function<void()> BringToFront;

    struct Result
    {
        bool handled = false;
        QString reply;
    };
    // The event handler itself, answered on the calling thread.
    Result Event_HandleAppleEvent(const QString &eventClass, const QString &eventID, const QVariantMap &parameters);

    enum class Start { Registered, Forwarded, NoBus };
    // Offers the interface on the session bus under the application
    // identifier. When another copy of the program holds the name already,
    // hands it each of documents (made absolute) through "fold" and answers
    // Forwarded: this copy should then end. NoBus: no session bus, the
    // program runs alone.
    Start StartOrForward(const QStringList &documents);

public Q_SLOTS:
    // D-Bus: (b handled, s reply).
    bool HandleAppleEvent(const QString &eventClass, const QString &eventID, const QVariantMap &parameters,
                          QString &reply);
    QString vers();
    bool file();
    QString str(const QString &ostr);
    bool fold(const QString &item, bool frnt);

private:
    static QString Optimize(const QString &text);
    bool FoldItem(const QString &path, bool front);
    // For a D-Bus call: optimises on a worker thread and answers later.
    void ReplyLater(const QString &text, bool withHandledFlag);

    bool mRegistered = false;
};
