#pragma once

// "Preview Website": one file of the output folder shown in a web view, as a
// browser would show it. A plain document window, listed in the Window menu;
// at most one. It stores nothing and sets no flag.

#include "controls/WindowMenuWindow.h"
#include "core/FolderItem.h"

#include <optional>

class QWebEngineView;

class WNDPreviewSite : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The open window (not brought forward), or a new one, shown.
    static WNDPreviewSite *Instance();
    static WNDPreviewSite *Existing();

    // Loads the file (or folder) into the view when it exists; otherwise
    // nothing happens. The folder is not used.
    void PreviewFile(const std::optional<FolderItem> &file, const std::optional<FolderItem> &folder);

    QWebEngineView *HTMLViewer1 = nullptr;

private:
    explicit WNDPreviewSite(QWidget *parent = nullptr);
};
