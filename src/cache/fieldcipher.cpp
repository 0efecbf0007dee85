#include "cache/fieldcipher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QMutex>
#include <QtCrypto>

namespace {
const char kVector[] = "plmoknijbuhvygct";
const int kBlock = 8;
// Bound of each memo: enough for the users and messages of a few pages.
const int kMemoLimit = 4096;

QString fromUtf8UpToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

// QCA tears itself down (and unloads its provider plugins) from a post routine that
// ~QCoreApplication runs before it deletes the application's children, so a client owned
// by the application would free its ciphers into an unloaded plugin. The post routine
// drops one reference only: holding one extra reference for it keeps QCA alive until
// the last FieldCipher, whose Initializer then releases it for good.
QBasicMutex extraReferenceMutex;
bool extraReferenceHeld = false;

void forgetExtraReference()
{
    // QCA's own post routine consumes the extra reference as ~QCoreApplication runs.
    QMutexLocker locker(&extraReferenceMutex);
    extraReferenceHeld = false;
}

void holdReferenceForPostRoutine()
{
    QMutexLocker locker(&extraReferenceMutex);
    if (extraReferenceHeld)
        return;
    QCA::init();
    extraReferenceHeld = true;
    qAddPostRoutine(forgetExtraReference);
}
} // namespace

FieldCipher::FieldCipher()
    : m_init(new QCA::Initializer)
{
    holdReferenceForPostRoutine();
}

FieldCipher::~FieldCipher()
{
    reset();
}

void FieldCipher::reset()
{
    m_blockEncoder.reset();
    m_cipher.reset();
    m_iv.reset();
    m_key.reset();
    m_enabled = false;
    m_unavailable = false;
    m_encrypted.clear();
    m_decrypted.clear();
}

void FieldCipher::setUp(const QString& keyText, bool enable)
{
    reset();
    m_unavailable = enable && !QCA::isSupported("blowfish-cfb");
    if (!enable || m_unavailable)
        return;
    m_key.reset(new QCA::SymmetricKey(QByteArray::fromBase64(keyText.toUtf8())));
    m_iv.reset(new QCA::InitializationVector(QByteArray(kVector)));
    m_cipher.reset(new QCA::Cipher(QStringLiteral("blowfish"), QCA::Cipher::CFB,
        QCA::Cipher::DefaultPadding, QCA::Encode, *m_key, *m_iv));
    m_enabled = m_cipher->validKeyLength(m_key->size());
    if (m_enabled && QCA::isSupported("blowfish-ecb"))
        m_blockEncoder.reset(new QCA::Cipher(QStringLiteral("blowfish"), QCA::Cipher::ECB,
            QCA::Cipher::NoPadding, QCA::Encode, *m_key));
}

bool FieldCipher::hasKey() const
{
    return !m_key.isNull();
}

QString FieldCipher::fingerprint() const
{
    // The version row holds an empty text, not NULL, when there is no key.
    if (!m_key)
        return QString(QLatin1String(""));
    return QString::fromLatin1(
        QCryptographicHash::hash(m_key->toByteArray(), QCryptographicHash::Md5).toHex());
}

QByteArray FieldCipher::encrypt(const QString& text)
{
    if (!m_enabled)
        return text.toUtf8();
    auto hit = m_encrypted.constFind(text);
    if (hit != m_encrypted.constEnd())
        return *hit;
    const QByteArray out
        = m_blockEncoder ? cfb(text.toUtf8(), true) : encryptWithQcaCfb(text.toUtf8());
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
    QByteArray plain;
    if (m_blockEncoder) {
        plain = cfb(data, false);
    } else {
        m_cipher->setup(QCA::Decode, *m_key, *m_iv);
        plain = m_cipher->process(QCA::SecureArray(data)).toByteArray();
        m_cipher->setup(QCA::Encode, *m_key, *m_iv);
    }
    const QString text = fromUtf8UpToZero(plain);
    if (m_decrypted.size() >= kMemoLimit)
        m_decrypted.clear();
    m_decrypted.insert(data, text);
    return text;
}

QByteArray FieldCipher::encryptWithQcaCfb(const QByteArray& plain)
{
    if (!m_cipher)
        return plain;
    m_cipher->setup(QCA::Encode, *m_key, *m_iv);
    return m_cipher->process(QCA::SecureArray(plain)).toByteArray();
}

QByteArray FieldCipher::encodeBlocks(const QByteArray& blocks)
{
    return m_blockEncoder->update(QCA::SecureArray(blocks)).toByteArray();
}

// CFB with full-block feedback: each keystream block is the encoding of the previous
// cipher block (the vector's first block to start with); the last block may be partial.
QByteArray FieldCipher::cfb(const QByteArray& in, bool encode)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    if (in.isEmpty())
        return out;
    const QByteArray start = QByteArray(kVector, kBlock);
    if (!encode) {
        // Every feedback block is known in advance, so one call encodes them all.
        QByteArray feedback = start;
        feedback.append(in.constData(), ((in.size() - 1) / kBlock) * kBlock);
        const QByteArray stream = encodeBlocks(feedback);
        for (int i = 0; i < in.size(); ++i)
            out[i] = char(in.at(i) ^ stream.at(i));
        return out;
    }
    QByteArray feedback = start;
    for (int pos = 0; pos < in.size(); pos += kBlock) {
        const QByteArray stream = encodeBlocks(feedback);
        const int n = qMin(kBlock, in.size() - pos);
        for (int j = 0; j < n; ++j)
            out[pos + j] = char(in.at(pos + j) ^ stream.at(j));
        if (n == kBlock)
            feedback = QByteArray(out.constData() + pos, kBlock);
    }
    return out;
}
