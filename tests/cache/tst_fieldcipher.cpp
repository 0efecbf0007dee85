/*
 * Tests the cipher applied to the cache's stored fields against recorded Blowfish-CFB vectors,
 * against how the key's length picks whether it is enabled and which mark its fingerprint carries,
 * and against files written by an earlier build. writeRecords puts a fixed set of users, follows,
 * direct messages and a search into a cache, and readRecords reads them back in the shape of the
 * recorded cache-read.json. storedFields reads the raw column bytes of a file, so a test can see
 * what was written and not only what the cache deciphers. Tests that read raw bytes first reset
 * the cache, so the file is closed before it is inspected.
 */
#include "cachetestsupport.h"

#include "cache/fieldcipher.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Tw;

using namespace CacheTest;

namespace {

const QString kCipherData = QStringLiteral(QN_FIXTURES_DIR "/cipher/");

// A consumer secret as the service issues them: 50 characters, 37 bytes once decoded.
const QString kSecret37 = QStringLiteral("rmA5dh9x1ndNeVgkxLezqfF8GcorJ6d96GPwCqY7Kkpu3ihMni");

// Builds a deterministic key of length bytes, each seed + i * 7 wrapped to a char, and returns it
// base64-encoded, the form setUp takes. For example, length 2 with 'L' gives the bytes "LS", which
// encode to "TFM=". The same length with another seed gives a different key of that length.
QString keyOfLength(int length, char seed = 'L')
{
    QByteArray key(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        key[i] = char(seed + i * 7);
    return QString::fromLatin1(key.toBase64());
}

// The digest is taken over the decoded key bytes, not the base64 text, which is what the
// fingerprints are compared against.
QString md5Hex(const QString& keyText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromBase64(keyText.toUtf8()), QCryptographicHash::Md5)
            .toHex());
}

struct Vector {
    QByteArray key, plain, cipher;
};

// "key-hex plain-hex cipher-hex" lines; "-" stands for no bytes, "#" starts a comment.
QVector<Vector> readVectors(const QString& name)
{
    QFile file(kCipherData + name);
    // qFatal ends the whole test run, not just one case, when a vector file is absent.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    QVector<Vector> vectors;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Fields are split on single spaces, so a doubled space gives an empty field and fails the
        // count of three.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            qFatal("bad vector line in %s", qPrintable(name));
        auto bytes = [](const QByteArray& hex) {
            // A "-" field becomes an empty array, so a vector can have an empty plaintext or
            // ciphertext.
            return hex == "-" ? QByteArray() : QByteArray::fromHex(hex);
        };
        vectors.append({ bytes(fields.at(0)), bytes(fields.at(1)), bytes(fields.at(2)) });
    }
    return vectors;
}

// The records the fixture files were written with: the looked-up users, the follow
// relation, three direct messages each way and a search.
QStringList writtenNames()
{
    QStringList names;
    for (const QVariant& user : fixtureList(QStringLiteral("users_lookup.json")))
        names << user.toMap().value(QStringLiteral("screen_name")).toString();
    // The extra name is not in the looked-up users, so it appears only in the follow rows.
    names << QStringLiteral("Zoë_東京");
    return names;
}

const QPair<TimelineType::TimelineType, const char*> kMessages[] = {
    { TimelineType::DmReceived, "received" },
    { TimelineType::DmSent, "sent" },
};

QString fixtureOf(TimelineType::TimelineType type)
{
    return type == TimelineType::DmReceived
        ? QStringLiteral("direct_messages/get_direct_messages.json")
        : QStringLiteral("direct_messages/get_sent_direct_messages.json");
}

bool writeRecords(TwCache* cache)
{
    const QDateTime time
        = QDateTime::fromString(QStringLiteral("2014-07-08T00:00:00Z"), Qt::ISODate);
    for (const QVariant& user : fixtureList(QStringLiteral("users_lookup.json"))) {
        if (cache->updateUser(user.toMap(), time) == TwCache::UpdateFailed)
            return false;
    }
    const QStringList names = writtenNames();
    for (int i = 0; i < names.size(); ++i) {
        // The follow flag alternates by index: the name at index 0 is added with true, the one at
        // index 1 with false, and so on.
        if (cache->addFriend(QStringLiteral("me"), names.at(i), i % 2 == 0)
            == TwCache::UpdateFailed)
            return false;
    }
    for (const auto& kind : kMessages) {
        // Only the first three messages of each fixture are stored, so the recorded reading lists
        // three of each kind.
        if (cache->updateTimeline(fixtureList(fixtureOf(kind.first)).mid(0, 3), kind.first, {})
            == TwCache::UpdateFailed)
            return false;
    }
    // Success needs the search item stored as well.
    return cache->addSearchItem(QStringLiteral("#ナイト")) != TwCache::UpdateFailed;
}

// What the cache reads back of those records, deciphered, in the shape of cache-read.json.
QJsonObject readRecords(TwCache* cache)
{
    QVariantMap all;
    QVariantMap users;
    QStringList names = writtenNames();
    // Two further names are read back as well. Any failed read makes the function return an empty
    // object, so the comparison with the recording fails.
    names << QStringLiteral("__jcbl__") << QStringLiteral("notinourselves");
    for (const QString& name : names) {
        QVariantMap user;
        if (!cache->getUser(name, &user, false))
            return {};
        users.insert(name, user);
    }
    all.insert(QStringLiteral("users"), users);
    QVariantList friends;
    if (!cache->getFriends(QStringLiteral("me"), QString(), &friends, true))
        return {};
    all.insert(QStringLiteral("friends"), friends);
    for (const auto& kind : kMessages) {
        QVariantList messages;
        if (!cache->getTimeline(&messages, kind.first, {}))
            return {};
        QVariantList brief;
        for (const QVariant& item : messages) {
            const QVariantMap message = item.toMap();
            // Each message is cut down to its id, text and the two screen names, so only those
            // fields take part in the comparison.
            brief << QVariant(QVariantList { message.value(QStringLiteral("id")),
                message.value(QStringLiteral("text")),
                message.value(QStringLiteral("sender_screen_name")),
                message.value(QStringLiteral("recipient_screen_name")) });
        }
        all.insert(QLatin1String(kind.second), brief);
    }
    QStringList searches;
    if (!cache->getSearchHistory(5, &searches))
        return {};
    all.insert(QStringLiteral("searches"), searches);
    return QJsonObject::fromVariantMap(all);
}

QJsonObject recordedReading()
{
    QFile file(kCipherData + QStringLiteral("cache-read.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture cache-read.json");
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every column the cipher may have written, in a stable order.
QVariantList storedFields(const QString& path)
{
    // The ORDER BY clauses give a stable row order, so the lists from two files can be compared as
    // they are.
    return rows(
               path, QStringLiteral("SELECT id, name, location, description FROM user ORDER BY id"))
        + rows(path, QStringLiteral("SELECT who, whom, follow FROM follow ORDER BY follow"))
        + rows(path, QStringLiteral("SELECT id, text FROM tweet ORDER BY id"));
}

// A copy of a file written by the earlier build, placed where the cache of account 42 lives.
bool placeFile(const Fixture& f, const QString& name)
{
    // The copy fails if the destination already exists. Owner read and write permission is set so
    // the cache can write to a fixture that may be stored read-only.
    return QFile::copy(kCipherData + name, f.path())
        && QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class TestFieldCipher : public QObject {
    Q_OBJECT
private slots:
    void matchesRecordedVectors_data();
    void matchesRecordedVectors();
    void keyLengths_data();
    void keyLengths();
    void overlongKeyCountsEveryByte();
    void readsFilesOfEarlierBuild_data();
    void readsFilesOfEarlierBuild();
    void writesTheBytesOfEarlierBuild();
    void longKeyFileIsEncipheredAndMarked_data();
    void longKeyFileIsEncipheredAndMarked();
};

void TestFieldCipher::matchesRecordedVectors_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("shortest");
    QTest::addColumn<int>("longest");
    // Made with the QCA build's "blowfish-cfb" (keys it accepts), and with OpenSSL's
    // Blowfish for the longer keys QCA refused.
    QTest::newRow("earlier build, keys of 1-32 bytes")
        << QStringLiteral("blowfish-cfb-qca.txt") << 1 << 32;
    QTest::newRow("independent, keys of 33-56 bytes")
        << QStringLiteral("blowfish-cfb-long-keys.txt") << 33 << 56;
}

void TestFieldCipher::matchesRecordedVectors()
{
    QFETCH(QString, file);
    QFETCH(int, shortest);
    QFETCH(int, longest);
    const QVector<Vector> vectors = readVectors(file);
    // More than 40 vectors must be read, so a truncated or empty fixture cannot pass with nothing
    // checked.
    QVERIFY(vectors.size() > 40);
    QSet<int> keyLengths;
    FieldCipher cipher;
    for (const Vector& v : vectors) {
        keyLengths.insert(v.key.size());
        cipher.setUp(QString::fromLatin1(v.key.toBase64()), true);
        QVERIFY(cipher.isEnabled());
        // The key and plaintext in hex name the failing vector in the message.
        const QByteArray what = v.key.toHex() + ' ' + v.plain.toHex();
        QVERIFY2(cipher.encipher(v.plain) == v.cipher, what.constData());
        QVERIFY2(cipher.decipher(v.cipher) == v.plain, what.constData());
    }
    // Both ends of the file's key range must appear among its vectors.
    QVERIFY(keyLengths.contains(shortest));
    QVERIFY(keyLengths.contains(longest));
}

void TestFieldCipher::keyLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<bool>("wasInClear");
    // Traced by row: 0 bytes leaves the cipher off, 1 to 32 bytes give the bare digest, 33 to 56
    // add ":long" with the bare digest kept as the clear fingerprint, and 57 or more add
    // ":long-sha512".
    QTest::newRow("0") << 0 << false << QString() << false;
    QTest::newRow("1") << 1 << true << QString() << false;
    QTest::newRow("32") << 32 << true << QString() << false;
    QTest::newRow("33") << 33 << true << QStringLiteral(":long") << true;
    QTest::newRow("56") << 56 << true << QStringLiteral(":long") << true;
    QTest::newRow("57") << 57 << true << QStringLiteral(":long-sha512") << true;
    QTest::newRow("200") << 200 << true << QStringLiteral(":long-sha512") << true;
}

void TestFieldCipher::keyLengths()
{
    QFETCH(int, length);
    QFETCH(bool, enabled);
    QFETCH(QString, mark);
    QFETCH(bool, wasInClear);
    const QString key = keyOfLength(length);
    FieldCipher cipher;
    cipher.setUp(key, true);
    QVERIFY(cipher.hasKey());
    QVERIFY(!cipher.isUnavailable());
    QCOMPARE(cipher.isEnabled(), enabled);
    QCOMPARE(cipher.fingerprint(), md5Hex(key) + mark);
    QCOMPARE(cipher.clearFingerprint(), wasInClear ? md5Hex(key) : QString());

    // The text holds multi-byte UTF-8 characters, so a wrong byte count in the cipher would show
    // up here.
    const QString text = QStringLiteral("Zoë Secretname 東京 🐦");
    const QByteArray stored = cipher.encrypt(text);
    QCOMPARE(stored == text.toUtf8(), !enabled);
    // The stored size equals the UTF-8 size, as the CFB stream mode adds no padding.
    QCOMPARE(stored.size(), text.toUtf8().size());
    QCOMPARE(cipher.decrypt(stored), text);

    // A file that holds its fields in clear is read and written in clear.
    cipher.keepInClear();
    QCOMPARE(cipher.encrypt(text), text.toUtf8());
    QCOMPARE(cipher.decrypt(text.toUtf8()), text);
}

void TestFieldCipher::overlongKeyCountsEveryByte()
{
    const QByteArray key = QByteArray::fromBase64(keyOfLength(60).toUtf8());
    QByteArray lastByteChanged = key;
    // Only the lowest bit of the 60th byte is flipped, to show that bytes past 56 still count.
    lastByteChanged[59] = char(key.at(59) ^ 1);
    // The expected reduction of an overlong key is the first 56 bytes of its SHA-512 digest.
    const QByteArray digestKey = QCryptographicHash::hash(key, QCryptographicHash::Sha512).left(56);
    const QByteArray plain("a name of a few blocks, long enough to chain");
    auto encipher = [&](const QByteArray& k) {
        FieldCipher cipher;
        cipher.setUp(QString::fromLatin1(k.toBase64()), true);
        return cipher.encipher(plain);
    };
    QCOMPARE(encipher(key), encipher(digestKey));
    QVERIFY(encipher(key) != encipher(lastByteChanged));
    // The output differs from that of the first 56 bytes, so the key is not simply truncated.
    QVERIFY(encipher(key) != encipher(key.left(56)));
}

void TestFieldCipher::readsFilesOfEarlierBuild_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("versionRow"); // written over the file's, when given
    QTest::addColumn<bool>("enciphered");
    QTest::newRow("32-byte key, enciphered")
        << QStringLiteral("cache-key32.db") << keyText() << QString() << true;
    QTest::newRow("37-byte key, in clear")
        << QStringLiteral("cache-key37-clear.db") << kSecret37 << QString() << false;
    // Earlier builds wrote the same file for a key above Blowfish's 56 bytes.
    const QString key60 = keyOfLength(60, 'x');
    QTest::newRow("60-byte key, in clear")
        << QStringLiteral("cache-key37-clear.db") << key60 << md5Hex(key60) << false;
}

void TestFieldCipher::readsFilesOfEarlierBuild()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, versionRow);
    QFETCH(bool, enciphered);
    Fixture f;
    QVERIFY(placeFile(f, file));
    if (!versionRow.isEmpty()) {
        // A connection under its own name writes the crypt row before the cache opens the file.
        // The query and the handle are dropped before removeDatabase, which Qt requires of a
        // connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
        db.setDatabaseName(f.path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.prepare(QStringLiteral("UPDATE version SET crypt = ?")));
        query.addBindValue(versionRow);
        QVERIFY(query.exec());
        query = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("w"));
    }
    // The crypt row is kept so the check after the write can show the file's marking is unchanged.
    const QVariant row = scalar(f.path(), QStringLiteral("SELECT crypt FROM version"));
    const QVariantList before = storedFields(f.path());

    QVERIFY(f.open(key));
    QCOMPARE(f.cache->lastErrorDescription(), QString()); // opened, not rebuilt
    QCOMPARE(readRecords(f.cache.data()), recordedReading());

    // What is added goes in the file's own way, and the file keeps saying which.
    const QVariantMap user { { "id", "9" }, { "id_str", "9" }, { "screen_name", "carol" },
        { "name", "Carol Secretname" } };
    QCOMPARE(f.cache->updateUser(user, QDateTime::currentDateTime()), TwCache::Inserted);
    const QByteArray name
        = scalar(f.path(), QStringLiteral("SELECT name FROM user WHERE id = '9'")).toByteArray();
    // The raw name equals the clear text only when the file is not enciphered.
    QCOMPARE(name == QByteArray("Carol Secretname"), !enciphered);
    f.cache.reset();
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT crypt FROM version")), row);
    QVariantList after = storedFields(f.path());
    // Exactly one stored row is added, the new user, while the follow and tweet rows keep their
    // count.
    QCOMPARE(after.size(), before.size() + 1);

    // Reopening with the same key shows the added row reads back deciphered alongside the earlier
    // ones.
    QVERIFY(f.open(key));
    QCOMPARE(f.cache->lastErrorDescription(), QString());
    QVariantMap read;
    QVERIFY(f.cache->getUser(QStringLiteral("carol"), &read, false));
    QCOMPARE(read.value(QStringLiteral("name")).toString(), QStringLiteral("Carol Secretname"));
    QCOMPARE(readRecords(f.cache.data()).value(QStringLiteral("received")),
        recordedReading().value(QStringLiteral("received")));
}

void TestFieldCipher::writesTheBytesOfEarlierBuild()
{
    Fixture f;
    QVERIFY(f.open(keyText()));
    QVERIFY(writeRecords(f.cache.data()));
    f.cache.reset();
    const QVariantList written = storedFields(f.path());
    QVERIFY(written.size() > 10);
    // The fields must match the earlier build's file byte for byte, so enciphering the same text
    // with the same key always gives the same bytes.
    QCOMPARE(written, storedFields(kCipherData + QStringLiteral("cache-key32.db")));
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT crypt FROM version")),
        scalar(kCipherData + QStringLiteral("cache-key32.db"),
            QStringLiteral("SELECT crypt FROM version")));
}

void TestFieldCipher::longKeyFileIsEncipheredAndMarked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mark");
    // A 37-byte and a 56-byte key are marked ":long", and a 75-byte key is marked ":long-sha512".
    QTest::newRow("consumer secret, 37 bytes") << kSecret37 << QStringLiteral(":long");
    QTest::newRow("56 bytes") << keyOfLength(56) << QStringLiteral(":long");
    QTest::newRow("75 bytes") << keyOfLength(75) << QStringLiteral(":long-sha512");
}

void TestFieldCipher::longKeyFileIsEncipheredAndMarked()
{
    QFETCH(QString, key);
    QFETCH(QString, mark);
    Fixture f;
    QVERIFY(f.open(key));
    QVERIFY(writeRecords(f.cache.data()));
    f.cache.reset();

    // The fields are enciphered with the key as the cipher gives them.
    FieldCipher cipher;
    // A separate cipher set up with the same key gives the bytes the file should hold for a known
    // name.
    cipher.setUp(key, true);
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT name FROM user WHERE screen_name = 'kesuke'"))
                 .toByteArray(),
        cipher.encrypt(QStringLiteral("Kesuke Miyagi")));
    // No follow row matches the clear text "me" that writeRecords stored, which shows the who
    // column is not kept in clear.
    QCOMPARE(
        scalar(f.path(), QStringLiteral("SELECT count(*) FROM follow WHERE who = 'me'")).toInt(),
        0);
    // Earlier builds compare the bare digest: to them this file has another key, so they
    // rebuild it rather than read enciphered bytes as clear text.
    const QString row = scalar(f.path(), QStringLiteral("SELECT crypt FROM version")).toString();
    QCOMPARE(row, md5Hex(key) + mark);
    QVERIFY(row != md5Hex(key));

    QVERIFY(f.open(key));
    QCOMPARE(f.cache->lastErrorDescription(), QString());
    QCOMPARE(readRecords(f.cache.data()), recordedReading());
    f.cache.reset();

    // Another long key finds neither its mark nor its clear digest: the file is rebuilt.
    QVERIFY(f.open(keyOfLength(40, 'q')));
    QVERIFY(f.cache->lastErrorDescription().contains(QLatin1String("rebuilt")));
    // After the rebuild the user table is empty, so none of the earlier rows survive.
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM user")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestFieldCipher)
#include "tst_fieldcipher.moc"
