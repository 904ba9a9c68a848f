#pragma once

// The page's last passes over its new text, once the walk has written it and
// knows which stretches stay as they stand (raw sections, comments, server
// code, elements whose styles keep line ends) and where its tags are: the
// removal of empty elements, and the line pass.

#include "engine/html/PageText.h"

#include <QString>

#include <vector>

namespace LinePass {

using PageText::Range;
using PageText::TagSpan;

// The switches of the line pass, read once per page.
struct Switches
{
    bool RemoveExtraLineBreaks = true;
    bool RemoveAllLineBreaks = true;
    bool RemoveIndentations = true;
    bool ReplaceAmp = false;
    bool ReplaceQuote = false;
};

// Removes elements without attributes that hold nothing but white space.
// White space that stood between the tags stays as one blank, or one line end
// where it held one, so that the words on either side stay apart as they
// were. Kept ranges are copied as they are; kept ranges and tags move with
// the text, and the removed elements' tags go.
QString RemoveEmptyElements(const QString &text, std::vector<Range> &kept, std::vector<TagSpan> &tags);

// The line pass: blank lines removed, lines trimmed, lines joined, under the
// switches. Lines are split at the line ends outside the kept ranges; a kept
// range is part of the line it stands in and is copied as it is. Two lines
// are joined without a blank only where white space cannot render (beside
// the tag of a known element, KnownElements, unless the page's styles make
// it loud). The text is rewritten in place.
void JoinLines(QString &text, const std::vector<Range> &kept, const std::vector<TagSpan> &tags,
               const Switches &sw);

}  // namespace LinePass
