// The Qt Quick demo: the home timeline of one account in a window, with a box to post.
// Credentials and the service come from the same variables as the console demo; without
// QUILLNEST_ACCESS_TOKEN it signs in first.

#include <QtCore/QProcessEnvironment>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQuick/QQuickWindow>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    // Without a GPU (the offscreen platform, a device without OpenGL) the scene is drawn
    // in software.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#else
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
#endif

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    auto setting = [&](const char* name, const char* fallback) {
        return env.value(QLatin1String(name), QLatin1String(fallback));
    };
    // Without an access token the demo begins with the sign-in; the consumer defaults are
    // the local service's.
    const QVariantMap credentials {
        { QStringLiteral("consumerKey"), setting("QUILLNEST_CONSUMER_KEY", "qnLocalConsumerKey") },
        { QStringLiteral("consumerSecret"),
            setting("QUILLNEST_CONSUMER_SECRET", "qnLocalConsumerSecret") },
        { QStringLiteral("accessToken"), setting("QUILLNEST_ACCESS_TOKEN", "") },
        { QStringLiteral("accessTokenSecret"), setting("QUILLNEST_ACCESS_TOKEN_SECRET", "") },
        { QStringLiteral("accountId"), setting("QUILLNEST_ACCOUNT_ID", "") },
        { QStringLiteral("screenName"), setting("QUILLNEST_SCREEN_NAME", "") },
    };

    QQmlApplicationEngine engine;
    // The module of the build tree, when the demo runs from there.
    engine.addImportPath(QStringLiteral(QN_BUILD_QML_DIR));
    engine.rootContext()->setContextProperty(QStringLiteral("credentials"), credentials);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
