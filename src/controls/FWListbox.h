#pragma once

// The list of the heads-up windows: a MegaListbox that paints every cell in
// a dark look (near-black rows with a grey line under each, a deep blue
// gradient for a selected row, white text with a black shadow one pixel
// lower) and removes the single selected row on Backspace.
//
// The window still sees both paint events: CellBackgroundPaint after the
// class has painted the background (the window may paint over it and answer
// true), CellTextPaint before any text is drawn (true: the window drew the
// text and the class draws none). KeyDown is the class's own.

#include "controls/MegaListbox.h"

class FWListbox : public MegaListbox
{
    Q_OBJECT
public:
    explicit FWListbox(QWidget *parent = nullptr);

    static QColor RowColor() { return QColor(0x2B2B2B); }
    static QColor RowLineColor() { return QColor(0x535353); }
    static QColor SelectedTopColor() { return QColor(0x1A527F); }
    static QColor SelectedBottomColor() { return QColor(0x194673); }
    static QColor SelectedLineColor() { return QColor(0x1C6DBA); }
    static QColor TextColor() { return QColor(0xFFFFFF); }
    static QColor ShadowColor() { return QColor(Qt::black); }
    static QColor EditorBackColor() { return QColor(0x2B2B2B); }
    static QColor EditorTextColor() { return QColor(0xEFEFEF); }

protected:
    bool Event_KeyDown(const QString &key) override;
    bool Event_CellTextPaint(QPainter &g, int row, int column, int x, int y, const QSize &area) override;
    bool Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell) override;
    // A cell editor takes the dark colours with its whole text selected.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    // Wheels and touchpads that report less than a notch at a time add up
    // until a whole notch has been turned.
    void wheelEvent(QWheelEvent *event) override;

private:
    QPoint mWheelRest;
};
