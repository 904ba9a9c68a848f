/*
 * Fills the ReviewWindows hooks with lambdas that create or look up the errors window and the
 * comparison window on demand.
 */
#include "review/ReviewSetup.h"

#include "mainwindow/ReviewWindows.h"
#include "review/WNDListErrors.h"
#include "review/WNDPreviewResults.h"

namespace ReviewSetup {

void Install()
{
    ReviewWindows::ShowErrors = [](const QString &errors) { WNDListErrors::Instance()->LoadErrors(errors); };
    ReviewWindows::ShowComparison = [](const std::optional<FolderItem> &source,
                                       const std::optional<FolderItem> &output) {
        WNDPreviewResults *window = WNDPreviewResults::Instance();
        window->Show();
        window->PreviewFiles(source, output);
    };
    // Clear and close use Existing, so they act only on an open comparison window and never create
    // one.
    ReviewWindows::ClearComparison = [] {
        if (WNDPreviewResults *window = WNDPreviewResults::Existing())
            window->PreviewFiles(std::nullopt, std::nullopt);
    };
    ReviewWindows::CloseComparison = [] {
        if (WNDPreviewResults *window = WNDPreviewResults::Existing())
            window->close();
    };
}

}  // namespace ReviewSetup
