/*
 * Implements the shared editing behaviour on top of the Core* accessors each control overrides. An
 * edit calls NoteEdit, which starts a 500 ms single-shot timer created with this object as its
 * messenger; an undoAction message reaching sendMessage records one snapshot. UndoAction and
 * RedoAction stop the timer and snapshot the current text first, so a pending edit is recorded
 * before stepping. They restore text with Undoing set, so the change is not taken as an edit.
 * MenuRouter handlers bound to the owner reach these methods, and EnableEditItems keeps the menu
 * items' state in step.
 */
#include "controls/UndoTextCore.h"

#include "controls/MenuItem.h"
#include "controls/MenuRouter.h"
#include "controls/TextSpeech.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QWidget>

UndoTextCore::~UndoTextCore()
{
    if (myUndoTimer)
        myUndoTimer->Release();
}

void UndoTextCore::InitUndo(QObject *owner, bool withUndoItem)
{
    mWithUndoItem = withUndoItem;
    myUndoTimer = std::make_unique<TMRUndoTimer>(this);
    // Single shot at 500 ms: each burst of typing yields at most one snapshot per interval.
    myUndoTimer->setInterval(500);
    myUndoTimer->setSingleShot(true);
    history.Reset(QString());
    BindMenuHandlers(owner);
}

void UndoTextCore::NoteEdit()
{
    if (history.Undoing || !myUndoTimer)
        return;
    // Text that the window fills in before the user has edited anything (its
    // Open handler, say) is where editing starts, not an edit to undo.
    QWidget *w = CoreWidget();
    // Suppose a window's Open handler sets "Smith" while the field is unfocused and only one
    // snapshot exists. The history then resets to "Smith", so undo cannot go back to the empty
    // text.
    if (w && !w->hasFocus() && history.undoString.size() <= 1 && !history.CanRedo()) {
        myUndoTimer->stop();
        history.Reset(CoreText());
        return;
    }
    // One snapshot at most every 500 ms while the user types; the timer rests
    // while nothing changes.
    if (!myUndoTimer->isActive())
        myUndoTimer->start();
    // Menu enabling is refreshed on each noted edit, because CanUndo turns true as soon as the
    // text differs from sLastText.
    MenuRouter::RequestEnableMenuItems();
}

bool UndoTextCore::sendMessage(const QString &message, const QVariant &)
{
    // Other messages are ignored, and false is returned in every case.
    if (message == QLatin1String("undoAction"))
        history.Snapshot(CoreText());
    return false;
}

void UndoTextCore::ResetHistory()
{
    if (myUndoTimer)
        myUndoTimer->stop();
    history.Reset(CoreText());
}

bool UndoTextCore::CanUndo() const
{
    // An edit that the timer has not recorded yet counts: undo records it first.
    return history.CanUndo() || CoreText().compare(history.sLastText, Qt::CaseInsensitive) != 0;
}

bool UndoTextCore::UndoAction()
{
    // Read-only controls refuse undo and redo; false tells the caller nothing changed.
    if (CoreReadOnly())
        return false;
    if (myUndoTimer)
        myUndoTimer->stop();
    // Take history ["", "ab"] with the field showing "abc" before the timer fired. This snapshot
    // makes ["", "ab", "abc"], and the undo then shows "ab".
    history.Snapshot(CoreText());
    if (!history.CanUndo())
        return false;
    // While Undoing is set, NoteEdit ignores the change notification from CoreSetText;
    // CoreCursorToEnd also runs under it.
    history.Undoing = true;
    CoreSetText(history.Undo());
    CoreCursorToEnd();
    history.Undoing = false;
    return true;
}

bool UndoTextCore::RedoAction()
{
    if (CoreReadOnly())
        return false;
    if (myUndoTimer)
        myUndoTimer->stop();
    // An edit made since the last undo ends the redo list.
    history.Snapshot(CoreText());
    // If the snapshot above recorded a new edit, it also emptied the redo list, so redo answers
    // false.
    if (!history.CanRedo())
        return false;
    history.Undoing = true;
    CoreSetText(history.Redo());
    CoreCursorToEnd();
    history.Undoing = false;
    return true;
}

void UndoTextCore::StyleReplace(const QString &find, const QString &replacement)
{
    if (CoreReadOnly() || find.isEmpty())
        return;
    // Only the first case-insensitive match is replaced, and through the selection, so the control
    // handles it as an ordinary edit.
    const int p = static_cast<int>(CoreText().indexOf(find, 0, Qt::CaseInsensitive));
    if (p < 0)
        return;
    CoreSetSelection(p, static_cast<int>(find.size()));
    CoreSetSelText(replacement);
}

void UndoTextCore::StyleReplaceAll(const QString &find, const QString &replacement)
{
    // An empty search text matches nothing, so the loop always ends.
    if (CoreReadOnly() || find.isEmpty())
        return;
    qsizetype from = 0;
    for (;;) {
        // Searching on from after each replacement keeps inserted text from matching again.
        // Replacing "a" with "aa" in "ab" gives "aab", and the next search starts at 2.
        const qsizetype p = CoreText().indexOf(find, from, Qt::CaseInsensitive);
        if (p < 0)
            break;
        CoreSetSelection(static_cast<int>(p), static_cast<int>(find.size()));
        CoreSetSelText(replacement);
        from = p + replacement.size();
    }
}

void UndoTextCore::StartSpeaking()
{
    // A password field is never read aloud.
    if (CorePassword())
        return;
    // The selection is spoken when there is one, otherwise the whole text; interrupt cuts off
    // speech already running.
    const QString text = CoreSelLength() > 0 ? CoreSelText() : CoreText();
    TextSpeech::Speak(text, true);
}

void UndoTextCore::StopSpeaking()
{
    // A single space with interrupt stops current speech; the default service drops blank text and
    // sends only the cancel.
    TextSpeech::Speak(QStringLiteral(" "), true);
}

bool UndoTextCore::StripLineEnd(QString &text)
{
    // CR LF is checked first so both characters go: "ab\r\n" becomes "ab", while "ab\n\n" loses
    // only its last LF.
    if (text.endsWith(QLatin1String("\r\n"))) {
        text.chop(2);
        return true;
    }
    if (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
        return true;
    }
    return false;
}

void UndoTextCore::BindMenuHandlers(QObject *owner)
{
    // Each handler answers true whatever the action did, so an undo with nothing to undo still
    // consumes the command.
    MenuRouter::AddMenuHandler(owner, QStringLiteral("EditSelectAll"), [this] {
        CoreSelectAll();
        return true;
    });
    MenuRouter::AddMenuHandler(owner, QStringLiteral("EditUndo"), [this] {
        UndoAction();
        return true;
    });
    MenuRouter::AddMenuHandler(owner, QStringLiteral("EditRedo"), [this] {
        RedoAction();
        return true;
    });
    MenuRouter::AddMenuHandler(owner, QStringLiteral("SpeechStartSpeaking"), [this] {
        StartSpeaking();
        return true;
    });
    MenuRouter::AddMenuHandler(owner, QStringLiteral("SpeechStopSpeaking"), [this] {
        StopSpeaking();
        return true;
    });
    MenuRouter::SetEnableMenuItems(owner, [this] { EnableEditItems(); });
}

void UndoTextCore::EnableEditItems()
{
    const bool writable = !CoreReadOnly();
    // Items missing from the menu bar are skipped. Undo uses CanUndo here, which also counts an
    // edit the timer has not yet recorded.
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("EditUndo")))
        item->SetEnabled(writable && CanUndo());
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("EditRedo")))
        item->SetEnabled(writable && CanRedo());
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("SpeechStartSpeaking")))
        item->SetEnabled(!CorePassword() && !CoreText().isEmpty());
    RaiseEnableMenuItems();
}

std::unique_ptr<MenuItem> UndoTextCore::BuildPopup()
{
    using GlobalMethods::AddSeparatorZRT;
    using GlobalMethods::AppendZRT;
    auto root = std::make_unique<MenuItem>();
    const bool writable = !CoreReadOnly();
    const bool sel = CoreSelLength() != 0;
    const bool password = CorePassword();
    const QClipboard *clip = QGuiApplication::clipboard();
    // Paste is offered only when the clipboard holds text.
    const bool clipText = clip && clip->mimeData() && clip->mimeData()->hasText();
    const QString text = CoreText();
    const QVariant tag = QString();
    if (mWithUndoItem) {
        AppendZRT(root.get(), QStringLiteral("Undo"), tag, writable && history.CanUndo(), QIcon(), false, QString(),
                  true);
        AddSeparatorZRT(root.get());
    }
    AppendZRT(root.get(), QStringLiteral("Cut"), tag, writable && sel && !password, QIcon(), false, QString(), true);
    AppendZRT(root.get(), QStringLiteral("Copy"), tag, sel && !password, QIcon(), false, QString(), true);
    AppendZRT(root.get(), QStringLiteral("Paste"), tag, writable && clipText, QIcon(), false, QString(), true);
    AppendZRT(root.get(), QStringLiteral("Delete"), tag, writable && sel, QIcon(), false, QString(), true);
    AddSeparatorZRT(root.get());
    // Select All is disabled when the text is empty or already wholly selected.
    AppendZRT(root.get(), QStringLiteral("Select All"), tag, CoreSelLength() != text.size() && !text.isEmpty(),
              QIcon(), false, QString(), true);
    AddSeparatorZRT(root.get());
    auto *speech = new MenuItem(root.get());
    speech->SetText(QStringLiteral("Speech"));
    AppendZRT(speech, QStringLiteral("Start Speaking"), tag, !text.isEmpty() && !password, QIcon(), false,
              QString(), true);
    // Stop Speaking is always enabled, since speech may still be running from an earlier command.
    AppendZRT(speech, QStringLiteral("Stop Speaking"), tag, true, QIcon(), false, QString(), true);
    root->Append(speech);
    return root;
}

void UndoTextCore::CarryOutPopupItem(const QString &text)
{
    // Items are matched by their text, ignoring case, so these names must match the labels
    // BuildPopup gives; an unknown text does nothing.
    auto is = [&text](const char *name) { return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    QClipboard *clip = QGuiApplication::clipboard();
    const bool writable = !CoreReadOnly();
    if (is("Undo")) {
        UndoAction();
    } else if (is("Cut")) {
        // The enabling rules are checked again here, because this public method can be called with
        // any item text.
        if (writable && !CorePassword()) {
            clip->setText(CoreSelText());
            CoreSetSelText(QString());
        }
    } else if (is("Copy")) {
        if (!CorePassword())
            clip->setText(CoreSelText());
    } else if (is("Paste")) {
        if (writable)
            CoreSetSelText(clip->text());
    } else if (is("Delete")) {
        if (writable)
            CoreSetSelText(QString());
    } else if (is("Select All")) {
        CoreSelectAll();
    } else if (is("Start Speaking")) {
        StartSpeaking();
    } else if (is("Stop Speaking")) {
        StopSpeaking();
    }
}

void UndoTextCore::ShowPopup()
{
    std::unique_ptr<MenuItem> root = BuildPopup();
    // exec waits in a local event loop until the user chooses or dismisses the menu; root outlives
    // the call.
    QAction *chosen = root->Submenu()->exec(QCursor::pos());
    if (!chosen || chosen->isSeparator())
        return;
    // A MenuItem's own text is preferred; any other action falls back to its QAction text.
    auto *item = qobject_cast<MenuItem *>(chosen);
    CarryOutPopupItem(item ? item->Text() : chosen->text());
}
