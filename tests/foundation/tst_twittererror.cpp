/*
 * Tests TwitterError as a value record holding an error type, service headers, a network reply
 * code, a reply error string and a service error string. isEmpty must be true only for a default
 * record and false once any single field is set. Each setter changes only its own field, copies
 * and assignments stay apart from their source, and clear returns a record to empty.
 */
#include "twittererror.h"

#include <QtTest/QtTest>

using Tw::TwitterError;

class tst_TwitterError : public QObject {
    Q_OBJECT
private slots:
    void emptiness_data();
    void emptiness();
    void settersTouchOneField();
    void copiesAreIndependent();
    void clearRestoresDefaults();
};

void tst_TwitterError::emptiness_data()
{
    // Index of the one field to set; -1 sets none.
    QTest::addColumn<int>("field");
    QTest::newRow("default") << -1;
    QTest::newRow("error type 2") << 0;
    QTest::newRow("one header") << 1;
    QTest::newRow("reply code") << 2;
    QTest::newRow("reply string") << 3;
    QTest::newRow("service string") << 4;
}

void tst_TwitterError::emptiness()
{
    QFETCH(int, field);
    TwitterError e;
    switch (field) {
    case 0:
        // StreamErrorType differs from the default NoErrorType, so setting it alone makes the
        // record non-empty.
        e.setErrorType(TwitterError::StreamErrorType);
        break;
    case 1:
        // A single header is enough to count as content.
        e.setTwitterErrorHeaders({ { QStringLiteral("Date"), QStringLiteral("x") } });
        break;
    case 2:
        e.setReplyErrorCode(QNetworkReply::ContentNotFoundError);
        break;
    case 3:
        e.setReplyErrorString(QStringLiteral("x"));
        break;
    case 4:
        e.setTwitterErrorString(QStringLiteral("x"));
        break;
    default:
        break;
    }
    // Only the untouched record is empty.
    QCOMPARE(e.isEmpty(), field < 0);
}

void tst_TwitterError::settersTouchOneField()
{
    TwitterError e;
    e.setReplyErrorString(QStringLiteral("x"));
    QCOMPARE(e.replyErrorString(), QStringLiteral("x"));
    QVERIFY(e.twitterErrorString().isEmpty());
    e.setTwitterErrorString(QStringLiteral("y"));
    QCOMPARE(e.replyErrorString(), QStringLiteral("x"));
    QCOMPARE(e.twitterErrorString(), QStringLiteral("y"));
    e.setReplyErrorCode(QNetworkReply::UnknownNetworkError);
    // The code equals the integer Qt gives UnknownNetworkError, so it is stored as set.
    QCOMPARE(int(e.replyErrorCode()), 99);
    // Setting strings and a code leaves the error type at its default.
    QCOMPARE(e.errorType(), TwitterError::NoErrorType);
}

void tst_TwitterError::copiesAreIndependent()
{
    TwitterError source;
    source.setTwitterErrorHeaders({ { QStringLiteral("a"), QStringLiteral("1") } });
    TwitterError copy(source);
    copy.setTwitterErrorHeaders({ { QStringLiteral("b"), QStringLiteral("2") } });
    // Replacing the copy's headers leaves the source with its single key a.
    QCOMPARE(source.twitterErrorHeaders().keys(), QStringList { QStringLiteral("a") });

    TwitterError assigned;
    assigned = source;
    // Changing the assigned record's type leaves the source at its default.
    assigned.setErrorType(TwitterError::StreamErrorType);
    QCOMPARE(source.errorType(), TwitterError::NoErrorType);
    // Assignment carried the headers across.
    QCOMPARE(assigned.twitterErrorHeaders(), source.twitterErrorHeaders());

    assigned = assigned; // self-assignment keeps the record
    QCOMPARE(assigned.errorType(), TwitterError::StreamErrorType);
}

void tst_TwitterError::clearRestoresDefaults()
{
    TwitterError e;
    e.setTwitterErrorString(QStringLiteral("Stream error"));
    e.setErrorType(TwitterError::StreamErrorType);
    // clear undoes a set string and a set type together.
    e.clear();
    QVERIFY(e.isEmpty());
}

QTEST_APPLESS_MAIN(tst_TwitterError)
#include "tst_twittererror.moc"
