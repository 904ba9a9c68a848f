#pragma once

// A label of plain text that may hold long words: file names, paths and
// what servers send. Lines break between words, and a word wider than the
// label breaks where it must, so no part of the text ever runs past the
// label's right edge. heightForWidth gives the height of that very layout,
// for windows that size the label to its text.

#include <QLabel>

class QTextLayout;

class WrappingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    // A line may be as narrow as one character.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in lines of lineWidth and returns their height.
    qreal LayOut(QTextLayout &layout, qreal lineWidth) const;
};
