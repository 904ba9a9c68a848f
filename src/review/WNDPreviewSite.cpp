#include "review/WNDPreviewSite.h"

#include "core/FileCommands.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

QPointer<WNDPreviewSite> gPreviewSite;

// Empty bands above and below the view, whatever the window's size.
constexpr int kTopBand = 31;
constexpr int kBottomBand = 14;

// Holds the view anchored to all four edges, bands included.
class ViewHolder : public QWidget
{
public:
    using QWidget::QWidget;
    QWidget *view = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // From one pixel left of the window's left edge to its right edge.
        if (view)
            view->setGeometry(-1, kTopBand, width() + 1, std::max(0, height() - kTopBand - kBottomBand));
    }
};

}  // namespace

WNDPreviewSite *WNDPreviewSite::Instance()
{
    if (!gPreviewSite) {
        gPreviewSite = new WNDPreviewSite();
        gPreviewSite->show();
    }
    return gPreviewSite;
}

WNDPreviewSite *WNDPreviewSite::Existing()
{
    return gPreviewSite;
}

WNDPreviewSite::WNDPreviewSite(QWidget *parent) : WindowMenuWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("Preview Website"));
    SetFrame(DocumentFrame);
    SetMinimizeButton(true);
    SetZoomIcon(false);
    setMinimumSize(400, 400);
    setMaximumSize(32000, 32000);
    resize(600, 400);

    auto *content = new ViewHolder(this);
    setCentralWidget(content);
    HTMLViewer1 = new QWebEngineView(content);
    content->view = HTMLViewer1;

    // While the page has the focus, the Edit menu acts on it.
    QWebEngineView *view = HTMLViewer1;
    const std::pair<const char *, QWebEnginePage::WebAction> edits[] = {
        {"EditCut", QWebEnginePage::Cut},     {"EditCopy", QWebEnginePage::Copy},
        {"EditPaste", QWebEnginePage::Paste}, {"EditSelectAll", QWebEnginePage::SelectAll},
    };
    for (const auto &[name, action] : edits) {
        const QWebEnginePage::WebAction webAction = action;
        MenuRouter::AddMenuHandler(view, QString::fromLatin1(name), [view, webAction] {
            view->triggerPageAction(webAction);
            return true;
        });
    }
    // Delete removes the selection without copying it.
    MenuRouter::AddMenuHandler(view, QStringLiteral("EditClear"), [view] {
        view->page()->runJavaScript(QStringLiteral("document.execCommand('delete')"));
        return true;
    });
}

void WNDPreviewSite::PreviewFile(const std::optional<FolderItem> &file, const std::optional<FolderItem> &)
{
    if (!FileCommands::FileIsOK(file))
        return;
    HTMLViewer1->load(QUrl::fromLocalFile(file->path()));
}
