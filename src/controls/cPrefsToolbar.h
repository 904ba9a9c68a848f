#pragma once

// A toolbar strip for a window's top edge: items of a picture above a one-line
// title, laid out from the left, exactly one of them selected. Releasing the
// mouse on the pressed item, when it is not the selected one, selects it and
// raises ItemSelected. On a window whose scale factor is above 1 the pictures
// count as double-resolution and are drawn at half their pixel size.

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class cPrefsToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit cPrefsToolbar(QWidget *parent = nullptr);

    virtual void AddItem(const QString &title, const QImage &picture = QImage());
    virtual void SelectItem(const QString &title);
    virtual void SelectItem(int index);
    int ItemAtXY(int x, int y) const;
    void RefreshItem(int index);

    int Count() const { return static_cast<int>(sItemTitle.size()); }
    int SelectedIndex() const { return iSelectedIndex; }
    int ItemLeft(int index) const { return index >= 0 && index < Count() ? iItemX[index] : -1; }
    int ItemWidth(int index) const { return index >= 0 && index < Count() ? iItemW[index] : -1; }
    int TitleWidth(int index) const { return index >= 0 && index < Count() ? iItemSW[index] : -1; }
    bool ItemDown() const { return bItemDown; }
    int MouseAtItem() const { return iMouseAtItem; }
    QList<QImage> pItemImage;

    // The title font: the small system font at 11.
    static QFont TitleFont();

    // Runs the opening now if it has not run (it runs by itself at the first show).
    void EnsureOpened();

Q_SIGNALS:
    void ItemSelected(int index, const QString &title, bool byUser);
    void Open();

protected:
    // The scale factor of the toolbar's window, asked afresh at each use.
    virtual double WindowScaleFactor() const;

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool IsRetina() const { return WindowScaleFactor() > 1.0; }
    QSize ShownSize(const QImage &picture) const;

    QList<QString> sItemTitle;
    QList<int> iItemX;
    QList<int> iItemW;
    QList<int> iItemSW;
    int iLastX = 0;
    int iSelectedIndex = 0;
    int iTextHeight = 0;
    int iTextBottom = 0;
    int iMouseAtItem = -1;  // no press under way
    bool bItemDown = false;
    QImage pItemDown;
    bool mOpened = false;
};
