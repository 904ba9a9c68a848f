/*
 * Runs the update check from the menu, and labels and enables the menu item according to whether
 * an update feed address is set.
 */
#include "update/MICheckForUpdate.h"

#include "update/CheckVersionStrings.h"
#include "update/OnOpenVersionCheck.h"

#include "core/mLocalization.h"

bool MICheckForUpdate::Event_Action()
{
    OnOpenVersionCheck::StartFromMenu();
    return false;
}

void MICheckForUpdate::Event_EnableMenu()
{
    // With no address the item stays in the menu but disabled, with a label that says why.
    const bool serverSet = !OnOpenVersionCheck::FeedAddress().isEmpty();
    SetText(serverSet ? CheckVersionStrings::kCheckForUpdate() : kNoUpdateServer());
    SetEnabled(serverSet);
}

QString MICheckForUpdate::kNoUpdateServer(const QString &language)
{
    return mLocalization::LocalizedText(QStringLiteral("MICheckForUpdate.kNoUpdateServer"),
                                        QStringLiteral("Check For Update (No Update Server Set)"), language);
}
