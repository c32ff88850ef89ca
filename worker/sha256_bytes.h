#pragma once
// SHA-256 digests as the Qt side holds them: 32 bytes in a QByteArray, empty when the crypto
// library failed (which then matches no stated digest).

#include <QByteArray>

#include "signing/sha256.h"

inline QByteArray digestBytes(const signing::Sha256 &digest)
{
    signing::Sha256Digest bytes{};
    if (!digest.digest(&bytes))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

inline QByteArray sha256Of(const QByteArray &bytes)
{
    signing::Sha256 digest;
    digest.add(bytes.constData(), static_cast<size_t>(bytes.size()));
    return digestBytes(digest);
}
