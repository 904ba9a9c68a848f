#pragma once

// Writes a file so that readers only ever see the old content or the complete
// new one: the bytes go into a hidden temporary file beside the target, which
// is renamed over the target on commit. A failure or a cancel leaves the
// target as it was and removes the temporary file.
//
// Unlike QSaveFile it does not force the data to disk on every commit. The
// optimisation run writes thousands of small files, and that per-file flush
// made up most of a run's time; a crash may then lose recent outputs, but
// never leaves a half-written one under the real name.

#include <QFile>
#include <QString>

namespace platform {

class AtomicFile
{
public:
    explicit AtomicFile(const QString &target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    // Like QIODevice::write: the number of bytes written, or -1.
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    void cancelWriting();

    QString errorString() const { return m_error; }

    // A fresh hidden name beside target for a file being written: "." and as
    // much of target's name as fits, a random part, then suffix, all within
    // the file system's limit on the length of a name (which target's own name
    // may use up).
    static QString TemporaryPathBeside(const QString &target, const QString &suffix);

private:
    QString m_target;
    QFile m_temp;
    QString m_error;
    bool m_failed = false;
};

}  // namespace platform
