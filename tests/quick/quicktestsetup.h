// The setup every Qt Quick test shares: the local service, a cache folder of its own, and
// an engine that finds the QuillNest module and knows the account's credentials.

#ifndef QUICKTESTSETUP_H
#define QUICKTESTSETUP_H

#include "localservice.h"

#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

namespace QuickTestSetup {

//! Starts \a service, keeps the cache in \a cacheHome and points the library at the service.
//! For initTestCase(): a failure fails the test case.
inline void startService(LocalService* service, const QTemporaryDir& cacheHome)
{
    QVERIFY2(service->start(), qPrintable(service->errorString()));
    QVERIFY(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    service->exportEnvironment(true);
}

//! The local service's first account, under the names QML reads ("credentials.accessToken").
inline QVariantMap credentials()
{
    return { { QStringLiteral("consumerKey"), LocalService::consumerKey() },
        { QStringLiteral("consumerSecret"), LocalService::consumerSecret() },
        { QStringLiteral("accessToken"), LocalService::accessToken() },
        { QStringLiteral("accessTokenSecret"), LocalService::accessTokenSecret() },
        { QStringLiteral("accountId"), LocalService::accountId() },
        { QStringLiteral("screenName"), LocalService::screenName() } };
}

//! The application's key alone: nobody has signed in yet.
inline QVariantMap credentialsWithoutAccount()
{
    return { { QStringLiteral("consumerKey"), LocalService::consumerKey() },
        { QStringLiteral("consumerSecret"), LocalService::consumerSecret() },
        { QStringLiteral("accessToken"), QString() },
        { QStringLiteral("accessTokenSecret"), QString() },
        { QStringLiteral("accountId"), QString() }, { QStringLiteral("screenName"), QString() } };
}

//! Lets \a engine import the built QuillNest module and gives its QML \a given as
//! "credentials".
inline void prepareEngine(QQmlEngine* engine, const QVariantMap& given = credentials())
{
    engine->addImportPath(QStringLiteral(QN_BUILD_QML_DIR));
    engine->rootContext()->setContextProperty(QStringLiteral("credentials"), given);
}

//! A Client element signed in with "credentials", holding \a members besides.
inline QByteArray clientScene(const QByteArray& members,
    const QByteArray& imports = QByteArrayLiteral("import QuillNest 1.0\n"))
{
    return imports
        + QByteArrayLiteral("Client {\n"
                            "  consumerKey: credentials.consumerKey\n"
                            "  consumerSecret: credentials.consumerSecret\n"
                            "  accessToken: credentials.accessToken\n"
                            "  accessTokenSecret: credentials.accessTokenSecret\n"
                            "  accountId: credentials.accountId\n"
                            "  screenName: credentials.screenName\n")
        + members + QByteArrayLiteral("}\n");
}

} // namespace QuickTestSetup

#endif // QUICKTESTSETUP_H
