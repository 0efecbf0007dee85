#include "cache/fieldcipher.h"

#include <QtCore/QCryptographicHash>

#include <gcrypt.h>

namespace Tw {

namespace {
    // Blowfish's block is 8 bytes: the vector's first 8 bytes are the ones CFB uses.
    const char kVector[] = "plmoknijbuhvygct";
    const int kBlock = 8;
    // Bound of each memo: enough for the users and messages of a few pages.
    const int kMemoLimit = 4096;

    QString fromUtf8UpToZero(const QByteArray& bytes)
    {
        const int zero = bytes.indexOf('\0');
        return QString::fromUtf8(bytes.constData(), zero < 0 ? bytes.size() : zero);
    }

    // libgcrypt wants its version checked before first use. An application that uses it
    // itself may have configured and finished its initialisation already; otherwise the
    // library finishes it, leaving secure memory alone (the cipher never asks for it).
    bool libraryReady()
    {
        static const bool ready = [] {
            if (!gcry_check_version(GCRYPT_VERSION))
                return false;
            if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
                gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            return true;
        }();
        return ready;
    }

    // The key Blowfish gets: the key itself up to 56 bytes, else a digest that keeps every
    // byte of it.
    QByteArray blowfishKey(const QByteArray& key)
    {
        if (key.size() <= FieldCipher::MaxKeyLength)
            return key;
        return QCryptographicHash::hash(key, QCryptographicHash::Sha512)
            .left(FieldCipher::MaxKeyLength);
    }
} // namespace

FieldCipher::FieldCipher() = default;

FieldCipher::~FieldCipher()
{
    reset();
}

void FieldCipher::reset()
{
    if (m_handle)
        gcry_cipher_close(m_handle);
    m_handle = nullptr;
    m_keyDigest.clear();
    m_keyLength = 0;
    m_hasKey = false;
    m_enabled = false;
    m_unavailable = false;
    m_reason.clear();
    clearMemos();
}

void FieldCipher::clearMemos()
{
    m_encrypted.clear();
    m_decrypted.clear();
}

void FieldCipher::setUp(const QString& keyText, bool enable)
{
    reset();
    if (!enable)
        return;
    const QByteArray key = QByteArray::fromBase64(keyText.toUtf8());
    // Known even without the cipher: a file of a long key that holds its fields in clear
    // needs no cipher to be read.
    m_keyDigest = QCryptographicHash::hash(key, QCryptographicHash::Md5);
    m_keyLength = key.size();
    if (!openHandle()) {
        m_unavailable = true;
        return;
    }
    m_hasKey = true;
    if (key.isEmpty())
        return;
    const QByteArray used = blowfishKey(key);
    const gcry_error_t error = gcry_cipher_setkey(m_handle, used.constData(), size_t(used.size()));
    m_enabled = !error;
    if (error)
        m_reason = QStringLiteral("libgcrypt refuses a key of %1 bytes: %2")
                       .arg(used.size())
                       .arg(QString::fromUtf8(gcry_strerror(error)));
}

bool FieldCipher::openHandle()
{
    if (!libraryReady()) {
        m_reason = QStringLiteral("libgcrypt is older than %1").arg(QLatin1String(GCRYPT_VERSION));
        return false;
    }
    const gcry_error_t error
        = gcry_cipher_open(&m_handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB, 0);
    if (!error)
        return true;
    m_handle = nullptr;
    m_reason = QStringLiteral("libgcrypt offers no Blowfish: %1%2")
                   .arg(QString::fromUtf8(gcry_strerror(error)),
                       gcry_fips_mode_active() ? QStringLiteral(" (FIPS mode)") : QString());
    return false;
}

QString FieldCipher::fingerprint() const
{
    // The version row holds an empty text, not NULL, when there is no key.
    if (!m_hasKey)
        return QString(QLatin1String(""));
    const QString digest = QString::fromLatin1(m_keyDigest.toHex());
    // A long key the cipher library refused leaves the fields in clear, as they always
    // were under the bare digest.
    if (m_keyLength <= MaxUnmarkedKeyLength || !m_enabled)
        return digest;
    // Builds that left such keys unused compare the bare digest: to them a marked file
    // was written with another key, so they rebuild it instead of misreading it.
    return digest
        + (m_keyLength <= MaxKeyLength ? QLatin1String(":long") : QLatin1String(":long-sha512"));
}

QString FieldCipher::clearFingerprint() const
{
    if (m_keyDigest.isEmpty() || m_keyLength <= MaxUnmarkedKeyLength)
        return QString();
    return QString::fromLatin1(m_keyDigest.toHex());
}

void FieldCipher::keepInClear()
{
    m_enabled = false;
    clearMemos();
}

QByteArray FieldCipher::encrypt(const QString& text)
{
    if (!m_enabled)
        return text.toUtf8();
    auto hit = m_encrypted.constFind(text);
    if (hit != m_encrypted.constEnd())
        return *hit;
    const QByteArray out = run(text.toUtf8(), true);
    if (m_encrypted.size() >= kMemoLimit)
        m_encrypted.clear();
    m_encrypted.insert(text, out);
    return out;
}

QString FieldCipher::decrypt(const QByteArray& data)
{
    if (!m_enabled)
        return fromUtf8UpToZero(data);
    auto hit = m_decrypted.constFind(data);
    if (hit != m_decrypted.constEnd())
        return *hit;
    const QString text = fromUtf8UpToZero(run(data, false));
    if (m_decrypted.size() >= kMemoLimit)
        m_decrypted.clear();
    m_decrypted.insert(data, text);
    return text;
}

QByteArray FieldCipher::encipher(const QByteArray& plain)
{
    return m_enabled ? run(plain, true) : plain;
}

QByteArray FieldCipher::decipher(const QByteArray& data)
{
    return m_enabled ? run(data, false) : data;
}

// CFB with full-block feedback from the vector's first block; the last block may be
// partial, so the output is exactly as long as the input.
QByteArray FieldCipher::run(const QByteArray& in, bool encode)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    if (in.isEmpty())
        return out;
    gcry_error_t error = gcry_cipher_setiv(m_handle, kVector, kBlock);
    if (!error) {
        error = encode ? gcry_cipher_encrypt(
                    m_handle, out.data(), size_t(out.size()), in.constData(), size_t(in.size()))
                       : gcry_cipher_decrypt(m_handle, out.data(), size_t(out.size()),
                           in.constData(), size_t(in.size()));
    }
    // Neither call fails on a keyed CFB handle with a block-sized vector.
    Q_ASSERT(!error);
    return error ? QByteArray() : out;
}

} // namespace Tw
