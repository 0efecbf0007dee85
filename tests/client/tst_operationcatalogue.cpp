// Every line of the operation catalogue, walked against the local service: the request its
// path and verb describe reaches the service, the line's result signal carries the answer
// with the query id, and the client routes it to the application. The table is generated
// from the catalogue, so that a new line is walked as soon as it is written.

#include "api/operationcatalogue.h"
#include "api/twitterapi_p.h"
#include "api/twitterapiop.h"
#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "localservice.h"
#include "twitter.h"
#include "twitterapi.h"

#include <QtTest/QtTest>

#include <functional>
#include <tuple>

using Tw::TwitterApi;
using Tw::TwitterApiOp;

namespace {

// Collects the query id (the last argument) of every emission of a result signal.
using Watch = std::function<void(TwitterApi*, QObject*, QList<int>*)>;

template <typename... Args> Watch watchOf(void (TwitterApi::*signal)(Args...))
{
    return [signal](TwitterApi* api, QObject* context, QList<int>* ids) {
        QObject::connect(api, signal, context, [ids](Args... args) {
            const std::tuple<std::decay_t<Args>...> all(args...);
            ids->append(int(std::get<sizeof...(Args) - 1>(all)));
        });
    };
}

Watch watchOf(std::nullptr_t)
{
    return Watch();
}

struct Line {
    TwitterApiOp::Operation operation;
    const char* name;
    Watch watch;
};

#define QN_WALK_LINE(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)                 \
    Line { TwitterApiOp::Name, #Name, watchOf(Signal) },
const Line catalogueLines[] = { QN_OPERATIONS(QN_WALK_LINE) };
#undef QN_WALK_LINE

const QString argumentValue = QStringLiteral("7");

// Arguments that meet \a operation's requirements and fill every placeholder of its path.
QMap<QString, QString> argumentsFor(TwitterApiOp::Operation operation)
{
    QMap<QString, QString> args;
    const Tw::OperationRules::Requirement need = Tw::requirementOf(operation);
    if (need.empty)
        return args;
    for (const char* name : need.names) {
        if (name)
            args.insert(QLatin1String(name), argumentValue);
    }
    const unsigned keys = need.allKeys | need.anyKeys;
    if (keys & Tw::OperationRules::UserKeys)
        args.insert(QStringLiteral("screen_name"), QStringLiteral("somebody"));
    if (keys & Tw::OperationRules::ListKeys)
        args.insert(QStringLiteral("list_id"), argumentValue);
    const QString path = QLatin1String(Tw::pathRuleOf(operation));
    static const QRegularExpression placeholder(QStringLiteral("\\{\\??([a-z_]+)(:keep)?\\}"));
    auto it = placeholder.globalMatch(path);
    while (it.hasNext())
        args.insert(it.next().captured(1), argumentValue);
    return args;
}

// The path the service must see for \a operation started with argumentsFor(): required
// placeholders hold the value, optional ones move to the query.
QByteArray wirePathOf(TwitterApiOp::Operation operation)
{
    QString path = QLatin1String(Tw::pathRuleOf(operation));
    path.replace(QRegularExpression(QStringLiteral("\\{\\?[a-z_]+\\}")), QString());
    path.replace(QRegularExpression(QStringLiteral("\\{[a-z_]+(:keep)?\\}")), argumentValue);
    return "/1.1/" + path.toLatin1();
}

QByteArray methodOf(TwitterApiOp::Operation operation)
{
    switch (Tw::verbOf(operation)) {
    case Tw::OperationVerb::Post:
    case Tw::OperationVerb::Upload:
    case Tw::OperationVerb::MediaPost:
    case Tw::OperationVerb::EventPost:
        return "POST";
    case Tw::OperationVerb::Delete:
        return "DELETE";
    default:
        return "GET";
    }
}

// Whether the catalogue gives \a operation a resource of its own under the REST base.
bool hasOwnPath(TwitterApiOp::Operation operation)
{
    const char* rule = Tw::pathRuleOf(operation);
    return rule && *rule;
}

} // namespace

class TestOperationCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyLineIsWalked_data();
    void everyLineIsWalked();
    void linesWithoutOwnPathAreNotStarted_data();
    void linesWithoutOwnPathAreNotStarted();

private:
    LocalService m_service;
};

void TestOperationCatalogue::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestOperationCatalogue::everyLineIsWalked_data()
{
    QTest::addColumn<int>("line");
    for (int line = 0; line < int(std::size(catalogueLines)); ++line) {
        if (hasOwnPath(catalogueLines[line].operation))
            QTest::newRow(catalogueLines[line].name) << line;
    }
}

void TestOperationCatalogue::everyLineIsWalked()
{
    QFETCH(int, line);
    const Line& walked = catalogueLines[line];
    QVERIFY2(walked.watch, "a line with a path must have a result signal");

    ClientTest::Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    TwitterApi* api = Tw::TwitterPrivate::get(client.twitter.get())->api;
    QList<int> answered;
    walked.watch(api, this, &answered);

    // A canned answer: the walk is about the request and the routing of its result, not
    // about what the service knows.
    const QByteArray path = wirePathOf(walked.operation);
    m_service.clearRequests();
    m_service.rawNext(path, "[]");
    const QMap<QString, QByteArray> files { { QStringLiteral("image"), QByteArray("GIF89a") } };
    int queryId = -1;
    QVERIFY(Tw::TwitterApiPrivate::get(api)->startOperation(
        walked.operation, argumentsFor(walked.operation), &queryId, files));
    QVERIFY(queryId >= 0);

    QTRY_COMPARE_WITH_TIMEOUT(answered, QList<int> { queryId }, 30000);
    QCOMPARE(m_service.requestCount(path), 1);
    QCOMPARE(m_service.lastRequest(path).method, methodOf(walked.operation));
    // The client handled the result and told the application about its query.
    QTRY_VERIFY_WITH_TIMEOUT(!client.recorder->forQuery(queryId).isEmpty(), 30000);
}

void TestOperationCatalogue::linesWithoutOwnPathAreNotStarted_data()
{
    QTest::addColumn<int>("line");
    for (int line = 0; line < int(std::size(catalogueLines)); ++line) {
        if (!hasOwnPath(catalogueLines[line].operation))
            QTest::newRow(catalogueLines[line].name) << line;
    }
}

void TestOperationCatalogue::linesWithoutOwnPathAreNotStarted()
{
    // Lines never sent, and lines whose call supplies the address, cannot be started by
    // their code alone: nothing reaches the service.
    QFETCH(int, line);
    const Line& walked = catalogueLines[line];
    ClientTest::Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    TwitterApi* api = Tw::TwitterPrivate::get(client.twitter.get())->api;
    m_service.clearRequests();
    int queryId = -1;
    QVERIFY(!Tw::TwitterApiPrivate::get(api)->startOperation(
        walked.operation, argumentsFor(walked.operation), &queryId));
    QVERIFY(client.markerAnswered());
    QCOMPARE(m_service.requests().size(), 1);
}

QTEST_MAIN(TestOperationCatalogue)
#include "tst_operationcatalogue.moc"
