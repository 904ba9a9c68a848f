#pragma once

// A keyring in memory for tests: it answers at once, later from the event
// loop, never (the answers wait in `held`), or always with Unavailable.

#include "publish/PasswordKeyring.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class FakeKeyring : public PasswordKeyring
{
public:
    enum class Mode { AtOnce, Later, Never, Unavailable };
    Mode mode = Mode::Later;
    QHash<QString, QString> secrets;
    QStringList calls;  // "read k", "write k", "remove k" in call order
    std::vector<std::function<void()>> held;

    void Read(const QString &key, ReadDone done) override
    {
        calls << QStringLiteral("read ") + key;
        answer([this, key, done] {
            if (mode == Mode::Unavailable)
                done(Status::Unavailable, QString());
            else if (secrets.contains(key))
                done(Status::Ok, secrets.value(key));
            else
                done(Status::NotFound, QString());
        });
    }
    void Write(const QString &key, const QString &password, Done done) override
    {
        calls << QStringLiteral("write ") + key;
        answer([this, key, password, done] {
            if (mode == Mode::Unavailable)
                return done(Status::Unavailable);
            secrets.insert(key, password);
            done(Status::Ok);
        });
    }
    void Remove(const QString &key, Done done) override
    {
        calls << QStringLiteral("remove ") + key;
        answer([this, key, done] {
            if (mode == Mode::Unavailable)
                return done(Status::Unavailable);
            done(secrets.remove(key) ? Status::Ok : Status::NotFound);
        });
    }

private:
    void answer(std::function<void()> reply)
    {
        switch (mode) {
        case Mode::AtOnce:
            reply();
            break;
        case Mode::Never:
            held.push_back(std::move(reply));
            break;
        case Mode::Later:
        case Mode::Unavailable:
            // An answer still posted when the keyring goes (its test ended)
            // is dropped, as it would reach a keyring that is no more.
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [alive = std::weak_ptr<int>(m_alive), reply = std::move(reply)] {
                                   if (alive.lock())
                                       reply();
                               });
            break;
        }
    }

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
