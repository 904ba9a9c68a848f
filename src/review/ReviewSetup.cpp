#include "review/ReviewSetup.h"

#include "mainwindow/ReviewWindows.h"
#include "review/WNDListErrors.h"

namespace ReviewSetup {

void Install()
{
    ReviewWindows::ShowErrors = [](const QString &errors) { WNDListErrors::Instance()->LoadErrors(errors); };
}

}  // namespace ReviewSetup
