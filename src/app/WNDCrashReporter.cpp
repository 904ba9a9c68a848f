/*
 * Lays out the crash reporter window with fixed positions and sends the report as one HTTP GET.
 * MakerWebServer::BaseAddress checks the stored server address, and ReportURL adds the script name
 * and the percent-encoded fields to it. Submitting asks about a missing e-mail address, then
 * starts the single-shot timer and the request. A received page, an error or the timeout each stop
 * the timer and end the busy state, and closing the window closes the socket.
 */
#include "app/WNDCrashReporter.h"

#include "app/AppCommands.h"
#include "app/ModalPrompts.h"
#include "controls/TextAreaUndo.h"
#include "controls/TextFieldUndo.h"
#include "controls/cAppIcon.h"
#include "core/HTTPSocketZRT.h"
#include "core/Preferences.h"

#include <QCloseEvent>
#include <QHostAddress>
#include <QLabel>
#include <QLocale>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QUrlQuery>

namespace MakerWebServer {

QUrl BaseAddress()
{
    const QString stored = Preferences::StringValue(kKey, QString()).trimmed();
    if (stored.isEmpty())
        return QUrl();
    // StrictMode refuses an address with characters that would need encoding; a URL with no host,
    // such as a bare path, is refused next.
    const QUrl url(stored, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    // Plain HTTP only where nothing leaves the machine (a local test server).
    if (scheme == QLatin1String("http")) {
        const QHostAddress host(url.host());
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback())
            return url;
    }
    return QUrl();
}

}  // namespace MakerWebServer

namespace {

QFont scaled(const QWidget *w, double factor, bool bold)
{
    QFont f = w->font();
    // Sizes are relative to the widget's own font; for example, factor 0.85 turns 13 points into
    // 11.05.
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

QLabel *label(QWidget *parent, const QString &text, int x, int y, int w, int h, double size, bool bold)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(scaled(l, size, bold));
    return l;
}

}  // namespace

wndCrashReporter::wndCrashReporter(QWidget *parent) : WindowMenuWindow(parent)
{
    SetTitle(QStringLiteral("Crash Reporter"));
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    // Every child has an absolute position, so the window cannot be resized.
    setFixedSize(458, 426);
    auto *content = new QWidget(this);
    setCentralWidget(content);

    cvsAppIcon = new cAppIcon(content);
    cvsAppIcon->setGeometry(20, 14, 64, 64);
    lblBigBoldInfo = label(content,
                           QStringLiteral("This application has encountered an error in its programming. "
                                          "Please submit a report."),
                           96, 14, 342, 32, 1.0, true);
    lblSmallInfo = label(content,
                         QStringLiteral("Submitting crash reports helps us locate and fix bugs more effectively than "
                                        "submitting a support request on our website."),
                         96, 54, 342, 35, 0.85, false);

    tabCrashReporter = new QTabWidget(content);
    tabCrashReporter->setGeometry(96, 92, 342, 282);
    auto *details = new QWidget();
    auto *report = new QWidget();
    tabCrashReporter->addTab(details, QStringLiteral("Your Details"));
    tabCrashReporter->addTab(report, QStringLiteral("Crash Report"));
    // The pages' places are given from the window's corner.
    const int dx = 96 + 2, dy = 92 + 26;
    // For example, the Name label at 108,133 in the window sits at 10,15 on its page.
    label(details, QStringLiteral("Name"), 108 - dx, 133 - dy, 318, 13, 0.85, true);
    txtName = new TextFieldUndo(details);
    txtName->setGeometry(108 - dx, 150 - dy, 318, 20);
    label(details, QStringLiteral("E-Mail Address"), 108 - dx, 176 - dy, 318, 13, 0.85, true);
    txtEMail = new TextFieldUndo(details);
    txtEMail->setGeometry(108 - dx, 193 - dy, 318, 20);
    label(details, QStringLiteral("What were you doing when this error occurred?"), 108 - dx, 219 - dy, 318, 13, 0.85,
          true);
    txtActivity = new TextAreaUndo(details);
    txtActivity->setGeometry(108 - dx, 236 - dy, 318, 66);
    lblSmallBlueInfo1 = label(details,
                              QStringLiteral("Without your name, e-mail address, and steps to reproduce this error we "
                                             "may not be able to resolve it and contact you when it is fixed."),
                              108 - dx, 314 - dy, 318, 49, 0.85, false);
    lblSmallBlueInfo1->setStyleSheet(QStringLiteral("color: #FF0000"));
    txtCrashReport = new TextAreaUndo(report);
    txtCrashReport->setGeometry(117 - dx, 133 - dy, 307, 230);
    setTabOrder(txtName, txtEMail);
    setTabOrder(txtEMail, txtActivity);

    btnQuit = new QPushButton(QStringLiteral("Dismiss"), content);
    btnQuit->setGeometry(96, 386, 84, 20);
    btnQuit->setAutoDefault(false);
    arwBusy = new QProgressBar(content);
    arwBusy->setGeometry(291, 389, 16, 16);
    // A range of 0 to 0 makes the bar a busy indicator with no progress value; it stays hidden
    // until SetBusy(true).
    arwBusy->setRange(0, 0);
    arwBusy->setTextVisible(false);
    arwBusy->setVisible(false);
    btnSubmitReport = new QPushButton(QStringLiteral("Submit Report"), content);
    btnSubmitReport->setGeometry(315, 386, 123, 20);
    btnSubmitReport->setAutoDefault(false);

    sktReport = new HTTPSocketZRT(this);
    mTimeOut = new QTimer(this);
    // Started once per submission and stopped by whichever outcome arrives first.
    mTimeOut->setSingleShot(true);

    connect(btnQuit, &QPushButton::clicked, this, [this] { btnQuit_Action(); });
    connect(btnSubmitReport, &QPushButton::clicked, this, [this] { btnSubmitReport_Action(); });
    connect(sktReport, &HTTPSocketZRT::PageReceived, this,
            [this](const QString &url, int status, const InternetHeaders &, const QByteArray &content) {
                sktReport_PageReceived(url, status, content);
            });
    connect(sktReport, &HTTPSocketZRT::Error, this, [this](int code) { sktReport_Error(code); });
    connect(mTimeOut, &QTimer::timeout, this, [this] { TimedOut(); });
}

wndCrashReporter::~wndCrashReporter()
{
    sktReport->CloseZRT();
}

QDate wndCrashReporter::BuildDate()
{
    // __DATE__ is "Mmm dd yyyy", the day padded with a blank.
    QString text = QString::fromLatin1(__DATE__).simplified();
    // The C locale parses the English month abbreviation whatever the user's locale is, after
    // simplified has collapsed the padding blank. A date that fails to parse falls back to today.
    const QDate date = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date : QDate::currentDate();
}

QString wndCrashReporter::CrashLog() const
{
    // The build date is shown in the user's long format, followed by the Crash Report tab's text
    // as the user left it.
    return QStringLiteral("Build Date: ") + QLocale().toString(BuildDate(), QLocale::LongFormat)
        + QStringLiteral("\n\n") + txtCrashReport->toPlainText() + QStringLiteral("\n\n");
}

QUrl wndCrashReporter::ReportURL() const
{
    QUrl url = MakerWebServer::BaseAddress();
    if (url.isEmpty())
        return url;
    QString path = url.path();
    // A base path of "/support" gives "/support/autocrashreporter.php", and an empty path gives
    // "/autocrashreporter.php".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("autocrashreporter.php"));
    // toPercentEncoding escapes every character that is not unreserved, so an '&' or '=' typed by
    // the user stays inside its own value.
    auto enc = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    const QString system = QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
    const QString query = QStringLiteral("method=get") + QStringLiteral("&appname=") + enc(QStringLiteral("Trevalon"))
        + QStringLiteral("&appversion=") + enc(AppCommands::ShortVersion()) + QStringLiteral("&sysversion=")
        + enc(system) + QStringLiteral("&name=") + enc(txtName->text()) + QStringLiteral("&email=")
        + enc(txtEMail->text()) + QStringLiteral("&message=") + enc(txtActivity->toPlainText())
        + QStringLiteral("&crashlog=") + enc(CrashLog());
    // Any query already on the base address is replaced.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

void wndCrashReporter::SetBusy(bool busy)
{
    arwBusy->setVisible(busy);
    // While busy, the submit button is disabled, so a second request cannot start before the first
    // one ends.
    btnSubmitReport->setEnabled(!busy);
}

void wndCrashReporter::btnSubmitReport_Action()
{
    // Only an empty field is questioned; any text at all counts as an address.
    if (txtEMail->text().isEmpty()) {
        const int answer = ModalPrompts::Ask(
            this,
            QStringLiteral("You have not specified an e-mail address. Are you sure you wish to still submit this bug "
                           "report?"),
            QStringLiteral("If we cannot reproduce this error from the details in the crash log, we may need to "
                           "contact you for more information. Additionally, without specifying an e-mail address, "
                           "we will not be able to contact you when this bug has been resolved."));
        if (answer != ModalPrompts::Yes)
            return;
    }
    const QUrl url = ReportURL();
    // The window is left open and not busy, so the report can still be copied.
    if (url.isEmpty()) {
        ModalPrompts::Tell(this, QStringLiteral("Reports cannot be sent."),
                           QStringLiteral("No secure address of the maker's web server is set (the setting "
                                          "\"Maker_Web_Server\"), so this report cannot be submitted. You may copy "
                                          "the report from the \"Crash Report\" tab."));
        return;
    }
    // The timer starts with the request, so a request that never answers still ends the busy state
    // after TimeOutMs.
    SetBusy(true);
    mTimeOut->start(TimeOutMs);
    sktReport->Get(url);
}

void wndCrashReporter::sktReport_PageReceived(const QString &, int httpStatus, const QByteArray &content)
{
    mTimeOut->stop();
    SetBusy(false);
    // Both conditions must hold: a 2xx status with any other body fails, and so does "success"
    // with another status. On failure the body is cut to its first 768 characters, and "..." is
    // added even when the body is shorter.
    const bool received = httpStatus >= 200 && httpStatus < 300 && content.trimmed() == QByteArrayLiteral("success");
    if (received) {
        ModalPrompts::Tell(this, QStringLiteral("Report submitted successfully!"),
                           QStringLiteral("Your bug report has been successfully sent. If you entered your email "
                                          "address we will get back to you if needed."));
        // Only success closes the window; after a failure it stays open for another try.
        close();
        return;
    }
    // The server's words are shown as they are, never read as markup.
    ModalPrompts::Tell(this, QStringLiteral("Report failed to be submitted!"),
                       QStringLiteral("Error Code: ") + QString::number(httpStatus) + QStringLiteral("\nResult: ")
                           + QString::fromUtf8(content).left(768) + QStringLiteral("..."),
                       ModalPrompts::TextFormat::Plain);
}

void wndCrashReporter::sktReport_Error(int code)
{
    mTimeOut->stop();
    // The box is modal, so the window stays busy until the box is dismissed.
    ModalPrompts::Tell(this, QStringLiteral("Report failed to be submitted!"),
                       QStringLiteral("Error Code: ") + QString::number(code), ModalPrompts::TextFormat::Plain);
    SetBusy(false);
}

void wndCrashReporter::TimedOut()
{
    // The socket is disconnected first; the failure is then reported with
    // QNetworkReply::TimeoutError as a plain number.
    sktReport->Disconnect();
    sktReport_Error(QNetworkReply::TimeoutError);
}

void wndCrashReporter::btnQuit_Action()
{
    close();
}

void wndCrashReporter::closeEvent(QCloseEvent *event)
{
    // A request under way ends here; nothing of it reaches the window later.
    mTimeOut->stop();
    // This runs for Dismiss, after a success and for any other close, so neither the timer nor the
    // request outlives the visible window.
    sktReport->CloseZRT();
    WindowMenuWindow::closeEvent(event);
}
