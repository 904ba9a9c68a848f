/*
 * Wraps a row record in a cell tag and unwraps it, answering nullptr unless the tag holds exactly
 * that shared-pointer type.
 */
#include "mainwindow/ListData.h"

std::shared_ptr<ListData> ListData::FromTag(const QVariant &tag)
{
    if (tag.metaType() != QMetaType::fromType<std::shared_ptr<ListData>>())
        return nullptr;
    return tag.value<std::shared_ptr<ListData>>();
}

QVariant ListData::AsTag(const std::shared_ptr<ListData> &data)
{
    return QVariant::fromValue(data);
}
