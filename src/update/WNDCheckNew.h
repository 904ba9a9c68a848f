#pragma once

// The "Software Update" window: names the newer version and the running one,
// shows the release notes, and offers Install Update (on to the download
// window, or to the product page when this copy cannot update itself), Remind
// Me Later (close; nothing is kept) and Skip This Version (remembered in the
// settings). One window at a time; a later offer goes to the open one.

#include "controls/WindowMenuWindow.h"

#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class cAppIcon;

class WNDCheckNew : public WindowMenuWindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 563;
    static constexpr int kHeight = 350;

    // The open window, made (and shown) when none is open.
    static WNDCheckNew *Instance();
    static WNDCheckNew *Existing();

    // Fills the window with an offer: the version, its release notes, the
    // product page, the download address (may be empty), the download's
    // signature (Base64, from the feed) and its size as the feed states it
    // (0: not stated).
    void NewVersion(const QString &version, const QString &releaseNotes, const QString &moreInfo,
                    const QString &downloadURL, const QString &signature, qint64 downloadSize = 0);

    void PBGetUpdate_Action();
    void PBRemindMeLater_Action();
    void PBSkipThisVersion_Action();
    bool _FileCloseWindow_Action();

    cAppIcon *Canvas1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *TxtINfo = nullptr;
    QLabel *s1 = nullptr;
    QPlainTextEdit *EditField1 = nullptr;
    QPushButton *PBSkipThisVersion = nullptr;
    QPushButton *PBRemindMeLater = nullptr;
    QPushButton *PBGetUpdate = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WNDCheckNew();
    void layoutControls(int width, int height);

    QString pNewVersion;
    QString pMoreInfo;
    QString pDownloadURL;
    QString pSignature;
    qint64 pDownloadSize = 0;
};
