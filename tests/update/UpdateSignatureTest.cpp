/*
 * Checks that UpdateSignature accepts a file only when it carries the signing key's own signature
 * of exactly those bytes, whether the bytes are read from a path or given in memory. Two fresh key
 * pairs stand for the maker and a stranger. One archive is written to disk and signed by the
 * maker. Each refused case changes one thing: the file, the signature, or the key. Every refusal
 * must also fill in the error text.
 */
#include "update/UpdateSignature.h"

#include "UpdateFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using updatetest::KeyPair;

TEST(UpdateSignatureTest, OnlyTheMakersSignatureOfTheVeryFileVerifies)
{
    const KeyPair maker;
    const KeyPair stranger;
    QByteArray archive("PK\x03\x04 an update archive ");
    // The text is repeated 5000 times so that the signed file is larger than a single short
    // string.
    archive = archive.repeated(5000);
    const QString dir = testenv::makeDir(QStringLiteral("signed"));
    const QString path = testenv::writeFile(dir + QStringLiteral("/update.zip"), archive);
    const QString good = QString::fromLatin1(maker.sign(archive).toBase64());

    QString error;
    EXPECT_TRUE(UpdateSignature::VerifyFile(path, good, maker.publicKey, &error)) << qPrintable(error);
    // Whitespace and line breaks around the Base64 signature are accepted.
    EXPECT_TRUE(UpdateSignature::VerifyFile(path, QStringLiteral("\n ") + good + QStringLiteral("\n"), maker.publicKey));
    EXPECT_TRUE(UpdateSignature::VerifyDetached(archive, maker.sign(archive), maker.publicKey));

    QByteArray tampered = archive;
    // One byte changed in the middle of the file must be enough to refuse it.
    tampered[tampered.size() / 2] = 'X';
    const QString tamperedPath = testenv::writeFile(dir + QStringLiteral("/tampered.zip"), tampered);
    const QString empty = testenv::writeFile(dir + QStringLiteral("/empty.zip"), QByteArray());
    struct Case
    {
        const char *what;
        QString path;
        QString signature;
        QByteArray key;
    };
    // Each case must both return false and fill in the error text. This includes a signature or
    // key cut short, a signature that is not Base64, an empty file, and a missing path.
    const Case refused[] = {
        {"a changed file", tamperedPath, good, maker.publicKey},
        {"another key's signature", path, QString::fromLatin1(stranger.sign(archive).toBase64()), maker.publicKey},
        {"checked against another key", path, good, stranger.publicKey},
        {"the signature of something else", path, QString::fromLatin1(maker.sign("other").toBase64()), maker.publicKey},
        {"no signature", path, QString(), maker.publicKey},
        {"a signature that is no Base64", path, QStringLiteral("not*base64!"), maker.publicKey},
        {"a short signature", path, QString::fromLatin1(maker.sign(archive).left(40).toBase64()), maker.publicKey},
        {"a short key", path, good, maker.publicKey.left(16)},
        {"an empty file", empty, good, maker.publicKey},
        {"a missing file", dir + QStringLiteral("/missing.zip"), good, maker.publicKey},
    };
    for (const Case &c : refused) {
        error.clear();
        EXPECT_FALSE(UpdateSignature::VerifyFile(c.path, c.signature, c.key, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    EXPECT_FALSE(UpdateSignature::VerifyDetached(tampered, maker.sign(archive), maker.publicKey));
    // The built-in key has exactly kPublicKeyBytes bytes, the same length that a key cut to 16
    // bytes fails to meet.
    EXPECT_EQ(UpdateSignature::BuiltInPublicKey().size(), UpdateSignature::kPublicKeyBytes);
}
