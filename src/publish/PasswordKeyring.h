#pragma once

// Where the FTP passwords are kept: a store of secrets by key. The program
// uses the desktop keyring (DesktopKeyring); tests put their own in its place.
//
// Every operation answers exactly once through its callback, on the thread
// that started it; an implementation may answer at once or later from the
// event loop, and callers handle both.

#include <QString>

#include <functional>

class PasswordKeyring
{
public:
    enum class Status {
        Ok,           // done; a read found the secret
        NotFound,     // a read or removal found no secret under the key
        Unavailable,  // no keyring answered, or it refused
    };
    using ReadDone = std::function<void(Status status, const QString &password)>;
    using Done = std::function<void(Status status)>;

    virtual ~PasswordKeyring() = default;

    virtual void Read(const QString &key, ReadDone done) = 0;
    virtual void Write(const QString &key, const QString &password, Done done) = 0;
    virtual void Remove(const QString &key, Done done) = 0;
};
