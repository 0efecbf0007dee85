/*
 * Tests how ServiceId reads an id from a service record. of prefers the text twin id_str whenever
 * that key exists, even when it is empty or null, and otherwise turns the number id into text.
 * ofNonEmpty falls back to the number when the text is empty. member does the same for any name,
 * pairing it with the name plus _str, and member(record, "id") must agree with of.
 */
#include "foundation/serviceid.h"

#include <QtTest/QtTest>

using Tw::ServiceId;

class TestServiceId : public QObject {
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
    void member_data();
    void member();
};

void TestServiceId::readings_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("of");
    QTest::addColumn<QString>("ofNonEmpty");

    // Above 2^53 a double would round the number: the text twin is the id.
    const qint64 big = Q_INT64_C(1050118621198921728);
    QTest::newRow("both") << QVariantMap { { "id", big }, { "id_str", "1050118621198921728" } }
                          << "1050118621198921728"
                          << "1050118621198921728";
    QTest::newRow("number only") << QVariantMap { { "id", big } } << "1050118621198921728"
                                 << "1050118621198921728";
    QTest::newRow("text only") << QVariantMap { { "id_str", "20" } } << "20"
                               << "20";
    // An empty twin still wins for of and gives an empty id, while ofNonEmpty reads 12 from the
    // number.
    QTest::newRow("empty text") << QVariantMap { { "id", 12 }, { "id_str", "" } } << ""
                                << "12";
    QTest::newRow("null text") << QVariantMap { { "id", 12 }, { "id_str", QVariant() } } << ""
                               << "12";
    // A record with no id members gives an empty id from each reading.
    QTest::newRow("neither") << QVariantMap { { "screen_name", "a" } } << ""
                             << "";
    QTest::newRow("empty record") << QVariantMap() << ""
                                  << "";
}

void TestServiceId::readings()
{
    QFETCH(QVariantMap, record);
    QFETCH(QString, of);
    QFETCH(QString, ofNonEmpty);
    QCOMPARE(ServiceId::of(record), of);
    QCOMPARE(ServiceId::ofNonEmpty(record), ofNonEmpty);
    QCOMPARE(ServiceId::member(record, QStringLiteral("id")), of);
}

void TestServiceId::member_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("id");

    // When both are present the text is taken, even though it differs from the number.
    QTest::newRow("twin") << QVariantMap { { "user_id", 5 }, { "user_id_str", "7" } } << "7";
    // This is 2^53 + 1, the first integer a double cannot hold; stored as qint64 it must come back
    // exact.
    QTest::newRow("number") << QVariantMap { { "user_id", Q_INT64_C(9007199254740993) } }
                            << "9007199254740993";
    // id_str is not the twin of user_id, so nothing is found.
    QTest::newRow("other member") << QVariantMap { { "id_str", "3" } } << "";
}

void TestServiceId::member()
{
    QFETCH(QVariantMap, record);
    QFETCH(QString, id);
    QCOMPARE(ServiceId::member(record, QStringLiteral("user_id")), id);
}

QTEST_GUILESS_MAIN(TestServiceId)
#include "tst_serviceid.moc"
