#pragma once

// Checks that a downloaded update was signed by its maker: an Ed25519
// signature, detached from the file, made with the secret half of the key
// pair whose public half is built into the program. Nothing downloaded is
// unpacked before it has passed this check.

#include <QByteArray>
#include <QString>

namespace UpdateSignature {

constexpr int kPublicKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// The public key that the program trusts (32 bytes), fixed at build time.
QByteArray BuiltInPublicKey();

// True when signature (64 bytes) is publicKey's (32 bytes) signature of
// message. Any other size is no valid signature.
bool VerifyDetached(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

// Checks the file at path against a signature given as Base64 text, as the
// update feed carries it. On failure error (when given) says why.
bool VerifyFile(const QString &path, const QString &signatureBase64, const QByteArray &publicKey,
                QString *error = nullptr);

}  // namespace UpdateSignature
