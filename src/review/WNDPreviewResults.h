#pragma once

// The before/after comparison: one file of the site, its source on the left
// ("Original") and its optimised copy on the right ("Optimized"), each with
// its size in bytes. Two picture files are shown as they are; every other pair
// (pages, style sheets, scripts) as pictures of the whole rendered page, which
// the snapshot window delivers later, the optimised one first, while a wheel
// turns over each viewer.
//
// "Use Original" (the button, a double-click on the original or Return in it)
// puts the source back in place of the optimised copy after the user agreed;
// the optimised copy goes to the Trash, the site list's row of that file is
// refreshed and the window closes. The window knows the pair it shows; an
// emptied window has none, and Use Original is then off.
//
// There is at most one. The site list opens it for a row and, while it is open
// (GLOBALS::PreviewWindowVisible), makes it follow the selection. Its size and
// place are kept in the settings between uses.

#include "controls/WNDOSXFloatingWindow.h"
#include "core/FolderItem.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

class FWPushbutton;
class ProgressWheel;
class QLabel;
class WNDGetHTMLpreview;
class pictureViewer;

class WNDPreviewResults : public WNDOSXFloatingWindow
{
    Q_OBJECT
public:
    // The open window (shown again if it was fading out), or a new one, shown.
    static WNDPreviewResults *Instance();
    // The open window, or nullptr.
    static WNDPreviewResults *Existing();

    static QString NothingText() { return QStringLiteral("Nothing to display"); }
    static QString LoadingText() { return QStringLiteral("Loading"); }
    static QString UnavailableText() { return QStringLiteral("Preview unavailable"); }

    // How Use Original asks the user: true to go on. Tests replace it; the
    // default is a message box with OK and Cancel.
    static inline std::function<bool(QWidget *parent, const QString &text, const QString &explanation)> Confirm;

    // Shows a pair; nothing (or a missing file) on either side empties the
    // window. A snapshot still due for the pair shown before is dropped.
    void PreviewFiles(const std::optional<FolderItem> &original, const std::optional<FolderItem> &optimized);
    // Give one viewer its picture (a null picture: none) and stop its wheel.
    void SetOriginalPic(const QImage &picture);
    void SetOptimizedPic(const QImage &picture);
    // A snapshot window's answer: taken only from the snapshot of the pair
    // shown now; a null picture shows "Preview unavailable".
    void SnapshotArrived(const WNDGetHTMLpreview *from, bool optimized, const QImage &picture);

    // The pair shown (empty paths when none).
    QString OriginalPath() const { return pFileOriginal; }
    QString OptimizedPath() const { return pFileOptimized; }
    // What a viewer without a picture shows.
    QString NilText(bool optimized) const;

    // Use Original, as the button does.
    void SelectOriginal();

Q_SIGNALS:
    // A snapshot of the pair shown has been handed to a viewer.
    void SnapshotShown(bool optimized);

public:
    QLabel *StaticText1 = nullptr;
    QLabel *LblOptimized1 = nullptr;  // "Original"
    QLabel *LblOptimized = nullptr;   // "Optimized"
    pictureViewer *CVOriginal = nullptr;
    pictureViewer *CVOptimized = nullptr;
    ProgressWheel *ProgressWheel1 = nullptr;
    ProgressWheel *ProgressWheel2 = nullptr;
    QLabel *LBLOriginalSize = nullptr;
    QLabel *LBLOptimizedSize = nullptr;
    FWPushbutton *FWUseOriginal = nullptr;

protected:
    void Event_Open() override;
    void Event_Close() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    explicit WNDPreviewResults(QWidget *parent = nullptr);
    void ResizedWindow();
    // Left and right arrows move the focus between the viewers; every key
    // counts as handled.
    bool ViewerKey(QKeyEvent *event, bool original);
    void DropSnapshot();
    void ForgetPair();

    bool optimizedSelected = true;
    QString pFileOriginal;
    QString pFileOptimized;
    QString nilString;
    bool mOriginalUnavailable = false;
    bool mOptimizedUnavailable = false;
    QPointer<WNDGetHTMLpreview> mSnapshot;
    static inline QPointer<WNDPreviewResults> sWindow;
};
