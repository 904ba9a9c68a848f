/*
 * Paints the label's text itself with a QTextLayout, so that the height heightForWidth reports is
 * the height of what is painted. Both heightForWidth and paintEvent take the margins off each side
 * and call LayOut at the inner width (at least one pixel), so they get the same line breaks.
 * sizeHint asks heightForWidth at the label's present width.
 */
#include "controls/WrappingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

qreal WrappingLabel::LayOut(QTextLayout &layout, qreal lineWidth) const
{
    // Line ends in the text (a reply of several lines) stay line ends.
    QString shown = text();
    // CRLF pairs are replaced first; replacing lone carriage returns first would turn "a\r\nb"
    // into two line ends.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    // QTextLayout breaks a line at QChar::LineSeparator, so each line end of the text forces a new
    // line.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        // Leading goes between lines only: two lines of height 14 with a leading of 1 give 29.
        if (height > 0)
            height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    QTextLayout layout(QString(), font(), const_cast<WrappingLabel *>(this));
    // A width at or below the margins still lays out, in one-pixel lines, rather than at zero or a
    // negative width; the result is rounded up so a fractional last line is not cut off.
    const qreal height = LayOut(layout, std::max(1, inner));
    return int(std::ceil(height)) + margins.top() + margins.bottom() + 2 * margin();
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().maxWidth(), fontMetrics().height())
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom())
        + QSize(2 * margin(), 2 * margin());
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as it is (or as a line of text when it has no width yet), and as
    // high as its text needs at that width.
    const int width = this->width() > 0 ? this->width() : QLabel::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    const QRect inner = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout(QString(), font(), this);
    LayOut(layout, std::max(1, inner.width()));
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    // Clipped to the area inside the margins, so text that needs more height than the label has
    // does not run into them.
    painter.setClipRect(inner);
    layout.draw(&painter, inner.topLeft());
}
