// Applications own their clients in many ways; every one of them must end with exit code 0
// (under the sanitizers too) and without Qt complaining about a reply being ended twice.

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class tst_CleanExit : public QObject {
    Q_OBJECT
private slots:
    void exitsCleanly_data();
    void exitsCleanly();
};

void tst_CleanExit::exitsCleanly_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("leaksChecked");
    for (const char* scenario : { "parent-is-application", "stack-after-application",
             "deleted-after-exec", "deleteLater-on-aboutToQuit", "two-accounts" })
        QTest::newRow(scenario) << QString::fromLatin1(scenario) << true;
    // Replies still in flight when the process ends leave their TLS state with Qt's network
    // code, which frees it only when the reply's deferred deletion runs; that depends on how
    // far the handshake got. What these rows check is the exit itself.
    for (const char* scenario :
        { "stream-and-requests-in-flight", "stream-stopped-requests-in-flight" })
        QTest::newRow(scenario) << QString::fromLatin1(scenario) << false;
}

void tst_CleanExit::exitsCleanly()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    QFETCH(QString, scenario);
    QFETCH(bool, leaksChecked);
    QTemporaryDir cacheHome;
    QVERIFY(cacheHome.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome.path());
    env.remove(QStringLiteral("QUILLNEST_SERVICE_URL"));
    env.remove(QStringLiteral("QUILLNEST_CA_CERTIFICATES"));
    if (!leaksChecked && env.contains(QStringLiteral("ASAN_OPTIONS"))) {
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    }

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QN_EXIT_SCENARIO), { scenario });
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY2(child.waitForFinished(240000), "the program did not end");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(child.exitCode() == 0,
        qPrintable(QStringLiteral("exit code %1\n%2").arg(child.exitCode()).arg(errors)));
    QVERIFY2(!errors.contains(QLatin1String("Internal problem")), qPrintable(errors));
}

QTEST_GUILESS_MAIN(tst_CleanExit)
#include "tst_cleanexit.moc"
