#pragma once

// The "Updating Trevalon" window: downloads the new version with its progress,
// checks the download's signature, and then
// - unpacks a ZIP archive on the extraction thread into a staging folder
//   beside the installation, prepares it as the pending update and offers
//   "Install and Relaunch", which quits; the swap and the start of the new
//   copy happen at quit (UpdateInstaller);
// - shows any other file (a disk image among them) in the file manager and
//   leaves it to the user. Nothing downloaded is ever opened or started here.
//
// Whenever installing from within the program fails, the window offers the
// product page instead (AskDownloadOnline) and closes. One window at a time.

#include "controls/WindowMenuWindow.h"
#include "core/FolderItem.h"
#include "update/messenger.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class BetterProgressBar;
class InternetHeaders;
class QLabel;
class QPushButton;
class TimeOutSocket;
class ZipThread;
class cAppIcon;

class WNDDownloadUpdate : public WindowMenuWindow, public messenger
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeOutMs = 5000;
    static constexpr int kInstallDelayMs = 100;
    // The most a download may hold when the feed states no size. The program
    // with everything it ships packs to well under 200 MB; this leaves ample
    // room to grow and still stops an endless download after a few seconds.
    static constexpr qint64 kMaxDownloadBytes = qint64(512) * 1024 * 1024;
    // A download whose rate over the last minute would not bring it to its
    // end within two hours is given up: the product page is offered instead.
    static constexpr int kRateWindowMs = 60000;
    static constexpr qint64 kLongestDownloadMs = qint64(2) * 3600 * 1000;

    // The open window, made (and shown) when none is open.
    static WNDDownloadUpdate *Instance();
    static WNDDownloadUpdate *Existing();
    ~WNDDownloadUpdate() override;

    // Starts downloading address (https only); productPage is offered when
    // installing fails; signature is the Base64 signature the feed gives;
    // statedSize is the download's size as the feed states it (0: not stated).
    // A download larger than statedSize or than DownloadCeiling, whichever is
    // smaller, is stopped and nothing of it is kept.
    void GetFile(const QString &address, const QString &productPage, const QString &signature,
                 qint64 statedSize = 0);
    // The extraction thread's report: "Uncompressed" or "Error".
    bool SendMessage(const QString &message, const QVariant &payload) override;
    void UnZip(const FolderItem &file);

    void PBMainButton_Action();
    void TMRDoUpdate_Action();

    // How "Install and Relaunch" quits; empty: the Quit command.
    static inline std::function<void()> QuitApplication;
    // The most any download may hold, whatever size the feed states.
    static inline qint64 DownloadCeiling = kMaxDownloadBytes;
    // The time over which a download's rate is measured.
    static inline int RateWindowMs = kRateWindowMs;

    cAppIcon *cAppIcon1 = nullptr;
    QLabel *TXTLabel = nullptr;
    BetterProgressBar *PBTransfer = nullptr;
    QLabel *txtTransfer = nullptr;
    QPushButton *PBMainButton = nullptr;
    TimeOutSocket *HTTPGetFile = nullptr;
    QTimer TMRDoUpdate;

private:
    WNDDownloadUpdate();

    void HTTPGetFile_ReceiveProgress(qint64 received, qint64 total);
    void HTTPGetFile_DownloadComplete(const FolderItem &file);
    void HTTPGetFile_TimedOut();
    void HTTPGetFile_Error(int code);
    void AskDownloadOnline(const QString &detail);
    void discardStaging();

    QString downloadURL;  // the product page
    QString mSignature;
    qint64 mStatedSize = 0;
    std::optional<FolderItem> finalFile;
    std::optional<FolderItem> mStaging;  // this attempt's staging folder, until the installer takes it
    QPointer<ZipThread> mThread;
    bool mDownloaded = false;
    bool mCancelled = false;
};
