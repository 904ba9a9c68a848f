/*
 * Shows the publishing window's two kinds of message box, or hands them to handlers installed in
 * their place, and formats texts for them. Each handler lives in a function-local static, created
 * on first use and shared by the box function and its setter. Every box built here runs through
 * preparePlainBox, which keeps server-sent text from being read as markup. A long explanation
 * moves into a scroll area, so the buttons stay in view.
 */
#include "publish/PublishPrompts.h"

#include "controls/WrappingLabel.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <memory>

namespace PublishPrompts {

namespace {

TellHandler &tellHandler()
{
    static TellHandler handler;
    return handler;
}

TrustHandler &trustHandler()
{
    static TrustHandler handler;
    return handler;
}

// A box whose texts are never read as markup.
void preparePlainBox(QMessageBox &box, const QString &headline, const QString &explanation)
{
    box.setWindowTitle(QStringLiteral("Trevalon"));
    box.setTextFormat(Qt::PlainText);
    box.setText(headline);
    box.setInformativeText(explanation);
    // The informative label is reached through its object name so that its text is plain too; when
    // no such child exists, the box is left as it is.
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);

    // An explanation too long for the screen (a list of files with what the
    // server said about each) scrolls inside the box, whose buttons stay in
    // view; its long names break where they must.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    const QWidget *owner = box.parentWidget();
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!grid || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const int textWidth = std::min(500, area.width() / 2);
    // For example, with an available area of 1920 by 1080 and a 16-pixel line height, textWidth is
    // min(500, 960) = 500 and room is 648 - 48 = 600 pixels.
    const int room = area.height() * 3 / 5 - box.fontMetrics().height() * 3;
    auto text = std::make_unique<WrappingLabel>(explanation);
    text->setFont(label->font());
    // An explanation that fits in room at that width keeps the ordinary label; the unique_ptr then
    // deletes the unused WrappingLabel.
    if (text->heightForWidth(textWidth) <= room)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    // The label's cell is read first, so that the scroller can take the same place in the grid.
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    label->hide();
    grid->removeWidget(label);
    auto *scroller = new QScrollArea(&box);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    text->resize(textWidth, text->heightForWidth(textWidth));
    // Ownership passes to the scroll area here; before this line, any early return frees the
    // label.
    scroller->setWidget(text.release());
    // The width adds the scroll bar's extent because the vertical bar is always shown. The height
    // is at least four lines, even when room is small or negative.
    scroller->setFixedSize(textWidth + scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller),
                           std::max(room, box.fontMetrics().height() * 4));
    grid->addWidget(scroller, row, column, rows, columns);
}

}  // namespace

void Tell(QWidget *parent, const QString &headline, const QString &explanation)
{
    // With a handler installed, no box is shown.
    if (const TellHandler &handler = tellHandler()) {
        handler(parent, Notice{headline, explanation});
        return;
    }
    QMessageBox box(parent);
    preparePlainBox(box, headline, explanation);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool AskTrust(QWidget *parent, const CertificateQuestion &question)
{
    if (const TrustHandler &handler = trustHandler())
        return handler(parent, question);
    QMessageBox box(parent);
    preparePlainBox(
        box, QStringLiteral("The certificate of \"%1\" could not be verified.").arg(question.host),
        question.reason + QStringLiteral("\n\nSHA-256 fingerprint of the server's certificate:\n")
            + FormatFingerprint(question.fingerprint)
            + QStringLiteral("\n\nTrust this certificate only if your hosting provider confirms this fingerprint. "
                             "It is then accepted for this account, and no other certificate is."));
    box.setIcon(QMessageBox::Warning);
    QPushButton *trust = box.addButton(QStringLiteral("Trust Certificate"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Enter nor Esc trusts the
    // certificate.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Closing the box in any other way returns false.
    return box.clickedButton() == trust;
}

QString FormatFingerprint(const QByteArray &fingerprint)
{
    // For example, the bytes 0xab 0x0c give "AB:0C".
    return QString::fromLatin1(fingerprint.toHex(':').toUpper());
}

QString ItemLines(const QStringList &items)
{
    // For example, 23 items give 20 lines and then "… and 3 more.".
    const qsizetype shown = qMin<qsizetype>(items.size(), MaxListedItems);
    QStringList lines = items.mid(0, shown);
    if (items.size() > shown)
        lines << QStringLiteral("… and %1 more.").arg(items.size() - shown);
    return lines.join(u'\n');
}

QString ServerWords(const QString &reply)
{
    // simplified() turns line breaks and runs of blanks into single spaces before the cut.
    return Shortened(reply.simplified(), MaxServerWords);
}

QString Shortened(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    // After a whole word where one ends in the second half; never inside a
    // character of two code units.
    const qsizetype blank = text.lastIndexOf(u' ', cut);
    if (blank > maxChars / 2)
        cut = blank;
    else if (text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

TellHandler SetTellHandler(TellHandler handler)
{
    // The previous handler is returned so that a test can put it back.
    TellHandler previous = std::move(tellHandler());
    tellHandler() = std::move(handler);
    return previous;
}

TrustHandler SetTrustHandler(TrustHandler handler)
{
    TrustHandler previous = std::move(trustHandler());
    trustHandler() = std::move(handler);
    return previous;
}

}  // namespace PublishPrompts
