// The preferences window against the real settings store, the real rule list
// and a real run: what it shows, what it writes when it closes, and that a
// change reaches the next run.

#include "app/WNDFilterRules.h"
#include "app/WNDPreferences.h"
#include "controls/AddRemoveButtons.h"
#include "controls/WindowMenuWindow.h"
#include "controls/LSToptions.h"
#include "core/FileFilter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "engine/rules/mConditions.h"
#include "run/RunControl.h"
#include "run/THoptimize.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test gets its own output folder and fresh hooks. The hooks are static members of
// WNDPreferences, so TearDown resets them and deletes any open window; otherwise a later test
// could inherit a lambda or a window.
class PreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The condition list is checked for emptiness first, so the defaults are loaded only when
        // no earlier test has already filled it.
        if (mConditions::Conditions().empty())
            mConditions::LoadDefaultConditions();
        saveRoot = testenv::makeDir(QStringLiteral("Output"));
        // The hook captures this and reports the test's own folder, which is why the first test
        // expects the save location to end in "Output/".
        WNDPreferences::DefaultSaveFolder = [this] { return std::optional<FolderItem>(FolderItem(saveRoot)); };
        WNDPreferences::ChooseFolder = nullptr;
        WNDPreferences::RunRuleDialog = nullptr;
    }
    void TearDown() override
    {
        // Existing() returns the window only if one is alive, unlike Instance(); deleting it makes
        // the next test build a new one from current settings.
        if (WNDPreferences *w = WNDPreferences::Existing())
            delete w;
        WNDPreferences::RunRuleDialog = nullptr;
        WNDPreferences::ChooseFolder = nullptr;
    }

    // Instance() keeps returning the same window while it stays open; EnsureOpened fills the
    // controls from the settings store.
    static WNDPreferences *open()
    {
        WNDPreferences *w = WNDPreferences::Instance();
        w->EnsureOpened();
        return w;
    }
    // Closing schedules the window's deletion, so posted DeferredDelete events are sent and the
    // guard must then be null. The in-memory settings are reset and loaded again from the file, so
    // later checks see what the close actually wrote to disk.
    static void closeAndReload(WNDPreferences *w)
    {
        QPointer<WNDPreferences> guard(w);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
        Preferences::ResetForTesting();
        ASSERT_TRUE(Preferences::Load());
    }
    // Returns the first row whose cell in the given column matches exactly, or -1 when no row
    // does.
    static int rowWithText(MegaListbox *list, int column, const QString &text)
    {
        for (int row = 0; row < list->ListCount(); ++row)
            if (list->Cell(row, column) == text)
                return row;
        return -1;
    }

    QString saveRoot;
};

// A site run to its end with the settings as they stand; returns the
// output folder.
QString runSite(const QString &site, const QString &saveRoot)
{
    // The stop flag is never raised, so the run goes to its end. When StartRun refuses, its
    // headline goes into the failure message and an empty path comes back.
    THoptimize thread;
    std::atomic<bool> stop{false};
    QSignalSpy finished(&thread, &THoptimize::runFinished);
    const auto check = RunControl::StartRun(thread, FolderItem(site), FolderItem(saveRoot),
                                            RunControl::ListSite(FolderItem(site)), &stop);
    EXPECT_TRUE(check.ok()) << check.headline.toStdString();
    if (!check.ok())
        return {};
    EXPECT_TRUE(finished.wait(60000));
    // finished only shows the signal arrived; waiting on the thread ensures it has exited before
    // output files are read.
    thread.wait();
    return check.FinalFolder->path();
}

TEST_F(PreferencesWindowTest, FreshSettingsShowTheDefaultsAndClosingWritesEveryValue)
{
    WNDPreferences *w = open();
    // One row per entry of GeneralOptions(), in its order; each row's tag is the option's key and
    // its check is the option's default.
    ASSERT_EQ(w->LSTGeneralOpt->ListCount(), 17);
    const auto &options = WNDPreferences::GeneralOptions();
    for (int row = 0; row < 17; ++row) {
        EXPECT_EQ(w->LSTGeneralOpt->GetTag(row), QString::fromLatin1(options[size_t(row)].key));
        EXPECT_EQ(w->LSTGeneralOpt->CellCheck(row, 0), options[size_t(row)].defaultValue) << row;
    }
    // The seven content-skipping rules carry no name and get no row.
    EXPECT_EQ(w->LSTTagOpts->ListCount(), 32);
    EXPECT_TRUE(w->chkOptimizeJPEG->isChecked());
    EXPECT_TRUE(w->chkOptimizePNG->isChecked());
    EXPECT_TRUE(w->chkConvertPNGsToJPEGs->isChecked());
    // The PNG-to-JPEG box is enabled only while PNG optimisation is checked, which it is by
    // default.
    EXPECT_TRUE(w->chkConvertPNGsToJPEGs->isEnabled());
    // The slider and the spin box are kept in step, both showing the default quality of 70.
    EXPECT_EQ(w->SLDJPEGQuality->value(), 70);
    EXPECT_EQ(w->txtJPGQuality->value(), 70);
    EXPECT_TRUE(w->txtSaveLocation->text().endsWith(QStringLiteral("Output/")));
    EXPECT_EQ(w->TabPanel1->currentIndex(), 0);
    EXPECT_EQ(w->LSTFileTypes->Cell(3, 1), QStringLiteral("Javascript"));
    EXPECT_EQ(w->LSTFileTypes->Cell(3, 2), QStringLiteral("js"));

    // Closing with no changes still writes every general option key, the quality, and a file
    // filter array that is present but empty.
    closeAndReload(w);
    EXPECT_TRUE(QFileInfo::exists(Preferences::GetPreferencesFile().path()));
    for (const auto &option : options)
        EXPECT_TRUE(Preferences::HasKey(QString::fromLatin1(option.key))) << option.key;
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, -1), 70);
    EXPECT_TRUE(Preferences::BooleanValue(PreferenceKeys::ConvertPNGToJPEG, false));
    const auto rules = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(PreferenceKeys::FileFilters));
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->Count(), 0);
    EXPECT_EQ(Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt)->path(), saveRoot);
}

TEST_F(PreferencesWindowTest, ChangedValuesAreReadBackAndWrongKindsBecomeDefaults)
{
    // OptimizeTags is stored as a string, the wrong kind; the window shows its default (checked)
    // and then writes that default back as a boolean.
    Preferences::SetStringValue(PreferenceKeys::OptimizeTags, QStringLiteral("no"));
    Preferences::SetBooleanValue(PreferenceKeys::ReplaceAmp, true);
    WNDPreferences *w = open();
    EXPECT_TRUE(w->LSTGeneralOpt->CellCheck(0, 0));  // a string reads as the default
    EXPECT_TRUE(w->LSTGeneralOpt->CellCheck(4, 0));
    // Row 2 is the RemoveExtraLineBreaks option, as the check after the reload shows.
    w->LSTGeneralOpt->SetCellCheck(2, 0, false);
    w->chkOptimizePNG->setChecked(false);
    EXPECT_FALSE(w->chkConvertPNGsToJPEGs->isEnabled());
    w->chkOptimizeJPEG->setChecked(false);
    // Unchecking JPEG optimisation disables the quality label, both end labels, the slider and the
    // spin box together.
    for (QWidget *c : std::initializer_list<QWidget *>{w->LblJPEGQuality, w->lblLow, w->lblHIgh, w->SLDJPEGQuality,
                                                      w->txtJPGQuality})
        EXPECT_FALSE(c->isEnabled());
    // Moving the slider to 40 updates the spin box to 40 as well.
    w->SLDJPEGQuality->setValue(40);
    EXPECT_EQ(w->txtJPGQuality->value(), 40);
    closeAndReload(w);
    EXPECT_TRUE(Preferences::BooleanValue(PreferenceKeys::OptimizeTags, false));
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::RemoveExtraLineBreaks, true));
    EXPECT_TRUE(Preferences::BooleanValue(PreferenceKeys::ReplaceAmp, false));
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::OptimizePNG, true));
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::OptimizeJPEG, true));
    // A disabled box keeps its value and is written all the same.
    EXPECT_TRUE(Preferences::BooleanValue(PreferenceKeys::ConvertPNGToJPEG, false));
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, -1), 40);

    // A second opening reads the written values back, including the disabled quality slider still
    // at 40.
    WNDPreferences *again = open();
    EXPECT_FALSE(again->LSTGeneralOpt->CellCheck(2, 0));
    EXPECT_FALSE(again->chkOptimizeJPEG->isChecked());
    EXPECT_FALSE(again->SLDJPEGQuality->isEnabled());
    EXPECT_EQ(again->SLDJPEGQuality->value(), 40);
    EXPECT_EQ(again->txtJPGQuality->value(), 40);
}

TEST_F(PreferencesWindowTest, QualityStaysWithinOneToHundred)
{
    // A stored 250 is clamped into 1..100 when shown, giving 100 in both controls.
    Preferences::SetIntegerValue(PreferenceKeys::JPEGCompressionPercentage, 250);
    WNDPreferences *w = open();
    EXPECT_EQ(w->SLDJPEGQuality->value(), 100);
    EXPECT_EQ(w->txtJPGQuality->value(), 100);
    struct Typed { const char *text; int stored; };
    // interpretText commits what was typed. "0" is out of range and leaves the previous 5 in
    // place, and an empty entry leaves the previous 100; accepted values reach the slider.
    for (const Typed &t : {Typed{"5", 5}, Typed{"0", 5}, Typed{"100", 100}, Typed{"", 100}, Typed{"77", 77}}) {
        w->txtJPGQuality->findChild<QLineEdit *>()->setText(QString::fromLatin1(t.text));
        w->txtJPGQuality->interpretText();
        EXPECT_EQ(w->SLDJPEGQuality->value(), t.stored) << t.text;
        EXPECT_GE(w->txtJPGQuality->value(), 1);
        EXPECT_LE(w->txtJPGQuality->value(), 100);
    }
    // Typed and closed at once: the typed value is stored.
    w->txtJPGQuality->findChild<QLineEdit *>()->setText(QStringLiteral("12"));
    closeAndReload(w);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, -1), 12);
}

TEST_F(PreferencesWindowTest, ExtensionListsAreStoredUnderTheirKeysAndSteerTheRun)
{
    WNDPreferences *w = open();
    // Return with no row selected starts no edit; with a row, it edits column 2.
    w->LSTFileTypes->SetListIndex(-1);
    // QChar(13) is Return. With no row selected it is still consumed (true) but opens no editor,
    // while a plain letter is not consumed (false).
    EXPECT_TRUE(w->LSTFileTypes_KeyDown(QString(QChar(13))));
    EXPECT_EQ(w->LSTFileTypes->ActiveCell(), nullptr);
    EXPECT_FALSE(w->LSTFileTypes_KeyDown(QStringLiteral("a")));

    w->LSTFileTypes->SetCell(3, 2, QStringLiteral("js;jsx"));
    // The stored text is the row's column-2 value under the row's key, here "Javscript" as
    // spelled, even though the lost-focus call names column 1.
    w->LSTFileTypes_CellLostFocus(3, 1);
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("Javscript"), QString()), QStringLiteral("js;jsx"));
    w->LSTFileTypes->SetCell(1, 2, QString());
    // An empty extension list is stored as an empty string rather than dropped: the key exists and
    // the "x" fallback is not returned.
    w->LSTFileTypes_CellLostFocus(1, 2);
    EXPECT_TRUE(Preferences::HasKey(QStringLiteral("XHTML")));
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("XHTML"), QStringLiteral("x")), QString());

    // An edit still open when the window closes is stored before the save.
    w->show();
    w->TabPanel1->setCurrentIndex(1);
    w->LSTFileTypes->SetListIndex(0);
    // QChar(3) opens an editor on the selected row's extension cell; its text is typed in but not
    // committed before the close.
    EXPECT_TRUE(w->LSTFileTypes_KeyDown(QString(QChar(3))));
    QLineEdit *editor = w->LSTFileTypes->ActiveCell();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("html"));
    closeAndReload(w);
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("HTML"), QString()), QStringLiteral("html"));
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("Javscript"), QString()), QStringLiteral("js;jsx"));

    // The next run takes ".htm" for no page any more: copied unchanged.
    const QString site = testenv::makeDir(QStringLiteral("Site"));
    const QByteArray page = "<html>\n  <body>\n    <p>Hello</p>\n  </body>\n</html>\n";
    testenv::writeFile(site + QStringLiteral("/a.html"), page);
    testenv::writeFile(site + QStringLiteral("/b.htm"), page);
    const QString out = runSite(site, saveRoot);
    EXPECT_LT(testenv::readFile(out + QStringLiteral("/a.html")).size(), page.size());
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/b.htm")), page);
}

TEST_F(PreferencesWindowTest, ARuleSwitchReachesTheNextPageAtOnce)
{
    WNDPreferences *w = open();
    // The rule row is found by its caption in column 1 rather than by position, and it is checked
    // by default.
    const int row = rowWithText(w->LSTTagOpts, 1, QStringLiteral("Replace <STRONG> with <b>"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(w->LSTTagOpts->CellCheck(row, 0));
    const QString site = testenv::makeDir(QStringLiteral("Site"));
    testenv::writeFile(site + QStringLiteral("/index.html"), "<p><strong>x</strong></p>");
    const QString first = runSite(site, saveRoot);
    EXPECT_TRUE(testenv::readFile(first + QStringLiteral("/index.html")).contains("<b>x</b>"));

    // Unchecked while the window stays open: the next run keeps the tag.
    w->LSTTagOpts->SetCellCheck(row, 0, false);
    // DoCellAction applies the unchecked rule at once, with the window still open and nothing
    // closed or saved.
    w->LSTTagOpts->DoCellAction(row);
    // The first run's folder is removed so the second result cannot be read from it.
    QDir(first).removeRecursively();
    const QString second = runSite(site, saveRoot);
    EXPECT_TRUE(testenv::readFile(second + QStringLiteral("/index.html")).contains("<strong>x</strong>"));
}

TEST_F(PreferencesWindowTest, RulesAddedThroughTheDialogKeepFilesOutOfTheOptimisation)
{
    auto older = std::make_shared<FileFilter>();
    older->Filter = FileFilter::kFileName;
    older->ConditionText = QStringLiteral("keep.html");
    auto stored = std::make_shared<TransportableArray>();
    stored->Append(older);
    // The stored array mixes a real rule with a plain string; the window lists only entries that
    // are FileFilter objects.
    stored->Append(std::make_shared<TransportableString>(QStringLiteral("not a rule")));
    Preferences::SetObjectValue(PreferenceKeys::FileFilters, stored);

    WNDPreferences *w = open();
    ASSERT_EQ(w->LSTFileFilters->ListCount(), 1);  // the stray entry is left out
    EXPECT_EQ(w->LSTFileFilters->Cell(0, 1), QStringLiteral("File Name is 'keep.html'"));

    // Cancel adds nothing.
    WNDPreferences::RunRuleDialog = [](WNDFilterRules *d, QWidget *) {
        d->txtCondition->setText(QStringLiteral("x"));
        d->PushButton2_Action();
    };
    w->AddRemoveButtons2_Add();
    EXPECT_EQ(w->LSTFileFilters->ListCount(), 1);

    // OK on an empty text is refused by the dialog; Cancel then adds nothing.
    WNDPreferences::RunRuleDialog = [](WNDFilterRules *d, QWidget *) {
        // OK with an empty condition leaves d->OK false, so a following Cancel still adds nothing.
        d->OKBut_Action();
        EXPECT_FALSE(d->OK);
        EXPECT_TRUE(d->isVisible() || !d->OK);
        d->PushButton2_Action();
    };
    w->AddRemoveButtons2_Add();
    EXPECT_EQ(w->LSTFileFilters->ListCount(), 1);

    WNDPreferences::RunRuleDialog = [](WNDFilterRules *d, QWidget *) {
        // Filter index 1 with condition index 1 and the text "images" yields the caption "Parent
        // Directory contains 'images'".
        d->popFilter->setCurrentIndex(1);
        d->popCondition->setCurrentIndex(1);
        d->txtCondition->setText(QStringLiteral("images"));
        d->OKBut_Action();
    };
    w->AddRemoveButtons2_Add();
    ASSERT_EQ(w->LSTFileFilters->ListCount(), 2);
    EXPECT_EQ(w->LSTFileFilters->Cell(1, 1), QStringLiteral("Parent Directory contains 'images'"));

    // Editing the stored rule is in the store at once.
    WNDPreferences::RunRuleDialog = [](WNDFilterRules *d, QWidget *) {
        // Double-click opens the dialog prefilled from the selected rule. OK rewrites both the
        // list row and the stored array before any close.
        EXPECT_EQ(d->txtCondition->text(), QStringLiteral("keep.html"));
        d->txtCondition->setText(QStringLiteral("skip.html"));
        d->OKBut_Action();
    };
    w->LSTFileFilters->SetListIndex(0);
    w->LSTFileFilters_DoubleClick(0);
    EXPECT_EQ(w->LSTFileFilters->Cell(0, 1), QStringLiteral("File Name is 'skip.html'"));
    const auto now = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(PreferenceKeys::FileFilters));
    ASSERT_TRUE(now);
    EXPECT_EQ(std::dynamic_pointer_cast<FileFilter>(now->Item(0))->ConditionText, QStringLiteral("skip.html"));
    closeAndReload(w);

    const auto rules = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(PreferenceKeys::FileFilters));
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->Count(), 2);

    const QString site = testenv::makeDir(QStringLiteral("Site"));
    const QByteArray page = "<html>\n  <body>\n    <p>Hello</p>\n  </body>\n</html>\n";
    testenv::writeFile(site + QStringLiteral("/index.html"), page);
    testenv::writeFile(site + QStringLiteral("/skip.html"), page);
    testenv::writeFile(site + QStringLiteral("/my-images/gallery.html"), page);
    // index.html matches no rule and shrinks. skip.html matches the edited file-name rule, and
    // my-images/gallery.html has a parent folder name containing "images", so both are copied
    // unchanged.
    const QString out = runSite(site, saveRoot);
    EXPECT_LT(testenv::readFile(out + QStringLiteral("/index.html")).size(), page.size());
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/skip.html")), page);
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/my-images/gallery.html")), page);
}

TEST_F(PreferencesWindowTest, RemovingRulesSelectsTheNextAndAnEmptyListIsStored)
{
    WNDPreferences *w = open();
    int n = 0;
    // Each Add gets a new condition text, r1 to r3.
    WNDPreferences::RunRuleDialog = [&n](WNDFilterRules *d, QWidget *) {
        d->txtCondition->setText(QStringLiteral("r%1").arg(++n));
        d->OKBut_Action();
    };
    for (int i = 0; i < 3; ++i)
        w->AddRemoveButtons2_Add();
    ASSERT_EQ(w->LSTFileFilters->ListCount(), 3);
    w->LSTFileFilters->SetListIndex(-1);
    // Remove with no selection does nothing. Removing the last row (index 2) selects the new last
    // row, index 1, and two more removals empty the list.
    w->AddRemoveButtons2_Remove();
    EXPECT_EQ(w->LSTFileFilters->ListCount(), 3);
    w->LSTFileFilters->SetListIndex(2);
    w->AddRemoveButtons2_Remove();
    EXPECT_EQ(w->LSTFileFilters->ListCount(), 2);
    EXPECT_EQ(w->LSTFileFilters->ListIndex(), 1);
    w->AddRemoveButtons2_Remove();
    w->AddRemoveButtons2_Remove();
    EXPECT_EQ(w->LSTFileFilters->ListCount(), 0);
    // An empty rule list is still written as an empty array, not left out.
    closeAndReload(w);
    const auto rules = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(PreferenceKeys::FileFilters));
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->Count(), 0);
}

TEST_F(PreferencesWindowTest, TheChosenSaveFolderIsShownStoredAndUsedByTheNextRun)
{
    const QString sites = testenv::makeDir(QStringLiteral("Documents/Sites"));
    WNDPreferences *w = open();
    // A chooser that returns no folder leaves the stored save location as it was.
    WNDPreferences::ChooseFolder = [](QWidget *) { return std::optional<FolderItem>(); };
    w->PushButton1_Action();
    EXPECT_EQ(Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt)->path(), saveRoot);

    WNDPreferences::ChooseFolder = [sites](QWidget *) { return std::optional<FolderItem>(FolderItem(sites)); };
    // A chosen folder is shown with a trailing slash and stored at once, before the window closes.
    w->PushButton1_Action();
    EXPECT_TRUE(w->txtSaveLocation->text().endsWith(QStringLiteral("Documents/Sites/")));
    const auto chosen = Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path(), sites);

    // Same instance while open; a fresh one after closing reads the choice.
    EXPECT_EQ(WNDPreferences::Instance(), w);
    closeAndReload(w);
    WNDPreferences *again = open();
    EXPECT_TRUE(again->txtSaveLocation->text().endsWith(QStringLiteral("Documents/Sites/")));
}

TEST_F(PreferencesWindowTest, OpensWhollyOnTheScreenOfTheFrontWindowEveryTime)
{
    // The window in front (the main window, say), on the last screen.
    const QRect screen = QGuiApplication::screens().constLast()->availableGeometry();
    WindowMenuWindow front;
    front.setFixedSize(300, 200);
    front.move(screen.topLeft() + QPoint(10, 10));
    front.Show();
    QApplication::processEvents();

    for (int opening = 1; opening <= 2; ++opening) {
        WNDPreferences *w = open();
        QApplication::processEvents();
        ASSERT_TRUE(w->isVisible());
        EXPECT_TRUE(testenv::liesOnOneScreen(w->frameGeometry()))
            << "opening " << opening << " at " << w->frameGeometry().x() << "," << w->frameGeometry().y();
        EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2) << "opening " << opening;
        if (opening == 1) {
            // The rule dialog opens as a sheet over it.
            QRect sheet, owner;
            bool onScreen = false;
            // The zero-delay timer fires once ShowModalWithin's modal loop is running. It records
            // the sheet's geometry next to its owner's and clicks Cancel, which ends the loop and
            // lets Add return.
            WNDPreferences::RunRuleDialog = [&](WNDFilterRules *dialog, QWidget *parent) {
                QTimer::singleShot(0, dialog, [&, dialog] {
                    sheet = dialog->frameGeometry();
                    owner = dialog->parentWidget()->window()->geometry();
                    onScreen = testenv::liesOnOneScreen(dialog->frameGeometry());
                    dialog->PushButton2->click();
                });
                dialog->ShowModalWithin(parent);
            };
            w->AddRemoveButtons2_Add();
            EXPECT_TRUE(onScreen);
            // The sheet's top must align with its owner's top, and its centre must sit within 1
            // pixel of the preferences window's centre horizontally.
            EXPECT_EQ(sheet.top(), owner.top());
            EXPECT_LE(std::abs(sheet.center().x() - w->frameGeometry().center().x()), 1);
        }
        closeAndReload(w);
    }
}

TEST(PreferencesWindowScaled, AtScaleFactorTwoOnTwoScreensInAChildProcess)
{
    // The child process runs the same binary, so this test skips itself there to avoid starting
    // another child.
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    // Runs the placement test again in a child process at scale factor two with a two-screen
    // layout, allowing up to 180000 ms. It passes only if the child finishes, exits with 0 and
    // reports one passed test.
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("PreferencesWindowTest.OpensWhollyOnTheScreenOfTheFrontWindowEveryTime"), 180000,
        testenv::laptopWithMonitor());
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

}  // namespace
