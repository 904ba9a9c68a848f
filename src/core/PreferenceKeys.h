#pragma once

// The names of the settings, spelled exactly as the settings file holds them
// (keys compare without regard to letter case, but write them as here). The
// defaults beside them are what the readers pass when a key is absent.

#include <QString>

namespace PreferenceKeys {

// Start-up and software update.
inline const QString CheckVersion = QStringLiteral("Check_Version");            // boolean, true
inline const QString LastUpdateCheck = QStringLiteral("Last_Update_Check");     // double seconds, 0
inline const QString SkipVersionPrefix = QStringLiteral("SkipVersion-");        // + version text: boolean, false
// Base address of the maker's web server, shared by the update check and the
// crash reporter; empty (the default) means nothing is ever sent.
inline const QString MakerWebServer = QStringLiteral("Maker_Web_Server");       // string, ""

// Output and run.
inline const QString SaveLocation = QStringLiteral("Save_Location");            // file, nothing
inline const QString OnlyOptimizedFiles = QStringLiteral("Only_Optimized_Files"); // boolean, true
inline const QString FileFilters = QStringLiteral("FileFilters");               // array of FileFilter
inline const QString CheckHtmlErrors = QStringLiteral("check-html-errors");     // boolean, false
inline const QString CheckBrokenLinks = QStringLiteral("check-broken-links");   // boolean, false

// Images.
inline const QString OptimizeJPEG = QStringLiteral("Optimize_JPEG");            // boolean, true
inline const QString JPEGCompressionPercentage = QStringLiteral("JPEG_Compression_Percentage"); // integer, 70
inline const QString OptimizePNG = QStringLiteral("Optimize_PNG");              // boolean, true
inline const QString ConvertPNGToJPEG = QStringLiteral("ConvertPNGToJPEG");     // boolean, true
inline const QString JPEGCompression = QStringLiteral("JPEG_Compression");      // integer, 2

// Window geometry (integers; default: the window's current value).
inline const QString MainHeight = QStringLiteral("Main_Height");
inline const QString MainWidth = QStringLiteral("Main_Width");
inline const QString MainLeft = QStringLiteral("Main_Left");
inline const QString MainTop = QStringLiteral("Main_Top");
inline const QString PreviewHeight = QStringLiteral("Preview_Height");
inline const QString PreviewWidth = QStringLiteral("Preview_Width");
inline const QString PreviewLeft = QStringLiteral("Preview_Left");
inline const QString PreviewTop = QStringLiteral("Preview_Top");
inline const QString ListErrorsHeight = QStringLiteral("WNDListErrors_Height");
inline const QString ListErrorsWidth = QStringLiteral("WNDListErrors_Width");
inline const QString ListErrorsLeft = QStringLiteral("WNDListErrors_Left");
inline const QString ListErrorsTop = QStringLiteral("WNDListErrors_Top");

// The page switches (booleans) with their defaults.
inline const QString OptimizeTags = QStringLiteral("Optimize_Tags");                           // true
inline const QString TrimAttributeValues = QStringLiteral("Trim_Attribute_Values");            // true
inline const QString RemoveExtraLineBreaks = QStringLiteral("Remove_Extra_Line_Breaks");       // true
inline const QString RemoveAllLineBreaks = QStringLiteral("Remove_All_LineBreaks");            // true
inline const QString ReplaceAmp = QStringLiteral("Replace_Amp");                               // false
inline const QString ReplaceQuote = QStringLiteral("Replace_Quote");                           // false
inline const QString RemoveEmptyTags = QStringLiteral("Remove_Empty_Tags");                    // false
inline const QString RemoveIndentations = QStringLiteral("Remove_Indentations");               // true
inline const QString RemoveUnneededAttributeQuotes = QStringLiteral("Remove_Unneeded_Attribute_Quotes"); // true
inline const QString OptimizeJavascript = QStringLiteral("Optimize_Javascript");               // true
inline const QString OptimizeCSS = QStringLiteral("Optimize_CSS");                             // true
inline const QString OptimizeVBScript = QStringLiteral("Optimize_VBScript");                   // true
inline const QString OptimizePHP = QStringLiteral("Optimize_PHP");                             // true
inline const QString RemoveJSComments = QStringLiteral("Remove_JS_Comments");                  // true
inline const QString RemoveCSSComments = QStringLiteral("Remove_CSS_Comments");                // true
inline const QString RemoveVBScriptComments = QStringLiteral("Remove_VBScript_Comments");      // true
inline const QString RemovePHPComments = QStringLiteral("Remove_PHP_Comments");                // true

// File kinds: the extensions of each kind, as one text.
inline const QString FileTypeHTML = QStringLiteral("HTML");
inline const QString FileTypeXHTML = QStringLiteral("XHTML");
inline const QString FileTypeCSS = QStringLiteral("CSS");
inline const QString FileTypeJavascript = QStringLiteral("Javscript");
inline const QString FileTypeJPEG = QStringLiteral("JPEG");
inline const QString FileTypeGIF = QStringLiteral("GIF");
inline const QString FileTypePNG = QStringLiteral("PNG");

// Publishing and recent folders.
inline const QString FTPAccounts = QStringLiteral("FTP_Accounts");              // "Accounts" object
inline const QString MaxRecentFiles = QStringLiteral("MaxRecentFiles");         // integer, 0 = unset (10)
inline const QString RecentItems = QStringLiteral("RecentItems");               // array of files

}  // namespace PreferenceKeys
