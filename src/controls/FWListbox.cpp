/*
 * Paints the dark rows, draws its own background before the base class paints and its own text
 * only after the base class declines. It also darkens cell editors, deletes the single selected
 * row on Backspace and collects partial wheel turns into whole notches.
 */
#include "controls/FWListbox.h"

#include "controls/mGraphics.h"

#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>

FWListbox::FWListbox(QWidget *parent) : MegaListbox(parent) {}

bool FWListbox::Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell)
{
    const int W = cell.width();
    const int H = cell.height();
    QColor line;
    if (Selected(row)) {
        // The gradient starts one pixel left of the cell. The top line of a selected row is one
        // pixel wider than the cell, like the bottom line.
        mGraphics::gradient(g, -1, W, 0, H, SelectedTopColor(), SelectedBottomColor());
        line = SelectedLineColor();
        g.fillRect(QRect(0, 0, W + 1, 1), line);
    } else {
        g.fillRect(QRect(0, 0, W, H), RowColor());
        line = RowLineColor();
    }
    g.fillRect(QRect(0, H - 1, W + 1, 1), line);
    // The base class runs after this background, so whatever it paints, and its answer, come last.
    return MegaListbox::Event_CellBackgroundPaint(g, row, column, cell);
}

bool FWListbox::Event_CellTextPaint(QPainter &g, int row, int column, int x, int y, const QSize &area)
{
    // A true answer from the base class means the text is already drawn, so none is drawn here.
    if (MegaListbox::Event_CellTextPaint(g, row, column, x, y, area))
        return true;
    if (row >= ListCount())
        return false;
    const int offset = ColumnAlignmentOffset(column);
    // Text starts at the column's alignment offset and is cut to the rest of the column width with
    // an ellipsis; a width of zero or less draws nothing.
    const int width = ColumnWidthActual(column) - offset;
    const QFontMetrics fm = g.fontMetrics();
    const int baseline = (GetRowHeight() - fm.height()) / 2 + fm.ascent();
    // One line within the width, whatever the column's alignment.
    const QString text = width > 0 ? fm.elidedText(Cell(row, column), Qt::ElideRight, width) : QString();
    g.setPen(ShadowColor());
    g.drawText(QPoint(offset + 1, baseline + 1), text);
    g.setPen(TextColor());
    g.drawText(QPoint(offset + 1, baseline), text);
    return true;
}

bool FWListbox::Event_KeyDown(const QString &key)
{
    // Character 8 is Backspace. Only a single selection is removed, and false is always returned.
    if (SelCount() == 1 && key == QString(QChar(8)))
        RemoveSingleRow(ListIndex());
    return false;
}

bool FWListbox::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool editing = MegaListbox::edit(index, trigger, event);
    if (QLineEdit *editor = ActiveCell()) {
        editor->selectAll();
        QPalette p = editor->palette();
        p.setColor(QPalette::Base, EditorBackColor());
        p.setColor(QPalette::Text, EditorTextColor());
        editor->setPalette(p);
        editor->setAutoFillBackground(true);
    }
    return editing;
}

void FWListbox::wheelEvent(QWheelEvent *event)
{
    constexpr int kNotch = 120;
    const QPoint total = mWheelRest + event->angleDelta();
    // Integer division keeps only whole notches, and the rest keeps its sign. Example: a total y
    // of 250 forwards 240 and keeps 10, while three turns of 40 forward one notch of 120.
    const QPoint whole((total.x() / kNotch) * kNotch, (total.y() / kNotch) * kNotch);
    mWheelRest = total - whole;
    if (whole.isNull()) {
        event->accept();
        return;
    }
    QWheelEvent notches(event->position(), event->globalPosition(), QPoint(), whole, event->buttons(),
                        event->modifiers(), event->phase(), event->inverted(), event->source());
    MegaListbox::wheelEvent(&notches);
    // The original event takes the base class's answer.
    event->setAccepted(notches.isAccepted());
}
