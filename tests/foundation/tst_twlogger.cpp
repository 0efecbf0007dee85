/*
 * Tests the library's logger by installing a capturing message handler before each test and
 * putting the previous one back afterwards, so every message that gets past the logger's level
 * check and Qt's category filtering lands in Capture's static lists. Each test then checks the
 * recorded types, texts or category names: the starting level, the entry trace a logger prints on
 * construction, the quoted text form, unchecked level storage, and the effect of category filter
 * rules. The level is process-wide, so cleanup() also resets it to warning and each test starts
 * from the same state.
 */
#include "twlogger.h"

#include <QtCore/QLoggingCategory>
#include <QtTest/QtTest>

// Captures what reaches Qt's message handler.
struct Capture {
    // Function-local statics live for the whole run, so records from handler calls are still there
    // when the test checks them; nothing clears them except init().
    static QList<QPair<QtMsgType, QString>>& lines()
    {
        static QList<QPair<QtMsgType, QString>> l;
        return l;
    }
    static QList<QByteArray>& categories()
    {
        static QList<QByteArray> c;
        return c;
    }
    // Appends to both lists on every call, so index i of lines() and of categories() always
    // describe the same message.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        lines().append({ type, text });
        categories().append(QByteArray(context.category));
    }
};

class tst_TwLogger : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Cleared before the handler goes in, so a test counts only its own messages and none left
        // over from an earlier test.
        Capture::lines().clear();
        Capture::categories().clear();
        // Keeps the handler that was active so cleanup() can restore it after the test.
        m_previous = qInstallMessageHandler(&Capture::handler);
    }
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        // The level is shared by the whole process; resetting it here stops a test that changes it
        // from affecting the tests after it.
        Tw::SetLoggingLevel(Tw::TwLogWarning);
    }
    void initialLevelIsWarning();
    void entryTrace_data();
    void entryTrace();
    void messageFormat();
    void levelsAreStoredUnchecked();
    void categoryRulesFilter_data();
    void categoryRulesFilter();

private:
    QtMessageHandler m_previous = nullptr;
};

void tst_TwLogger::initialLevelIsWarning()
{
    // QtTest runs slots in declaration order, so this test comes first and sees the level before
    // any test has set one.
    QCOMPARE(Tw::TwLogger::s_logLevel, int(Tw::TwLogWarning));
}

void tst_TwLogger::entryTrace_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("traced");
    // Only the row at level 5 expects the entry line; level 6, above it, expects nothing, so the
    // trace needs an exact level match rather than a minimum.
    QTest::newRow("none") << 0 << false;
    QTest::newRow("warning") << 3 << false;
    QTest::newRow("debug") << 4 << false;
    QTest::newRow("trace") << 5 << true;
    QTest::newRow("above trace") << 6 << false;
}

void tst_TwLogger::entryTrace()
{
    QFETCH(int, level);
    QFETCH(bool, traced);
    Tw::SetLoggingLevel(Tw::TwLogLevel(level));
    // Constructing the logger is what emits the trace; the signature string appears after
    // "Entering " in the message.
    Tw::TwLogger logger("int Tw::TwitterConnect::del(const QString&)");
    if (!traced) {
        QVERIFY(Capture::lines().isEmpty());
        return;
    }
    QCOMPARE(Capture::lines().size(), 1);
    QCOMPARE(Capture::lines().first().first, QtDebugMsg);
    QCOMPARE(Capture::lines().first().second,
        QStringLiteral("\"Entering int Tw::TwitterConnect::del(const QString&)\" "));
}

void tst_TwLogger::messageFormat()
{
    Tw::TwLogger logger("f()");
    logger.logDebug(QStringLiteral("Request finished, ID: %1").arg(7));
    logger.logWarning(QStringLiteral("a \"quoted\" word, caf\u00e9"));
    // logMessage is called without an instance and takes the Qt message type directly; only the
    // type of its record is checked below.
    Tw::TwLogger::logMessage(QtCriticalMsg, QStringLiteral("bad"));
    QCOMPARE(Capture::lines().size(), 3);
    QCOMPARE(Capture::lines().at(0).first, QtDebugMsg);
    QCOMPARE(Capture::lines().at(0).second, QStringLiteral("\"Request finished, ID: 7\" "));
    // No escaping: the text arrives as it was given.
    QCOMPARE(Capture::lines().at(1).first, QtWarningMsg);
    QCOMPARE(Capture::lines().at(1).second, QStringLiteral("\"a \"quoted\" word, caf\u00e9\" "));
    QCOMPARE(Capture::lines().at(2).first, QtCriticalMsg);
}

void tst_TwLogger::levelsAreStoredUnchecked()
{
    // 42 matches no named level, and it reads back as 42, so the setter stores any value without
    // clamping; TwLogNone reads back as 0.
    Tw::SetLoggingLevel(Tw::TwLogLevel(42));
    QCOMPARE(Tw::TwLogger::s_logLevel, 42);
    Tw::SetLoggingLevel(Tw::TwLogNone);
    QCOMPARE(Tw::TwLogger::s_logLevel, 0);
}

void tst_TwLogger::categoryRulesFilter_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QList<int>>("passed"); // message types that reach the handler
    // Stored as ints because the test builds its list of captured types by converting each
    // QtMsgType to int.
    const QList<int> all { QtDebugMsg, QtWarningMsg, QtCriticalMsg };
    QTest::newRow("no rule") << QString() << all;
    // "quillnest.debug=false" drops only the debug message, "quillnest=false" drops all three, and
    // a rule for qt.* leaves this category untouched.
    QTest::newRow("debug off") << "quillnest.debug=false"
                               << QList<int> { QtWarningMsg, QtCriticalMsg };
    QTest::newRow("all off") << "quillnest=false" << QList<int>();
    QTest::newRow("other category off") << "qt.*=false" << all;
}

// Applications filter the library's messages with QT_LOGGING_RULES like any Qt library's;
// the level rule still applies first.
void tst_TwLogger::categoryRulesFilter()
{
    QFETCH(QString, rules);
    QFETCH(QList<int>, passed);
    // Rules are process-wide, so they are cleared again right after the three calls, before any
    // check that could end the test early and leave a rule in place for later tests.
    QLoggingCategory::setFilterRules(rules);
    // Debug level lets the logger's own check pass the debug message, so only the category rule
    // decides what is dropped.
    Tw::SetLoggingLevel(Tw::TwLogDebug);
    Tw::TwLogger logger("f()");
    logger.logDebug(QStringLiteral("d"));
    logger.logWarning(QStringLiteral("w"));
    Tw::TwLogger::logMessage(QtCriticalMsg, QStringLiteral("c"));
    QLoggingCategory::setFilterRules(QString());

    QList<int> types;
    for (const auto& line : Capture::lines())
        types.append(line.first);
    QCOMPARE(types, passed);
    // Every captured message, whatever its type, must carry the library's category name, the same
    // name category() reports.
    for (const QByteArray& category : Capture::categories())
        QCOMPARE(category, QByteArray("quillnest"));
    QCOMPARE(QByteArray(Tw::TwLogger::category().categoryName()), QByteArray("quillnest"));
}

// No application object is created; these tests run without one.
QTEST_APPLESS_MAIN(tst_TwLogger)
#include "tst_twlogger.moc"
