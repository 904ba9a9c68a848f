#pragma once

// The About window: the application's icon, name, version and copyright line,
// and on request a credits text below them in which the tags <b>, <i> and
// <font size="n"> (with their closing forms) set bold, italic and text size.
// One window at most; Instance() returns the open one or makes a new one.

#include <QString>
#include <QWidget>

class QLabel;
class QTextEdit;
class cAppIcon;

namespace AboutWinConstants {
// The credits: plain lines naming the maker and its addresses.
QString kAppCredits(const QString &language = QString());
}  // namespace AboutWinConstants

class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    static AboutWindow *Instance();
    static AboutWindow *Existing();
    ~AboutWindow() override;

    // Lays the window out with or without the credits area and shows it in front.
    void Show(bool useCredits);

    // The copyright line when the application states none: the maker's text
    // with the current year.
    static QString DefaultCopyright();

    cAppIcon *AppIconCanvas = nullptr;
    QLabel *StatAppName = nullptr;
    QLabel *StatAppVersion = nullptr;
    QTextEdit *EditAppCredits = nullptr;
    QLabel *StatAppCopyright = nullptr;

    // Puts text into the credits area; with parseTags, the tags are removed
    // and turn into the styles they name.
    void SetCreditsFieldText(const QString &text, bool parseTags);

    // Closes the window; the command counts as not handled.
    bool _FileCloseWindow_Action();

protected:
    AboutWindow();
    void SetupWindow();

    bool UseCredits = false;
};
