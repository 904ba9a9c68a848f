#pragma once

// The HTML errors window: for one page, the warnings and errors the page
// optimiser recorded (the HTML checker's diagnostics and the broken local
// links), one row per warning or error line: the message, and the position
// (line and column) as the line gives it. Other lines are left out.
//
// There is at most one. The site list opens it from a page's errors badge
// and, while it is open, reloads it with each row the user selects there
// (GLOBALS::ErrorsWindowVisible tells the list that it is open). It only
// shows: every text is shown as plain text. Its size and place are kept in
// the settings between uses.

#include "controls/WNDOSXFloatingWindow.h"

#include <QPointer>

class canvasbutton;
class cScroller;
class FWListbox;
class QLabel;

class WNDListErrors : public WNDOSXFloatingWindow
{
    Q_OBJECT
public:
    // The open window; when none is open (or the open one is fading out) it
    // is created or shown again, and is visible from then on.
    static WNDListErrors *Instance();
    // The open window, or nullptr.
    static WNDListErrors *Existing();

    // Replaces all rows by the warnings and errors of text (lines ending with
    // "\n") and binds the scroll bar to the list anew. It neither shows nor
    // brings forward nor focuses the window.
    void LoadErrors(const QString &text);

    canvasbutton *CNVCloseWindow = nullptr;
    QLabel *StaticText1 = nullptr;
    FWListbox *LSTErrors = nullptr;
    cScroller *cScrollHistory = nullptr;

protected:
    void Event_Open() override;
    void Event_Close() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit WNDListErrors(QWidget *parent = nullptr);
    void Layout();

    static inline QPointer<WNDListErrors> sWindow;
};
