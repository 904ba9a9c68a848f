#pragma once

// The HTML error check: HTML Tidy diagnoses a page's text. Its report (the
// lines "line L column C - Warning: ..." / "- Error: ...", information lines
// and the summary, as the library writes them) is what a page's error text
// receives after the broken-link lines.

#include <QString>

namespace HTMLErrorCheck {

// Tidy's whole report on the page when Tidy finds at least one error; the
// empty text when it finds warnings only, or nothing. Every line of the
// report ends with "\n".
QString TidyReport(const QString &pageText);

}  // namespace HTMLErrorCheck
