#pragma once

// The crash reporter: the report of an unhandled exception, with the user's
// name, e-mail address and description, sent on request to the maker's web
// server. The server is the setting "Maker_Web_Server" (one base address,
// shared with the update check; empty by default, and then reports cannot be
// sent). Requests go over HTTPS with certificate checks (plain HTTP only to
// this machine's loopback address) and end after a time-out. A report counts
// as received only with a success status and the exact reply "success".

#include "core/PreferenceKeys.h"
#include "controls/WindowMenuWindow.h"

#include <QDate>
#include <QUrl>

class HTTPSocketZRT;
class InternetHeaders;
class QLabel;
class QPushButton;
class QProgressBar;
class QTabWidget;
class QTimer;
class TextAreaUndo;
class TextFieldUndo;
class cAppIcon;

namespace MakerWebServer {
// The settings key of the maker's web server's base address.
inline const QString &kKey = PreferenceKeys::MakerWebServer;
// The stored base address when it may be used: https, or http to a loopback
// address; nothing (an empty URL) otherwise.
QUrl BaseAddress();
}  // namespace MakerWebServer

class wndCrashReporter : public WindowMenuWindow
{
    Q_OBJECT
public:
    explicit wndCrashReporter(QWidget *parent = nullptr);
    ~wndCrashReporter() override;

    // How long a request may take, in milliseconds.
    static inline int TimeOutMs = 30000;
    // The build date written at the top of the crash log.
    static QDate BuildDate();

    cAppIcon *cvsAppIcon = nullptr;
    QLabel *lblBigBoldInfo = nullptr;
    QLabel *lblSmallInfo = nullptr;
    QTabWidget *tabCrashReporter = nullptr;
    TextFieldUndo *txtName = nullptr;
    TextFieldUndo *txtEMail = nullptr;
    TextAreaUndo *txtActivity = nullptr;
    QLabel *lblSmallBlueInfo1 = nullptr;
    TextAreaUndo *txtCrashReport = nullptr;
    QPushButton *btnQuit = nullptr;
    QProgressBar *arwBusy = nullptr;
    QPushButton *btnSubmitReport = nullptr;
    HTTPSocketZRT *sktReport = nullptr;

    // "Build Date: ..." + the report, as sent.
    QString CrashLog() const;
    // The request for the current fields; empty when no server may be used.
    QUrl ReportURL() const;

    void btnSubmitReport_Action();
    void btnQuit_Action();
    void sktReport_PageReceived(const QString &url, int httpStatus, const QByteArray &content);
    void sktReport_Error(int code);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetBusy(bool busy);
    void TimedOut();

    QTimer *mTimeOut = nullptr;
};
