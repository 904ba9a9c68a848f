/*
 * Looks texts up in the Qt translators installed on the application, splitting a "module.name" key
 * into the translation context and disambiguation and using the English text as the source. A
 * macro defines each named text as a small function that calls LocalizedText with its own key, and
 * ReplacePlaceholders fills the "^0" to "^2" markers afterwards.
 */
#include "core/mLocalization.h"

#include <QCoreApplication>

namespace mLocalization {

QString LocalizedText(const QString &key, const QString &english, const QString &language)
{
    // Translations are Qt translation files installed for the current
    // language, with the module as context, the English text as source and
    // the constant's name as disambiguation. A specific language other than
    // the current one has no translator loaded, so it falls back to English.
    Q_UNUSED(language);
    const qsizetype dot = key.indexOf(u'.');
    // Without a dot, indexOf gives -1, so left(-1) returns the whole key as context and mid(0)
    // repeats it as the name.
    const QByteArray context = key.left(dot).toUtf8();
    const QByteArray name = key.mid(dot + 1).toUtf8();
    const QByteArray source = english.toUtf8();
    // Without an application object there are no translators to ask, so the English text comes
    // back unchanged.
    if (!QCoreApplication::instance())
        return english;
    const QString translated =
        QCoreApplication::translate(context.constData(), source.constData(), name.constData());
    // translate answers the source text when nothing matches; the empty check also maps an empty
    // translation back to English.
    return translated.isEmpty() ? english : translated;
}

QString ReplacePlaceholders(const QString &text, const QStringList &values)
{
    static const QString markers[] = {QStringLiteral("^0"), QStringLiteral("^1"), QStringLiteral("^2")};
    QString out = text;
    for (int i = 0; i < 3 && i < values.size(); ++i) {
        // Only the first occurrence of each marker is replaced, in order; since "^0" is filled
        // before "^1" is searched, a values[0] containing "^1" is itself replaced by values[1].
        const qsizetype at = out.indexOf(markers[i]);
        if (at >= 0)
            out.replace(at, 2, values[i]);
    }
    return out;
}

// Each use defines name(language) with the key made of the stringised module and name joined by a
// dot, e.g. "FileCommands.kFileError_FileInUse".
#define TREVALON_TEXT(module, name, english)                                   \
    QString name(const QString &language)                                     \
    {                                                                         \
        return mLocalization::LocalizedText(QStringLiteral(#module "." #name), \
                                            QStringLiteral(english), language); \
    }

TREVALON_TEXT(mLocalization, kDragWebSiteHere, "Drag Website Folder Here")
TREVALON_TEXT(mLocalization, kSelectWebSite, "Select Website")
TREVALON_TEXT(mLocalization, kOPenFromFTP, "Download From FTP")
TREVALON_TEXT(mLocalization, kBytesSaved, "Bytes Saved")
TREVALON_TEXT(mLocalization, kFTPLoggedIn, "Logged In")
TREVALON_TEXT(mLocalization, kFTPTimedOut,
              "Publishing stopped there: press the Upload button to go on from where it stopped. If the server does "
              "not answer again, try later or ask its host.")
TREVALON_TEXT(mLocalization, kNoSlashesMsg,
              "Do not use slashes (/) when specifying folder or file names.\r\rJust enter the name of the folder or file.")
TREVALON_TEXT(mLocalization, kOnlyOptimizeModifiedFiles, "Only optimize modified files")

}  // namespace mLocalization

namespace FileCommands {

// Used inside FileCommands, the macro makes these functions members of that namespace, with keys
// under the "FileCommands." prefix.
TREVALON_TEXT(FileCommands, kFileError_DestDoesNotExist, "The destination item could not be found")
TREVALON_TEXT(FileCommands, kFileError_FileNotFound, "The file or folder could not be found")
TREVALON_TEXT(FileCommands, kFileError_AccessDenied,
              "You do not have permission to perform this action on the current file")
TREVALON_TEXT(FileCommands, kFileError_NotEnoughMemory,
              "The action could not be performed because there is not enough memory")
TREVALON_TEXT(FileCommands, kFileError_FileInUse, "The file is currently in use by another process")
TREVALON_TEXT(FileCommands, kFileError_InvalidName,
              "The name provided is invalid. The name may be in use by another file in the same directory or "
              "contain invalid characters. Please specify a different name.")

}  // namespace FileCommands

#undef TREVALON_TEXT
