// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_FIELDCIPHER_H
#define CACHE_FIELDCIPHER_H

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

struct gcry_cipher_handle;

namespace Tw {

//! \brief The cache's field cipher: Blowfish in 64-bit CFB mode with a fixed vector.
//!
//! Every value is enciphered on its own with the same key and vector, so equal texts give
//! equal bytes and lookups on enciphered columns compare bytes. The cipher is libgcrypt's,
//! keyed once (the Blowfish key schedule is the costly part); each value only restarts the
//! vector. Recent results are remembered, since the same names recur constantly.
//!
//! Keys of 1 to 32 bytes are used as they are and fingerprinted by the MD5 of the key, as
//! files have always been. Longer keys were once left unused (the fields stayed in clear
//! under that same fingerprint); they now encipher too, and their fingerprint carries a
//! mark so that files of either kind are told apart: keys of 33 to 56 bytes are used as
//! they are, longer ones (beyond what Blowfish takes) through the first 56 bytes of their
//! SHA-512 digest, so that every byte of the secret counts.
class QUILLNEST_AUTOTEST_EXPORT FieldCipher {
public:
    //! The longest key used as it is: Blowfish's 448 bits.
    static const int MaxKeyLength = 56;
    //! The longest key whose fingerprint carries no mark.
    static const int MaxUnmarkedKeyLength = 32;

    FieldCipher();
    ~FieldCipher();
    FieldCipher(const FieldCipher&) = delete;
    FieldCipher& operator=(const FieldCipher&) = delete;

    //! Sets the cipher up from the Base64 \a keyText. The cipher stays off when \a enable is
    //! false, when the key is empty (it is then keyed, so the fingerprint is that of the
    //! empty key) and when the cipher library offers no Blowfish (isUnavailable()).
    void setUp(const QString& keyText, bool enable);
    //! Forgets the key; the cipher is off.
    void reset();

    //! True when values are enciphered.
    bool isEnabled() const { return m_enabled; }
    //! True when enciphering was asked for but the cipher library offers no Blowfish (it
    //! runs in FIPS mode, or lacks the algorithm): values are then stored and read as they
    //! are, and no key is set.
    bool isUnavailable() const { return m_unavailable; }
    //! True when a key was set up (even the empty one).
    bool hasKey() const { return m_hasKey; }
    //! What the version row of a file written with this key holds: the lower-case hex MD5
    //! of the key bytes, marked for keys longer than 32 bytes; an empty text without a key.
    QString fingerprint() const;
    //! The version row that builds before long keys enciphered wrote for this key while
    //! leaving the fields in clear (the bare MD5); empty for keys that always enciphered.
    //! Known even when the cipher is unavailable, since such a file needs no cipher.
    QString clearFingerprint() const;
    //! Stores and reads values as they are, for a file that holds them in clear
    //! (clearFingerprint()); setUp() or reset() end it.
    void keepInClear();

    //! Text to stored bytes (the UTF-8 bytes when the cipher is off).
    QByteArray encrypt(const QString& text);
    //! Stored bytes to text, up to the first zero byte.
    QString decrypt(const QByteArray& data);

    //! The cipher's raw output for \a plain (the bytes themselves when it is off).
    QByteArray encipher(const QByteArray& plain);
    //! The inverse of encipher().
    QByteArray decipher(const QByteArray& data);

    //! Why the cipher is off although asked for (no Blowfish, a refused key); never holds
    //! key material, so it may be logged.
    QString unavailableReason() const { return m_reason; }

private:
    bool openHandle();
    QByteArray run(const QByteArray& in, bool encode);
    void clearMemos();

    gcry_cipher_handle* m_handle = nullptr;
    QByteArray m_keyDigest; // MD5 of the key bytes
    int m_keyLength = 0;
    bool m_hasKey = false;
    bool m_enabled = false;
    bool m_unavailable = false;
    QString m_reason;
    QHash<QString, QByteArray> m_encrypted;
    QHash<QByteArray, QString> m_decrypted;
};

} // namespace Tw

#endif // CACHE_FIELDCIPHER_H
