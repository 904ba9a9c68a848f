#pragma once

// Lists for the MegaListbox tests: a tree whose folders list their children
// from a table, a clock the test sets, and a record of the raised events.

#include "controls/MegaListbox.h"

#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

class TestList : public MegaListbox
{
public:
    using MegaListbox::MegaListbox;

    // Folder name → children; a child ending in "/" is a folder.
    QMap<QString, QStringList> tree;
    qint64 ticks = 1000;
    QStringList events;
    QStringList messages;
    int expandCalls = 0;

    void fillTop(const QStringList &names)
    {
        for (const QString &n : names)
            addItem(n);
    }

    qint64 Ticks() const override { return ticks; }
    int DoubleClickTime() const override { return 30; }

protected:
    void Event_ExpandRow(int row) override
    {
        ++expandCalls;
        for (const QString &child : tree.value(Cell(row, 0)))
            addItem(child);
        MegaListbox::Event_ExpandRow(row);
    }
    void ReportMissingPopup(const QString &headline, const QString &explanation) override
    {
        messages << headline + QStringLiteral("|") + explanation;
    }

private:
    void addItem(const QString &name)
    {
        if (name.endsWith(u'/'))
            AddFolder(name);
        else
            AddRow(name);
    }
};

// Shows a list in its own window, sized for tests, and waits for it.
inline void showList(MegaListbox &list, int width = 300, int height = 200)
{
    list.resize(width, height);
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
}

// Viewport point in the middle of a cell.
inline QPoint cellCentre(const MegaListbox &list, int row, int column)
{
    return list.CellRect(row, column).center();
}
