#include "app/AboutWindow.h"

#include "app/AppCommands.h"
#include "controls/CloseOnEscape.h"
#include "controls/MenuRouter.h"
#include "controls/WindowPlacement.h"
#include "controls/cAppIcon.h"
#include "core/mLocalization.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

namespace AboutWinConstants {

// Credits text, passed to mLocalization::LocalizedText with its key, the built-in text and the
// requested language.
QString kAppCredits(const QString &language)
{
    return mLocalization::LocalizedText(
        QStringLiteral("AboutWinConstants.kAppCredits"),
        QStringLiteral("Made by Osmund Software\n"
                       "\n"
                       "Web\n"
                       "https://www.osmundsoft.com\n"
                       "\n"
                       "Mastodon\n"
                       "https://mastodon.social/@osmundsoft\n"
                       "\n"
                       "Bluesky\n"
                       "https://bsky.app/profile/osmundsoft.com\n"),
        language);
}

}  // namespace AboutWinConstants

namespace {

// A QPointer resets itself to null when the window is destroyed, so after a close deletes the
// window, Instance makes a new one rather than returning a pointer to a deleted window.
QPointer<AboutWindow> &theWindow()
{
    static QPointer<AboutWindow> window;
    return window;
}

}  // namespace

AboutWindow *AboutWindow::Instance()
{
    if (!theWindow())
        theWindow() = new AboutWindow();
    return theWindow();
}

AboutWindow *AboutWindow::Existing()
{
    return theWindow();
}

AboutWindow::AboutWindow() : QWidget(nullptr, Qt::Window)
{
    // With WA_DeleteOnClose, closing the window also deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The 365 height holds only until Show, because SetupWindow sets 326 or 200.
    setFixedSize(284, 365);

    AppIconCanvas = new cAppIcon(this);
    AppIconCanvas->setGeometry(110, 8, 64, 64);

    StatAppName = new QLabel(this);
    StatAppName->setGeometry(20, 86, 244, 23);
    StatAppName->setAlignment(Qt::AlignCenter);
    QFont bold = StatAppName->font();
    bold.setBold(true);
    bold.setPointSize(14);
    StatAppName->setFont(bold);
    // Plain text format makes an application name with markup characters show as written.
    StatAppName->setTextFormat(Qt::PlainText);
    StatAppName->setText(QApplication::applicationName());

    StatAppVersion = new QLabel(this);
    StatAppVersion->setGeometry(20, 112, 244, 12);
    StatAppVersion->setAlignment(Qt::AlignCenter);
    QFont ten = StatAppVersion->font();
    ten.setPointSize(10);
    StatAppVersion->setFont(ten);
    StatAppVersion->setTextFormat(Qt::PlainText);
    StatAppVersion->setText(QStringLiteral("Version ") + AppCommands::LongVersion());

    EditAppCredits = new QTextEdit(this);
    EditAppCredits->setGeometry(0, 132, 284, 136);
    EditAppCredits->setAcceptRichText(false);
    EditAppCredits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    StatAppCopyright = new QLabel(this);
    StatAppCopyright->setGeometry(20, 280, 244, 42);
    StatAppCopyright->setAlignment(Qt::AlignCenter);
    StatAppCopyright->setWordWrap(true);
    StatAppCopyright->setFont(ten);
    StatAppCopyright->setTextFormat(Qt::PlainText);
    const QString info = AppCommands::PackageInfo();
    StatAppCopyright->setText(info.isEmpty() ? DefaultCopyright() : info);

    // Routes the FileCloseWindow menu command to closing this window.
    MenuRouter::AddMenuHandler(this, QStringLiteral("FileCloseWindow"), [this] { return _FileCloseWindow_Action(); });
    CloseOnEscape::Attach(this);
}

AboutWindow::~AboutWindow() = default;

QString AboutWindow::DefaultCopyright()
{
    return QStringLiteral("Copyright \u00A9 Osmund Software 2008-") + QString::number(QDate::currentDate().year())
        + QStringLiteral(". All Rights Reserved");
}

void AboutWindow::Show(bool useCredits)
{
    UseCredits = useCredits;
    // Visibility is read before SetupWindow, so an already open window keeps its place and only a
    // newly shown one is centred.
    const bool shown = isVisible();
    SetupWindow();
    // A new window opens centred on the screen of the window in front.
    if (!shown)
        WindowPlacement::CentreOnScreenOf(this, nullptr);
    show();
    raise();
    activateWindow();
}

void AboutWindow::SetupWindow()
{
    // No minimise box in either form.
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    if (UseCredits) {
        SetCreditsFieldText(AboutWinConstants::kAppCredits(), true);
        StatAppCopyright->move(StatAppCopyright->x(), 280);
        EditAppCredits->setVisible(true);
        setFixedHeight(326);
    } else {
        EditAppCredits->setVisible(false);
        StatAppCopyright->move(StatAppCopyright->x(), 132);
        setFixedHeight(200);
    }
}

void AboutWindow::SetCreditsFieldText(const QString &text, bool parseTags)
{
    // The text is set plain first; tags are then found and removed in the document itself.
    EditAppCredits->setPlainText(text);
    if (!parseTags)
        return;

    QTextDocument *doc = EditAppCredits->document();
    qreal savedSize = 0;
    // Each pass handles the first remaining "<...>": it removes the tag, selects from that spot to
    // the end of the document and merges the tag's format there, so a later tag overrides from its
    // own position. For "<b>Hi</b> you", the first pass removes "<b>" and bolds "Hi you"; the next
    // finds "</b>" at 2, removes it and sets " you" back to normal, leaving only "Hi" bold.
    for (;;) {
        const QString current = doc->toPlainText();
        const int open = current.indexOf(QLatin1Char('<'));
        if (open < 0)
            break;
        const int close = current.indexOf(QLatin1Char('>'), open);
        // A "<" that is never closed is left as it stands.
        if (close < 0)
            break;
        const QString tag = current.mid(open + 1, close - open - 1);
        const int blank = tag.indexOf(QLatin1Char(' '));
        // Only the first word of the tag, lowercased, picks the format, so "<B>" and "<font
        // size=\"12\">" are both recognised.
        const QString word = (blank < 0 ? tag : tag.left(blank)).toLower();

        QTextCursor cursor(doc);
        cursor.setPosition(open);
        cursor.setPosition(close + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setPosition(open);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);

        QTextCharFormat format;
        if (word == QLatin1String("b")) {
            format.setFontWeight(QFont::Bold);
        } else if (word == QLatin1String("/b")) {
            format.setFontWeight(QFont::Normal);
        } else if (word == QLatin1String("i")) {
            format.setFontItalic(true);
        } else if (word == QLatin1String("/i")) {
            format.setFontItalic(false);
        } else if (word == QLatin1String("font")) {
            // The size at the tag's position is kept, truncated to whole points, for a later
            // </font> to restore; a nested font tag overwrites it.
            savedSize = static_cast<int>(cursor.charFormat().fontPointSize());
            const int q1 = tag.indexOf(QLatin1Char('"'));
            const int q2 = q1 < 0 ? -1 : tag.indexOf(QLatin1Char('"'), q1 + 1);
            // The size is the text between the first two double quotes, so <font size="12"> gives
            // 12; with no quotes or a non-number it is 0.
            const int size = q2 < 0 ? 0 : tag.mid(q1 + 1, q2 - q1 - 1).trimmed().toInt();
            // A size of 0 is the area's own size.
            format.setFontPointSize(size > 0 ? size : doc->defaultFont().pointSizeF());
        } else if (word == QLatin1String("/font")) {
            format.setFontPointSize(savedSize > 0 ? savedSize : doc->defaultFont().pointSizeF());
        } else {
            // Any other tag has already been removed from the text and is dropped without a
            // format.
            continue;
        }
        // A tag at the very end leaves nothing selected, so no format is merged.
        if (cursor.hasSelection())
            cursor.mergeCharFormat(format);
    }
    // The cursor goes back to the start, so the area shows its first line rather than its end.
    QTextCursor top(doc);
    EditAppCredits->setTextCursor(top);
    EditAppCredits->ensureCursorVisible();
}

// Closing also deletes the window, through WA_DeleteOnClose.
bool AboutWindow::_FileCloseWindow_Action()
{
    close();
    return false;
}
