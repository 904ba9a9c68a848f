/*
 * Verifies Ed25519 detached signatures through libsodium. verify checks the sizes and runs the
 * check over a byte range, and VerifyDetached hands a QByteArray to it. VerifyFile decodes a
 * Base64 signature, maps or reads the file, passes its bytes to verify and reports any failure
 * through failWith.
 */
#include "update/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

namespace UpdateSignature {

namespace {

bool verify(const unsigned char *message, qint64 length, const QByteArray &signature, const QByteArray &publicKey)
{
    // The header's sizes must equal libsodium's, so a change on either side stops the build
    // instead of letting wrongly sized buffers reach the library.
    static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kSignatureBytes == crypto_sign_BYTES);
    // Sizes are checked here because crypto_sign_verify_detached reads exactly 64 signature bytes
    // and 32 key bytes from bare pointers, with no lengths of its own.
    if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes || length < 0)
        return false;
    // A negative result means the library could not start, and that counts as a failed check
    // rather than a pass.
    if (sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()), message,
                                       static_cast<unsigned long long>(length),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

// Sets *error only when a destination is given and always returns false, so callers can write
// return failWith(...).
bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

QByteArray BuiltInPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(TREVALON_UPDATE_PUBLIC_KEY));
}

bool VerifyDetached(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    return verify(reinterpret_cast<const unsigned char *>(message.constData()), message.size(), signature, publicKey);
}

bool VerifyFile(const QString &path, const QString &signatureBase64, const QByteArray &publicKey, QString *error)
{
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An empty or whitespace-only signature gets its own message, separate from one that is
    // present but unreadable.
    if (signatureBase64.trimmed().isEmpty())
        return failWith(error, QStringLiteral("The update carries no signature."));
    // Strict decoding fails on any non-Base64 character, and a clean decode that is not 64 bytes
    // long is treated the same way.
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return failWith(error, QStringLiteral("The update's signature is not readable."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, QStringLiteral("The downloaded update could not be read: %1").arg(file.errorString()));
    // The archive is mapped rather than read, so a large download is not copied.
    const qint64 size = file.size();
    // A size of 0 leaves data null and skips both the mapping and the read fallback.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    QByteArray readData;
    // When mapping fails, the whole file is read into readData, which must outlive the verify call
    // because data then points into it.
    if (size > 0 && !data) {
        readData = file.readAll();
        if (readData.size() != size)
            return failWith(error, QStringLiteral("The downloaded update could not be read: %1").arg(file.errorString()));
        data = reinterpret_cast<const uchar *>(readData.constData());
    }
    // An empty file still needs a non-null message pointer, and with length 0 the signature is
    // checked over zero bytes.
    static const unsigned char empty = 0;
    if (!verify(data ? data : &empty, size, decoded.decoded, publicKey))
        return failWith(error, QStringLiteral("The update's signature does not match; it was not made by its maker "
                                              "or the file was changed."));
    return true;
}

}  // namespace UpdateSignature
