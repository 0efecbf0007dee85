// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_FIELDCIPHER_H
#define CACHE_FIELDCIPHER_H

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace QCA {
class Initializer;
class SymmetricKey;
class InitializationVector;
class Cipher;
} // namespace QCA

//! \brief The cache's field cipher: Blowfish in 64-bit CFB mode with a fixed vector.
//!
//! Every value is enciphered on its own with the same key and vector, so equal texts give
//! equal bytes and lookups on enciphered columns compare bytes. Setting a QCA cipher up
//! costs tens of microseconds (the Blowfish key schedule), so the CFB chaining is driven
//! here over one Blowfish block encoder that is keyed once; the bytes are those of QCA's
//! "blowfish-cfb". Recent results are remembered, since the same names recur constantly.
class QUILLNEST_AUTOTEST_EXPORT FieldCipher {
public:
    FieldCipher();
    ~FieldCipher();

    //! Sets the cipher up from the Base64 \a keyText. The cipher stays off when QCA lacks
    //! "blowfish-cfb" or \a enable is false; it is off but keyed (so the fingerprint is that
    //! of the key) when Blowfish refuses the key's length.
    void setUp(const QString& keyText, bool enable);
    //! Forgets the key; the cipher is off.
    void reset();

    //! True when values are enciphered.
    bool isEnabled() const { return m_enabled; }
    //! True when enciphering was asked for but QCA offers no "blowfish-cfb" (its provider
    //! plugin is missing): values are then stored and read as they are.
    bool isUnavailable() const { return m_unavailable; }
    //! True when a key was set up (even one that Blowfish refused).
    bool hasKey() const;
    //! The lower-case hex MD5 of the key bytes, or an empty text without a key.
    QString fingerprint() const;

    //! Text to stored bytes (the UTF-8 bytes when the cipher is off).
    QByteArray encrypt(const QString& text);
    //! Stored bytes to text, up to the first zero byte.
    QString decrypt(const QByteArray& data);

    //! Enciphers \a plain with QCA's own CFB cipher (reference for tests).
    QByteArray encryptWithQcaCfb(const QByteArray& plain);

private:
    QByteArray cfb(const QByteArray& in, bool encode);
    QByteArray encodeBlocks(const QByteArray& blocks);

    QScopedPointer<QCA::Initializer> m_init;
    QScopedPointer<QCA::SymmetricKey> m_key;
    QScopedPointer<QCA::InitializationVector> m_iv;
    QScopedPointer<QCA::Cipher> m_cipher;
    QScopedPointer<QCA::Cipher> m_blockEncoder;
    bool m_enabled = false;
    bool m_unavailable = false;
    QHash<QString, QByteArray> m_encrypted;
    QHash<QByteArray, QString> m_decrypted;
};

#endif // CACHE_FIELDCIPHER_H
