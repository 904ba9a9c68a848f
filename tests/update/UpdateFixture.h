#pragma once

// What the tests of the update's road share: a signing key pair of their own,
// the update feed's text, a stand-in installation of the program with its
// next version as an archive, and a recorder of everything the update shows,
// asks and hands to the desktop.

#include "ZipFixture.h"
#include "support/ModalBoxWatcher.h"
#include "support/TestEnv.h"

#include "core/App.h"
#include "platform/MessagePrompt.h"
#include "update/UpdateInstaller.h"
#include "update/UpdatePrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QUrl>

#include <gtest/gtest.h>
#include <sodium.h>

namespace updatetest {

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;

    KeyPair() : publicKey(crypto_sign_PUBLICKEYBYTES, '\0'), secretKey(crypto_sign_SECRETKEYBYTES, '\0')
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
};

// An update feed naming version, with the rest of its keys as given.
inline QByteArray feed(const QByteArray &version, const QByteArray &rest = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>productName</key><string>Trevalon</string>\n"
           "<key>productVersion</key><string>" + version + "</string>\n" + rest +
           "</dict></plist>\n";
}

// The optional keys of a feed.
inline QByteArray feedDetails(const QByteArray &notes, const QByteArray &page, const QList<QByteArray> &downloads,
                              const QByteArray &signature)
{
    QByteArray rest = "<key>productReleaseNotes</key><string>" + notes + "</string>\n"
                      "<key>productPageURL</key><string>" + page + "</string>\n"
                      "<key>productDownloadURL</key><array>\n";
    for (const QByteArray &url : downloads)
        rest += "<string>" + url + "</string>\n";
    rest += "</array>\n";
    if (!signature.isEmpty())
        rest += "<key>productDownloadSignature</key><string>" + signature + "</string>\n";
    return rest;
}

// The program installed as one folder, "Applications/Trevalon" below the
// test's home: the executable "trevalon" (a script that, once started, writes
// its version into the marker file) and its Resources. The program takes it
// for its own installation while the stand-in lives.
struct StandIn
{
    QString apps;
    QString folder;
    QString marker;

    explicit StandIn(const QByteArray &version = "1.0")
        : apps(testenv::makeDir(QStringLiteral("Applications"))), folder(apps + QStringLiteral("/Trevalon")),
          marker(testenv::home() + QStringLiteral("/started.txt"))
    {
        writeRelease(apps, version);
        App::instance().SetExecutableFolder(folder);
        UpdateInstaller::Hooks().programName = QStringLiteral("trevalon");
    }
    ~StandIn()
    {
        App::instance().SetExecutableFolder(QString());
        UpdateInstaller::Hooks() = {};
    }

    QString program() const { return folder + QStringLiteral("/trevalon"); }

    // The entries of an archive of the program at version.
    QList<ZipItem> release(const QByteArray &version) const
    {
        const QByteArray script = "#!/bin/sh\necho " + version + " > '" + QFile::encodeName(marker) + "'\n";
        return {ZipItem::folder(QStringLiteral("Trevalon/")),
                ZipItem::file(QStringLiteral("Trevalon/trevalon"), script, 0755),
                ZipItem::folder(QStringLiteral("Trevalon/Resources/")),
                ZipItem::file(QStringLiteral("Trevalon/Resources/version.txt"), version)};
    }
    // Writes the program's folder at version into dir, as unpacking the
    // archive would, the program executable.
    void writeRelease(const QString &dir, const QByteArray &version) const
    {
        for (const ZipItem &item : release(version)) {
            const QString path = dir + u'/' + item.name;
            if (item.kind == ZipItem::Folder)
                QDir().mkpath(path);
            else
                testenv::writeFile(path, item.data);
        }
        QFile::setPermissions(dir + QStringLiteral("/Trevalon/trevalon"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    QByteArray archive(const QByteArray &version) const
    {
        const QString path = testenv::makeDir(QStringLiteral("release-") + QString::fromLatin1(version))
                             + QStringLiteral("/release.zip");
        EXPECT_TRUE(buildZip(path, release(version)));
        return testenv::readFile(path);
    }

    // The version the installed folder holds.
    QByteArray installedVersion() const { return testenv::readFile(folder + QStringLiteral("/Resources/version.txt")); }
    // Staging folders left beside the installation.
    QStringList stagingFolders() const
    {
        return QDir(apps).entryList({QStringLiteral(".Trevalon-update-*")}, QDir::Dirs | QDir::Hidden);
    }
    // The versions of the copies in the test home's Trash.
    QList<QByteArray> trashedVersions() const
    {
        QList<QByteArray> versions;
        const QString files = testenv::home() + QStringLiteral("/.local/share/Trash/files");
        for (const QString &name : QDir(files).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            versions << testenv::readFile(files + u'/' + name + QStringLiteral("/Resources/version.txt"));
        return versions;
    }
};

// Records what the update shows, asks and hands to the desktop while it lives,
// and answers its questions with answer.
struct Recorder
{
    QList<platform::UserMessage> messages;
    QList<UpdatePrompts::Question> questions;
    QList<QUrl> pages;
    QList<FolderItem> revealed;
    UpdatePrompts::Answer answer = UpdatePrompts::Action;

    Recorder()
    {
        platform::setMessageHandler([this](const platform::UserMessage &m) { messages << m; });
        UpdatePrompts::SetHandler([this](QWidget *, const UpdatePrompts::Question &q) {
            questions << q;
            return answer;
        });
        UpdatePrompts::SetDesktop({[this](const QUrl &page) { pages << page; },
                                   [this](const FolderItem &item) { revealed << item; }});
    }
    ~Recorder()
    {
        platform::setMessageHandler({});
        UpdatePrompts::SetHandler({});
        UpdatePrompts::SetDesktop({});
    }
};

// Puts the real message box back in place of recorder's answers and answers
// each box as a user would (see ModalBoxWatcher): records what it asks in
// recorder.questions and presses the button for recorder.answer. Build it
// after the recorder.
class RealBoxAnswerer
{
public:
    explicit RealBoxAnswerer(Recorder &recorder, int standMs = 200)
        : myRecorder(recorder)
        , myWatcher([this](QMessageBox *box) { answer(box); }, standMs)
    {
        UpdatePrompts::SetHandler({});
    }

private:
    void answer(QMessageBox *box)
    {
        UpdatePrompts::Question q;
        q.message = box->text();
        q.explanation = box->informativeText();
        q.stopIcon = box->icon() == QMessageBox::Critical;
        QAbstractButton *press = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(b);
            if (role == QMessageBox::AcceptRole)
                q.actionCaption = b->text();
            else if (role == QMessageBox::RejectRole)
                q.cancelCaption = b->text();
            if (role == (myRecorder.answer == UpdatePrompts::Action ? QMessageBox::AcceptRole
                                                                    : QMessageBox::RejectRole))
                press = b;
        }
        myRecorder.questions << q;
        if (press)
            press->click();
        else
            box->done(0);
    }

    Recorder &myRecorder;
    testenv::ModalBoxWatcher myWatcher;
};

}  // namespace updatetest
