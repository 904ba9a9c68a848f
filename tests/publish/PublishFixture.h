#pragma once

// The publishing window under test: settings and keyring of its own, the
// message boxes and the certificate question answered by the test, and
// helpers to fill the fields as a user would.

#include "FakeKeyring.h"
#include "../core/RecordedMessages.h"

#include "controls/TextFieldUndo.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "publish/FTPAccountStore.h"
#include "publish/PublishPrompts.h"
#include "publish/WNDFTPUpload.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QUuid>

#include <vector>

class PublishFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::TestSetup();
        FTPAccountStore::ResetSessionForTesting();
        keyring = std::make_shared<FakeKeyring>();
        keyring->mode = FakeKeyring::Mode::AtOnce;
        WNDFTPUpload::Keyring = keyring;
        PublishPrompts::SetTellHandler([this](QWidget *, const PublishPrompts::Notice &notice) {
            notices.push_back(notice);
        });
        PublishPrompts::SetTrustHandler([this](QWidget *, const PublishPrompts::CertificateQuestion &question) {
            questions.push_back(question);
            return trustAnswer;
        });
    }

    void TearDown() override
    {
        if (WNDFTPUpload *window = WNDFTPUpload::Existing()) {
            window->close();
            QCoreApplication::processEvents();
        }
        PublishPrompts::SetTellHandler(nullptr);
        PublishPrompts::SetTrustHandler(nullptr);
        WNDFTPUpload::Keyring = nullptr;
        WNDFTPUpload::ServerPort = 21;
        FTPAccountStore::ResetSessionForTesting();
        Preferences::ResetForTesting();
    }

    // An account as this version stores it, with an id of its own.
    static std::shared_ptr<FTPAccountItem> account(const QString &name, const QString &server,
                                                   const QString &login = QString(),
                                                   const QString &directory = QString(), bool secure = false)
    {
        auto a = std::make_shared<FTPAccountItem>();
        a->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        a->Name = name;
        a->server = server;
        a->login = login;
        a->directory = directory;
        a->secure = secure;
        return a;
    }

    // Stores accounts in the settings as an earlier session would have
    // (the passwords in the keyring).
    void storeAccounts(const FTPAccounts::List &accounts)
    {
        for (const auto &a : accounts) {
            if (!a->password.isEmpty())
                keyring->secrets.insert(FTPAccountStore::KeyringKey(*a), a->password);
        }
        auto stored = FTPAccounts(accounts).Copy();
        for (const auto &a : stored->AccountItems)
            a->password.clear();
        Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, stored);
    }

    // What the settings hold under "FTP_Accounts".
    static FTPAccounts::List storedAccounts()
    {
        const auto stored = std::dynamic_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
        return stored ? stored->AccountItems : FTPAccounts::List{};
    }

    // Replaces a field's text by typing, then leaves the field.
    static void type(TextFieldUndo *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
        field->clearFocus();
    }

    // Opens the window as the end-of-run window does, shown and active, so
    // that the fields get and lose the focus as they do for a user.
    static WNDFTPUpload *openWindow(bool onlyModified = true, const std::optional<FolderItem> &site = std::nullopt,
                                    const std::vector<FolderItem> &files = {})
    {
        WNDFTPUpload *window = WNDFTPUpload::Instance();
        window->ShowMe(site, nullptr, onlyModified, files);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }

    std::shared_ptr<FakeKeyring> keyring;
    testmessages::RecordedMessages messages;
    std::vector<PublishPrompts::Notice> notices;
    std::vector<PublishPrompts::CertificateQuestion> questions;
    bool trustAnswer = false;
};
