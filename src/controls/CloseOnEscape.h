#pragma once

// Escape closes a window that has no question to answer: the preferences,
// About, report and review windows all close by the same key the same way,
// as their close box does (each window's own closing steps run). The menu
// bar's shortcuts are attached to the window as well, so File > Close
// (Ctrl+W) reaches it. A list or menu popped up over the window takes the key
// first.

class QWidget;

namespace CloseOnEscape {

void Attach(QWidget *window);

}  // namespace CloseOnEscape
