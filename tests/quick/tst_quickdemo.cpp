// The Qt Quick demo against the local service on the offscreen platform: the window
// shows the home timeline, a tweet posted through it appears at the top, and a screenshot
// of the window is saved (build/tests/quick/quick-demo.png) and checked not to be blank.

#include "quicktestsetup.h"
#include "servicemodel.h"

#include "signin.h"
#include "timelinemodel.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtQml/QQmlApplicationEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickItemGrabResult>
#include <QtQuick/QQuickWindow>
#include <QtTest/QtTest>

namespace {

constexpr int kTimeout = 20000;

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

} // namespace

class TestQuickDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void showsTheTimelineAndAPostedTweet();
    void signsInFirstWithoutAnAccessToken();
    void attachesAPictureWithAltText();

private:
    LocalService m_service;
    QTemporaryDir m_cacheHome;
};

void TestQuickDemo::initTestCase()
{
    QuickTestSetup::startService(&m_service, m_cacheHome);
}

void TestQuickDemo::showsTheTimelineAndAPostedTweet()
{
    QQmlApplicationEngine engine;
    QuickTestSetup::prepareEngine(&engine);
    engine.load(QUrl::fromLocalFile(QStringLiteral(QN_QUICK_DEMO_QML)));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* model = qvariant_cast<Tw::TimelineModel*>(window->property("timeline"));
    QVERIFY(model);
    auto* view = window->findChild<QQuickItem*>(QStringLiteral("timelineView"));
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 3 && !model->isLoading(), kTimeout);
    const QString text = QStringLiteral("Posted from the Qt Quick demo");
    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(
        window, "post", Q_RETURN_ARG(QVariant, accepted), Q_ARG(QVariant, text)));
    QVERIFY(accepted.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(
        model->index(0).data(Tw::TimelineModel::TextRole).toString(), text, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(view->property("count").toInt(), model->rowCount(), kTimeout);
    // Every row shows its author's avatar and the seeded picture links their pictures
    // once the client stored them; the shot is taken after that.
    auto filesStored = [model] {
        int pictures = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            if (!QFile::exists(index.data(Tw::TimelineModel::AvatarRole).toString()))
                return false;
            pictures += QFile::exists(index.data(Tw::TimelineModel::PictureRole).toString());
        }
        return pictures > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(filesStored(), kTimeout);

    // grabWindow() answers from the window's last frame; the software scene graph of the
    // offscreen platform keeps none, so the content is drawn once more into an image.
    QImage shot = window->grabWindow();
    if (shot.isNull()) {
        QSharedPointer<QQuickItemGrabResult> grab = window->contentItem()->grabToImage();
        QVERIFY(grab);
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        QVERIFY(ready.wait(kTimeout));
        shot = grab->image();
    }
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(QN_SCREENSHOT)));
    QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());
    // Text, avatars and the post box give many shades; a blank window gives one.
    const int colours = distinctColours(shot);
    QVERIFY2(colours > 20, qPrintable(QStringLiteral("%1 colours").arg(colours)));
}

// A picture is attached with its description: the upload's progress shows, and the next
// post carries the picture.
void TestQuickDemo::attachesAPictureWithAltText()
{
    QQmlApplicationEngine engine;
    QuickTestSetup::prepareEngine(&engine);
    engine.load(QUrl::fromLocalFile(QStringLiteral(QN_QUICK_DEMO_QML)));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const QString path = m_cacheHome.filePath(QStringLiteral("heron.png"));
    QVERIFY(picture.save(path));
    QVariant started;
    QVERIFY(QMetaObject::invokeMethod(window, "attach", Q_RETURN_ARG(QVariant, started),
        Q_ARG(QVariant, QUrl::fromLocalFile(path).toString()),
        Q_ARG(QVariant, QStringLiteral("A blue rectangle"))));
    QVERIFY(started.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(window->property("attachedMedia").toList().size(), 1, kTimeout);
    QCOMPARE(window->property("uploadFraction").toReal(), 1.0);
    const QString mediaId = window->property("attachedMedia").toList().first().toString();
    QCOMPARE(
        m_service.model()->uploads()->find(mediaId)->altText, QStringLiteral("A blue rectangle"));

    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(window, "post", Q_RETURN_ARG(QVariant, accepted),
        Q_ARG(QVariant, QStringLiteral("A picture from the demo"))));
    QVERIFY(accepted.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(window->property("attachedMedia").toList().size(), 0, kTimeout);
    QCOMPARE(
        m_service.lastRequest("/1.1/statuses/update.json").queryItem(QStringLiteral("media_ids")),
        mediaId);
}

// Without an access token the demo shows the sign-in; the person approves on the service's
// page, types the PIN, and the timeline of the approving account follows.
void TestQuickDemo::signsInFirstWithoutAnAccessToken()
{
    QQmlApplicationEngine engine;
    QuickTestSetup::prepareEngine(&engine, QuickTestSetup::credentialsWithoutAccount());
    engine.load(QUrl::fromLocalFile(QStringLiteral(QN_QUICK_DEMO_QML)));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* screen = window->findChild<QQuickItem*>(QStringLiteral("signInScreen"));
    QVERIFY(screen);
    QVERIFY(screen->isVisible());
    auto* signIn = window->findChild<Tw::SignIn*>();
    QVERIFY(signIn);

    // What the screen's button does.
    QVERIFY(signIn->start(Tw::SignIn::Pin) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->property("authorizationPage").toUrl().isEmpty(), kTimeout);
    const QUrl page = window->property("authorizationPage").toUrl();

    // The person approves in the browser, as the second account.
    const LocalService::Account second = LocalService::accounts().at(1);
    QNetworkAccessManager browser;
    QNetworkRequest approval(QUrl(m_service.httpOrigin().toString() + page.path()));
    approval.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("oauth_token"),
        QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")));
    form.addQueryItem(QStringLiteral("screen_name"), second.screenName);
    form.addQueryItem(QStringLiteral("approve"), QStringLiteral("1"));
    QNetworkReply* reply = browser.post(approval, form.toString(QUrl::FullyEncoded).toLatin1());
    QSignalSpy approved(reply, &QNetworkReply::finished);
    QVERIFY(approved.wait(kTimeout));
    static const QRegularExpression pinPattern(QStringLiteral("id=\"oauth_pin\">([0-9]+)<"));
    const QString pin = pinPattern.match(QString::fromUtf8(reply->readAll())).captured(1);
    delete reply;
    QVERIFY(!pin.isEmpty());

    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(
        window, "finishSignIn", Q_RETURN_ARG(QVariant, accepted), Q_ARG(QVariant, pin)));
    QVERIFY(accepted.toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), kTimeout);
    auto* model = qvariant_cast<Tw::TimelineModel*>(window->property("timeline"));
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 0 && !model->isLoading(), kTimeout);
    QVERIFY(window->title().contains(second.screenName));
}

int main(int argc, char* argv[])
{
    // Drawn in software: the offscreen platform has no OpenGL.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#else
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
#endif
    QGuiApplication app(argc, argv);
    TestQuickDemo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quickdemo.moc"
