#pragma once

// One exclusion rule of the optimisation run: it compares one text of a file
// (its name, its parent folder's name or its full path) with the user's text,
// for equality or containment, without regard to letter case. The rules are
// kept as a TransportableArray under the setting "FileFilters".

#include "core/FolderItem.h"
#include "core/TransportableItem.h"

#include <QString>

#include <cstdint>

class FileFilter : public TransportableItem
{
public:
    // Which text of the file is compared.
    enum FilterKind : int32_t { kFileName = 0, kParentDirectory = 1, kFilePath = 2 };
    // How it is compared.
    enum ConditionKind : int32_t { kIs = 0, kContains = 1 };

    FileFilter() = default;
    // Reads the "FileFilter" element; children in any order and letter case,
    // missing or empty ones keep their initial value.
    explicit FileFilter(const platform::XmlNode &node);

    int Type() const override { return 0; }
    // "FileFilter" holding "Condition", "ConditionText" and "Filter".
    platform::XmlNode AsXMLElement() const override;

    // "File Name is 'x'", "Parent Directory contains 'x'", ...
    QString GetDisplayString() const;

    // True when the rule matches the file. A parent-directory rule matches an
    // item without a parent folder (the root) at once.
    bool DoExcludeFile(const FolderItem &file) const;
    // True when the rule matches the URL. A parent-directory rule never matches
    // a URL without a parent folder name.
    bool DoExcludeURL(const QString &url) const;

    int32_t Filter = kFileName;
    int32_t Condition = kIs;
    QString ConditionText;

private:
    bool matches(const QString &subject) const;
};
