#pragma once

// The addresses the software update fetches or hands to the web browser: a
// valid http or https address that names a host (with secureOnly, https
// only). Anything else (a file, another program's scheme, a bare path) is
// never requested or opened.

#include <QUrl>

inline bool IsWebAddress(const QUrl &url, bool secureOnly = false)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (!secureOnly && scheme == u"http");
}
