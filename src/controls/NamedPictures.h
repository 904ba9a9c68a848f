#pragma once

// The program-wide cache of the interface's fixed pictures, by file name in the
// Resources folder. A picture is loaded on first use and the same object is
// handed out for the rest of the process, so a change one user makes (the
// application icon's mask) is seen by every other user. A missing or unreadable
// file gives nullptr, shows no message, and is tried again at the next call.
// The format is read from the file's contents, whatever its name's extension.
// Main thread only.

#include <QImage>
#include <QString>

#include <memory>

namespace NamedPictures {

using Picture = std::shared_ptr<QImage>;

Picture Get(const QString &fileName);

// Forgets every loaded picture (tests that swap the Resources folder).
void ClearForTesting();

}  // namespace NamedPictures
