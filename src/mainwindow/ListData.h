#pragma once

// The record a site-list row carries as the tag of its first cell: the row's
// source item, its depth and, once a run has processed it, the output file,
// the bytes saved and the file's error text, each under a fixed key.
// Rows hold it by shared reference, so a tag read from a row and changed is
// the row's own record.

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>

class ListData
{
public:
    ListData() = default;

    // Stores value under key, replacing an earlier one.
    void AddTag(const QString &key, const QVariant &value) { Tags.insert(key, value); }
    // The value under key; an empty text when there is none.
    QVariant GetTag(const QString &key) const { return Tags.value(key, QVariant(QString())); }
    bool HasTag(const QString &key) const { return Tags.contains(key); }

    // The record a cell tag holds, or nullptr when the tag is something else.
    static std::shared_ptr<ListData> FromTag(const QVariant &tag);
    static QVariant AsTag(const std::shared_ptr<ListData> &data);

private:
    QHash<QString, QVariant> Tags;
};

Q_DECLARE_METATYPE(std::shared_ptr<ListData>)
