/*
 * Checks ServiceDate::parse against three text formats: the form of a tweet's creation time, the
 * search-result form, and the three forms an HTTP date may take. Each row pairs a text and a
 * format with the expected moment, or with an invalid QDateTime where parsing must fail. The rows
 * show a strict parser: a day name that does not match the date, a zone other than the one a
 * format allows, a wrong year width or a cut-off text all give an invalid result. Every valid
 * result must also be in UTC.
 */
#include "foundation/servicedate.h"

#include <QtTest/QtTest>

using Tw::ServiceDate;

class TestServiceDate : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestServiceDate::parse_data()
{
    QTest::addColumn<QString>("text");
    // Held as int so the table needs no metatype for the enum; parse casts it back to
    // ServiceDate::Format.
    QTest::addColumn<int>("format");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime aug(QDate(2008, 8, 27), QTime(13, 8, 45), Qt::UTC);
    const QDateTime nov(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    // A default QDateTime is invalid and marks the rows where parsing must fail.
    const QDateTime none;
    const int tweet = ServiceDate::Tweet, rfc822 = ServiceDate::Rfc822, http = ServiceDate::Http;

    QTest::newRow("tweet") << "Wed Aug 27 13:08:45 +0000 2008" << tweet << aug;
    // A day the local clock skips in many zones still reads: the day is read as UTC.
    QTest::newRow("tweet in a clock gap") << "Sun Mar 30 02:30:00 +0000 2014" << tweet
                                          << QDateTime(QDate(2014, 3, 30), QTime(2, 30), Qt::UTC);
    QTest::newRow("tweet, day name wrong") << "Thu Aug 27 13:08:45 +0000 2008" << tweet << none;
    // Only the +0000 offset is accepted; another offset is refused, not converted.
    QTest::newRow("tweet, other zone") << "Wed Aug 27 13:08:45 +0200 2008" << tweet << none;
    QTest::newRow("tweet, no month") << "Wed Abc 27 13:08:45 +0000 2008" << tweet << none;
    QTest::newRow("tweet, bad clock") << "Wed Aug 27 25:08:45 +0000 2008" << tweet << none;
    // The same text fails under Http: the asctime form has no zone field.
    QTest::newRow("tweet as http") << "Wed Aug 27 13:08:45 +0000 2008" << http << none;

    QTest::newRow("search result") << "Wed, 27 Aug 2008 13:08:45 +0000" << rfc822 << aug;
    // Rfc822 wants the numeric offset and refuses the word GMT, the reverse of the HTTP forms
    // below.
    QTest::newRow("search result, GMT") << "Wed, 27 Aug 2008 13:08:45 GMT" << rfc822 << none;

    // The three forms an HTTP date may take.
    QTest::newRow("http fixdate") << "Sun, 06 Nov 1994 08:49:37 GMT" << http << nov;
    QTest::newRow("http rfc850") << "Sunday, 06-Nov-94 08:49:37 GMT" << http << nov;
    // asctime pads a one-digit day with a space, hence the two blanks.
    QTest::newRow("http asctime") << "Sun Nov  6 08:49:37 1994" << http << nov;
    QTest::newRow("http asctime, two-digit day") << "Wed Aug 27 13:08:45 2008" << http << aug;
    // A two-digit year of 08 reads as 2008, while 94 above reads as 1994.
    QTest::newRow("http rfc850, this century")
        << "Wednesday, 27-Aug-08 13:08:45 GMT" << http << aug;
    QTest::newRow("http fixdate, +0000") << "Sun, 06 Nov 1994 08:49:37 +0000" << http << none;
    QTest::newRow("http rfc850, four-digit year")
        << "Sunday, 06-Nov-1994 08:49:37 GMT" << http << none;
    QTest::newRow("http fixdate, day name wrong")
        << "Mon, 06 Nov 1994 08:49:37 GMT" << http << none;
    QTest::newRow("http, cut short") << "Sun, 06 Nov 1994" << http << none;
    QTest::newRow("empty") << "" << http << none;
}

void TestServiceDate::parse()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = ServiceDate::parse(text, ServiceDate::Format(format));
    // Validity is compared first, so a failed or unexpected parse shows as such and not as two
    // different dates.
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(parsed, expected);
        // QDateTime equality compares only the instant, so the time spec is checked separately.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

QTEST_GUILESS_MAIN(TestServiceDate)
#include "tst_servicedate.moc"
