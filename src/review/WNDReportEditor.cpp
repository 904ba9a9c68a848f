/*
 * Renders a run's report into a web view and exports it as one HTML file. ShowMe stores the
 * cReportGenerator and then reads the template, and RenderReport fills that template through
 * ReportRenderer, keeping the result in FinalReport. The view loads FinalReport from a temporary
 * file owned by the window, and Export writes the same FinalReport text to the file the user
 * chooses. Install connects ReviewWindows::ShowReport to the single window, which Instance creates
 * on demand.
 */
#include "review/WNDReportEditor.h"

#include "controls/CloseOnEscape.h"
#include "controls/MenuRouter.h"
#include "core/FileCommands.h"
#include "core/Resources.h"
#include "mainwindow/ReviewWindows.h"
#include "platform/MessagePrompt.h"
#include "review/ReportRenderer.h"
#include "run/cReportGenerator.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Becomes null by itself when the window, which deletes itself on close, is destroyed.
QPointer<WNDReportEditor> gReportEditor;

const QString kTemplateName = QStringLiteral("ReportTemplate.html");
const QString kExportName = QStringLiteral("Trevalon Optimization Report.html");

void reportNotCreated(const QString &reason)
{
    platform::showMessage(QStringLiteral("A report could not be created."),
                          QStringLiteral("The system reported an error: ") + reason);
}

}  // namespace

WNDReportEditor *WNDReportEditor::Instance()
{
    // EnsureOpened runs only for a freshly created window. An existing window is brought forward
    // later by ShowMe's Show.
    if (!gReportEditor) {
        gReportEditor = new WNDReportEditor();
        gReportEditor->EnsureOpened();
    }
    return gReportEditor;
}

WNDReportEditor *WNDReportEditor::Existing()
{
    return gReportEditor;
}

void WNDReportEditor::Install()
{
    ReviewWindows::ShowReport = [](const std::shared_ptr<cReportGenerator> &report) {
        // A null report opens no window at all.
        if (report)
            Instance()->ShowMe(report);
    };
}

WNDReportEditor::WNDReportEditor(QWidget *parent) : WindowMenuWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("Report Editor"));
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setMinimumSize(64, 64);
    resize(696, 535);

    auto *content = new QWidget(this);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(0xE8E8E8));
    content->setPalette(pal);
    setCentralWidget(content);

    HTMLViewer1 = new QWebEngineView(content);
    PushButton1 = new QPushButton(QStringLiteral("Close"), content);
    PushButton2 = new QPushButton(QStringLiteral("Export..."), content);
    // Both buttons get at least 80 by 20 pixels.
    for (QPushButton *button : {PushButton1, PushButton2}) {
        button->setAutoDefault(false);
        button->setMinimumSize(80, 20);
    }

    // Close sits on the left and Export on the right, with the stretch pushing them apart. The
    // view above takes all the spare height because of its stretch factor of 1.
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 16, 20, 20);
    buttons->addWidget(PushButton1);
    buttons->addStretch(1);
    buttons->addWidget(PushButton2);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(HTMLViewer1, 1);
    layout->addLayout(buttons);
    setTabOrder(HTMLViewer1, PushButton1);
    setTabOrder(PushButton1, PushButton2);

    connect(PushButton1, &QPushButton::clicked, this, &WNDReportEditor::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &WNDReportEditor::PushButton2_Action);
    // "Close" is the cancel button: Escape closes the window as it does.
    CloseOnEscape::Attach(this);

    // Copy and Select All act on the page while it has the focus; the report
    // cannot be edited, so Cut, Paste and Clear have nothing to act on.
    QWebEngineView *view = HTMLViewer1;
    MenuRouter::AddMenuHandler(view, QStringLiteral("EditCopy"), [view] {
        view->triggerPageAction(QWebEnginePage::Copy);
        return true;
    });
    MenuRouter::AddMenuHandler(view, QStringLiteral("EditSelectAll"), [view] {
        view->triggerPageAction(QWebEnginePage::SelectAll);
        return true;
    });
    // It opens centred on the screen of the window in front (WindowMenuWindow
    // places it).
}

WNDReportEditor::~WNDReportEditor() = default;

void WNDReportEditor::ShowMe(std::shared_ptr<cReportGenerator> reporter)
{
    // Reporter is set before LoadReport, because RenderReport does nothing when no reporter is
    // set.
    Reporter = std::move(reporter);
    Show();
    LoadReport();
}

void WNDReportEditor::PushButton1_Action()
{
    close();
}

void WNDReportEditor::LoadReport()
{
    // The template is looked up again on every ShowMe, so changes made to it between runs are
    // picked up.
    const FolderItem file = Resources::GetFile(kTemplateName, true);
    QFile in(file.path());
    if (!FileCommands::FileIsOK(file) || !in.open(QIODevice::ReadOnly)) {
        // The view keeps what it showed, and Export what it would have written.
        QApplication::beep();
        platform::showMessage(QStringLiteral("Cant find report template"),
                              QStringLiteral("Your report template could not be found. Please re-download your "
                                             "version of Trevalon."));
        return;
    }
    // The template bytes are decoded as UTF-8, whatever the system's encoding.
    QStringDecoder utf8(QStringDecoder::Utf8);
    RenderReport(utf8(in.readAll()));
}

void WNDReportEditor::RenderReport(const QString &reportTemplate)
{
    if (!Reporter)
        return;
    // The date is written in the user's locale, in long format.
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    FinalReport = ReportRenderer::Render(reportTemplate, *Reporter, date);

    const std::optional<FolderItem> folder = FileCommands::GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
    if (!folder)
        return;  // the user has been told why
    // QTemporaryFile replaces the XXXXXX with unique characters, so reports rendered one after
    // another never share a file name.
    auto page = std::make_unique<QTemporaryFile>(folder->path() + QStringLiteral("/report-XXXXXX.html"));
    const QByteArray bytes = FinalReport.toUtf8();
    // A write shorter than the report counts as a failure, just like a failed open or flush. The
    // view then keeps its previous page.
    if (!page->open() || page->write(bytes) != bytes.size() || !page->flush()) {
        platform::showMessage(QStringLiteral("The report could not be shown."),
                              QStringLiteral("The system reported an error: ") + page->errorString());
        return;
    }
    // Closing does not remove a QTemporaryFile; the file stays on disk until the object is
    // destroyed.
    page->close();
    HTMLViewer1->load(QUrl::fromLocalFile(page->fileName()));
    // The page shown before goes now; the view has moved on from it.
    mShownPage = std::move(page);
}

void WNDReportEditor::PushButton2_Action()
{
    // The suggested file name is placed in the user's Documents folder.
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(kExportName);
    const QString path = ChooseExportFile ? ChooseExportFile(this, suggested)
                                          : QFileDialog::getSaveFileName(this, QString(), suggested);
    // An empty path means the user cancelled, so nothing is written.
    if (path.isEmpty())
        return;

    // Written whole or not at all: a failure leaves any earlier file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        reportNotCreated(out.errorString());
        return;
    }
    const QByteArray bytes = FinalReport.toUtf8();
    // A short write or a failed commit both report the file's error string. In either case
    // QSaveFile leaves the target untouched.
    if (out.write(bytes) != bytes.size() || !out.commit())
        reportNotCreated(out.errorString());
}
