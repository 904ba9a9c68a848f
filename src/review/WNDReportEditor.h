#pragma once

// The "Report Editor" window: the report of a run, filled from the report
// template of the Resources folder, shown in a web view, and saved as one HTML
// file by "Export...". Single instance; a closed window is gone.
//
// The page is handed to the view through a private temporary file rather than
// as a string, because a string page has a size limit that the report of a
// site with thousands of files goes over. The file is removed with the window.

#include "controls/WindowMenuWindow.h"

#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class QTemporaryFile;
class QWebEngineView;
class cReportGenerator;

class WNDReportEditor : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The open report window, or a new one.
    static WNDReportEditor *Instance();
    static WNDReportEditor *Existing();

    // Lets the end-of-run window and the main window's report command open
    // this window. Called once at start-up.
    static void Install();

    ~WNDReportEditor() override;

    // How Export asks for the file: the suggested path in, the chosen path out
    // (empty when the user cancels). Tests replace it.
    static inline std::function<QString(QWidget *parent, const QString &suggested)> ChooseExportFile;

    QWebEngineView *HTMLViewer1 = nullptr;
    QPushButton *PushButton1 = nullptr;  // "Close"
    QPushButton *PushButton2 = nullptr;  // "Export..."

    // Shows the window in front and renders the report of reporter afresh,
    // reading the template again.
    void ShowMe(std::shared_ptr<cReportGenerator> reporter);

    void PushButton1_Action();
    void PushButton2_Action();

    // The rendered report: what the view shows and Export writes; empty until
    // the first rendering.
    const QString &FinalReportText() const { return FinalReport; }

protected:
    explicit WNDReportEditor(QWidget *parent = nullptr);

private:
    void LoadReport();
    void RenderReport(const QString &reportTemplate);

    std::shared_ptr<cReportGenerator> Reporter;
    QString FinalReport;
    std::unique_ptr<QTemporaryFile> mShownPage;
};
