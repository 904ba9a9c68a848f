/*
 * Holds one exclusion rule and decides whether a local file or a URL is excluded by it. Filter
 * picks the subject tested: the name, the parent folder's name, or the full path or URL. Condition
 * picks exact or substring comparison against ConditionText, always ignoring case. Both DoExclude
 * methods build the subject and then pass it to matches.
 */
#include "core/FileFilter.h"

#include "core/FileCommands.h"
#include "core/StringFunctions.h"
#include "core/TransportManager.h"
#include "core/mURLs.h"

using platform::XmlNode;

namespace {

const QString kCondition = QStringLiteral("Condition");
const QString kConditionText = QStringLiteral("ConditionText");
const QString kFilter = QStringLiteral("Filter");

}  // namespace

FileFilter::FileFilter(const XmlNode &node)
{
    for (const XmlNode &child : node.children()) {
        const QString text = child.firstChild().value();
        if (text.isEmpty())
            continue;
        const QString name = child.name();
        // Element names are compared ignoring case, unknown names are ignored, and a repeated name
        // overwrites the earlier value.
        if (name.compare(kCondition, Qt::CaseInsensitive) == 0)
            Condition = StringFunctions::ValInt(text);
        else if (name.compare(kConditionText, Qt::CaseInsensitive) == 0)
            ConditionText = text;
        else if (name.compare(kFilter, Qt::CaseInsensitive) == 0)
            Filter = StringFunctions::ValInt(text);
    }
}

XmlNode FileFilter::AsXMLElement() const
{
    XmlNode element = TransportManager::NewXMLElement(QStringLiteral("FileFilter"));
    element.appendChild(TransportManager::NewTextElement(kCondition, QString::number(Condition)));
    element.appendChild(TransportManager::NewTextElement(kConditionText, ConditionText));
    element.appendChild(TransportManager::NewTextElement(kFilter, QString::number(Filter)));
    return element;
}

QString FileFilter::GetDisplayString() const
{
    QString out;
    switch (Filter) {
    case kFileName: out += QStringLiteral("File Name "); break;
    case kParentDirectory: out += QStringLiteral("Parent Directory "); break;
    case kFilePath: out += QStringLiteral("File Path "); break;
    default: break;
    }
    switch (Condition) {
    case kIs: out += QStringLiteral("is "); break;
    case kContains: out += QStringLiteral("contains "); break;
    default: break;
    }
    // An unknown Filter or Condition just leaves out its word; Filter kFileName, Condition
    // kContains and text "tmp" give "File Name contains 'tmp'".
    return out + u'\'' + ConditionText + u'\'';
}

bool FileFilter::matches(const QString &subject) const
{
    switch (Condition) {
    case kIs:
        return subject.compare(ConditionText, Qt::CaseInsensitive) == 0;
    case kContains:
        // An empty text is contained in every subject.
        return subject.contains(ConditionText, Qt::CaseInsensitive);
    default:
        return false;
    }
}

bool FileFilter::DoExcludeFile(const FolderItem &file) const
{
    QString subject;
    switch (Filter) {
    case kFileName:
        subject = file.name();
        break;
    case kParentDirectory: {
        const FolderItem parent = file.parent();
        // With no parent folder, such as for the root, whose parent is itself, the file is always
        // excluded.
        if (file.isNull() || parent == file)
            return true;  // no parent folder
        subject = parent.name();
        break;
    }
    case kFilePath:
        // A folder's path ends with "/", so an "is" rule must include that slash to match a
        // folder.
        subject = FileCommands::GetLongAbsolutePathWithSlash(file);
        break;
    // An unknown Filter leaves the subject empty, which matches only when ConditionText is empty.
    default:
        break;
    }
    return matches(subject);
}

bool FileFilter::DoExcludeURL(const QString &url) const
{
    QString subject;
    switch (Filter) {
    case kFileName:
        subject = mURLs::GetURLFileName(url);
        break;
    case kParentDirectory:
        subject = mURLs::GetURLParentDir(url);
        // A URL without a parent directory is kept, unlike a file without a parent folder.
        if (subject.isEmpty())
            return false;
        break;
    case kFilePath:
        subject = url;
        break;
    default:
        break;
    }
    return matches(subject);
}
