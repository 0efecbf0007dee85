// Every line of the operation catalogue, walked against the local service through the public
// call its Call column names: the request its path and verb describe reaches the service, the
// line's result signal carries the answer with the query id, and the client routes it to the
// application. The table is generated from the catalogue, so that a new line is walked as
// soon as it is written, and a public call that is missing, starts another line or is refused
// wrongly fails here.

#include "api/operationcatalogue.h"
#include "api/twitterapi_p.h"
#include "api/twitterapiop.h"
#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "foundation/serviceendpoints.h"
#include "localservice.h"
#include "twitter.h"
#include "twitterapi.h"

#include <QtTest/QtTest>

#include <dlfcn.h>

#include <functional>
#include <tuple>
#include <type_traits>

using Tw::NoKind;
using Tw::Twitter;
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

// Where a line's public call is made.
enum class Route {
    Facade, //!< a call of Twitter
    RetiredMessages, //!< a call of Twitter, while it uses the retired direct-message calls
    Api, //!< a call of TwitterApi alone
    None //!< no public call starts the line
};

// What a public call is given: each parameter is filled from its type.
struct CallContext {
    Twitter* twitter = nullptr;
    TwitterApi* api = nullptr;
    QMap<QString, QString> args;
    QMap<QString, QByteArray> files;
    int queryId = -1;
};

// Starts a line through its public call; whether the call said it started.
using Starter = std::function<bool(CallContext&)>;

template <typename T> struct Tag {
};

template <typename Kind>
QMap<QString, QString> fill(CallContext& c, Kind, Tag<QMap<QString, QString>>)
{
    return c.args;
}
template <typename Kind> int* fill(CallContext& c, Kind, Tag<int*>)
{
    return &c.queryId;
}
// No cache containers: the walk is about the request.
template <typename Kind> QVariantList* fill(CallContext&, Kind, Tag<QVariantList*>)
{
    return nullptr;
}
template <typename Kind> QVariantMap* fill(CallContext&, Kind, Tag<QVariantMap*>)
{
    return nullptr;
}
template <typename Kind> QString* fill(CallContext&, Kind, Tag<QString*>)
{
    return nullptr;
}
template <typename Kind> QString fill(CallContext& c, Kind, Tag<QString>)
{
    return c.args.value(QStringLiteral("url"));
}
template <typename Kind> QByteArray fill(CallContext& c, Kind, Tag<QByteArray>)
{
    return c.files.first();
}
template <typename Kind>
QMap<QString, QByteArray> fill(CallContext& c, Kind, Tag<QMap<QString, QByteArray>>)
{
    return c.files;
}
template <typename Kind>
Twitter::RetrieveBehavior fill(CallContext&, Kind, Tag<Twitter::RetrieveBehavior>)
{
    return Twitter::CacheAndNetwork;
}
// A request kind: the line's own, or the first of its type for a line without one.
template <typename Kind, typename E>
std::enable_if_t<std::is_enum<E>::value && !std::is_same<E, Twitter::RetrieveBehavior>::value, E>
fill(CallContext&, Kind kind, Tag<E>)
{
    if constexpr (std::is_same<Kind, E>::value)
        return kind;
    else
        return E {};
}

bool succeeded(bool started)
{
    return started;
}
bool succeeded(Twitter::ReturnCode code)
{
    return code == Twitter::Ok;
}

Twitter* target(CallContext& c, Twitter*)
{
    return c.twitter;
}
TwitterApi* target(CallContext& c, TwitterApi*)
{
    return c.api;
}

template <typename Object, typename Result, typename... Params, typename Kind>
Starter starterOf(Result (Object::*call)(Params...), Kind kind)
{
    return [call, kind](CallContext& c) {
        Object* object = target(c, static_cast<Object*>(nullptr));
        return succeeded((object->*call)(fill(c, kind, Tag<std::decay_t<Params>>())...));
    };
}

template <typename Kind> Starter starterOf(std::nullptr_t, Kind)
{
    return Starter();
}

struct Line {
    TwitterApiOp::Operation operation;
    const char* name;
    Watch watch;
    Route route;
    Starter start;
};

// The public call each Call form names, and where it is made.
#define QN_WALK_FORM_Plain(method) Facade, &Twitter::method
#define QN_WALK_FORM_PlainAs(api, facade) Facade, &Twitter::facade
#define QN_WALK_FORM_ApiPlain(method) Facade, &Twitter::method
#define QN_WALK_FORM_FacadePlain(api, facade) Facade, &Twitter::facade
#define QN_WALK_FORM_ByHand(facade) Facade, &Twitter::facade
#define QN_WALK_FORM_ByKind(facade) Facade, &Twitter::facade
#define QN_WALK_FORM_RetiredDm(facade) RetiredMessages, &Twitter::facade
#define QN_WALK_FORM_ApiOnly(api) Api, &TwitterApi::api
#define QN_WALK_FORM_Internal None, nullptr
#define QN_WALK_FORM_NoCall None, nullptr
#define QN_WALK_CALL(kind, route, call) Route::route, starterOf(call, kind)

#define QN_WALK_LINE(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)                 \
    Line { TwitterApiOp::Name, #Name, watchOf(Signal),                                             \
        QN_CALL_APPLY(QN_WALK_CALL, (Kind, QN_WALK_FORM_##Call)) },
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
    static const QRegularExpression placeholder(QStringLiteral("\\{\\?\?([a-z_]+)(:keep)?\\}"));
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

// Whether \a operation is sent to an address its public call supplies.
bool hasCallerAddress(TwitterApiOp::Operation operation)
{
    const char* rule = Tw::pathRuleOf(operation);
    return rule && !*rule;
}

// A request to walk: the arguments of the public call and the path the service must see.
struct WalkRequest {
    QMap<QString, QString> args;
    QByteArray path;
};

WalkRequest walkRequestFor(const Line& line, const LocalService& service)
{
    WalkRequest request;
    switch (Tw::verbOf(line.operation)) {
    case Tw::OperationVerb::Fetch: {
        // A picture on the service, named by the whole address.
        request.path = "/walk/" + QByteArray(line.name) + ".gif";
        QUrl address = service.httpsOrigin();
        address.setPath(QString::fromLatin1(request.path));
        const QString url = address.toString();
        request.args = { { QStringLiteral("url"), url }, { QStringLiteral("image_url"), url },
            { QStringLiteral("direct_url"), QStringLiteral("1") },
            { QStringLiteral("screen_name"), QStringLiteral("somebody") },
            { QStringLiteral("size"), QStringLiteral("normal") } };
        break;
    }
    case Tw::OperationVerb::Shorten:
        request.path = Tw::ServiceEndpoints::fromEnvironment().shortenUrl().path().toLatin1();
        request.args = { { QStringLiteral("url"), QStringLiteral("https://example.invalid/a") } };
        break;
    default:
        request.args = argumentsFor(line.operation);
        request.path = wirePathOf(line.operation);
        break;
    }
    return request;
}

} // namespace

// A client of the local service whose requests are started through the public calls.
struct WalkClient {
    ClientTest::Client client;
    CallContext call;

    bool make(LocalService* service, bool anonymous = false)
    {
        if (!client.make(service, anonymous) || !client.twitter->init())
            return false;
        call.twitter = client.twitter.get();
        call.api = Tw::TwitterPrivate::get(call.twitter)->api;
        return true;
    }
    // Starts \a line through its public call with \a args.
    bool start(const Line& line, const QMap<QString, QString>& args)
    {
        if (line.route == Route::RetiredMessages)
            call.twitter->setDirectMessageApi(Twitter::RetiredMessages);
        call.args = args;
        call.files = { { QStringLiteral("image"), QByteArray("GIF89a") } };
        call.queryId = -1;
        return line.start(call);
    }
};

class TestOperationCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyLineIsWalked_data();
    void everyLineIsWalked();
    void applicationOnlyClientIsRefusedAccountLines_data();
    void applicationOnlyClientIsRefusedAccountLines();
    void linesWithoutOwnPathAreNotStarted_data();
    void linesWithoutOwnPathAreNotStarted();
    void everyDeclaredRequestCallHasABody_data();
    void everyDeclaredRequestCallHasABody();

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
        const Line& entry = catalogueLines[line];
        if (hasOwnPath(entry.operation)
            || (hasCallerAddress(entry.operation) && entry.route != Route::None))
            QTest::newRow(entry.name) << line;
    }
}

void TestOperationCatalogue::everyLineIsWalked()
{
    QFETCH(int, line);
    const Line& walked = catalogueLines[line];
    QVERIFY2(walked.watch, "a line with a path must have a result signal");
    QVERIFY2(walked.start, "a line with a path must have a public call");

    WalkClient client;
    QVERIFY(client.make(&m_service));
    QList<int> answered;
    walked.watch(client.call.api, this, &answered);

    // A canned answer: the walk is about the request and the routing of its result, not
    // about what the service knows.
    const WalkRequest request = walkRequestFor(walked, m_service);
    const QByteArray& path = request.path;
    m_service.clearRequests();
    m_service.rawNext(path, "[]");
    QVERIFY2(client.start(walked, request.args), "the public call refused to start its line");
    const int queryId = client.call.queryId;
    QVERIFY(queryId >= 0);

    QTRY_COMPARE_WITH_TIMEOUT(answered, QList<int> { queryId }, 30000);
    QCOMPARE(m_service.requestCount(path), 1);
    QCOMPARE(m_service.lastRequest(path).method, methodOf(walked.operation));
    // The client handled the result and told the application about its query.
    QTRY_VERIFY_WITH_TIMEOUT(!client.client.recorder->forQuery(queryId).isEmpty(), 30000);
    // Nothing but the line's own request left for the call.
    QVERIFY(client.client.markerAnswered());
    QCOMPARE(m_service.requests().size(), 2);
}

void TestOperationCatalogue::applicationOnlyClientIsRefusedAccountLines_data()
{
    QTest::addColumn<int>("line");
    for (int line = 0; line < int(std::size(catalogueLines)); ++line) {
        const Line& entry = catalogueLines[line];
        if (hasOwnPath(entry.operation) && entry.route == Route::Facade)
            QTest::newRow(entry.name) << line;
    }
}

void TestOperationCatalogue::applicationOnlyClientIsRefusedAccountLines()
{
    // A client signed in as the application alone starts what the application's token
    // serves and refuses, before anything is sent, what needs the account's. The service
    // does not know the token: whether the request left is what counts here.
    QFETCH(int, line);
    const Line& walked = catalogueLines[line];
    WalkClient client;
    QVERIFY(client.make(&m_service, true));
    client.call.twitter->setBearerToken(QStringLiteral("walk-bearer"));
    m_service.clearRequests();
    const bool started = client.start(walked, argumentsFor(walked.operation));
    if (Tw::accessOf(walked.operation) == Tw::OperationAccess::Account) {
        QVERIFY2(!started, "an account's line was started for the application alone");
        QCOMPARE(client.call.queryId, -1);
    } else {
        QVERIFY2(started, "a line the application's token serves was refused");
        const int queryId = client.call.queryId;
        QVERIFY(queryId >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(!client.client.recorder->forQuery(queryId).isEmpty(), 30000);
        QCOMPARE(m_service.requestCount(wirePathOf(walked.operation)), 1);
    }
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
    WalkClient client;
    QVERIFY(client.make(&m_service));
    m_service.clearRequests();
    int queryId = -1;
    QVERIFY(!Tw::TwitterApiPrivate::get(client.call.api)
                 ->startOperation(walked.operation, argumentsFor(walked.operation), &queryId));
    QVERIFY(client.client.markerAnswered());
    QCOMPARE(m_service.requests().size(), 1);
}

void TestOperationCatalogue::everyDeclaredRequestCallHasABody_data()
{
    // The calls of the public headers that take a request's arguments and its query id:
    // most of their bodies come from a catalogue line, and a line taken away would leave
    // its declarations without one, which only a caller's link notices.
    QTest::addColumn<QByteArray>("symbol");
    const struct {
        const char* header;
        QByteArray scope; // the class in the symbol's encoding
    } classes[] = { { "twitter.h", "7Twitter" }, { "twitterapi.h", "10TwitterApi" } };
    static const QRegularExpression declaration(QStringLiteral(
        "\\b(\\w+)\\(\\s*const QMap<QString, QString>& args,\\s*int\\* queryId\\);"));
    for (const auto& declared : classes) {
        QFile file(QStringLiteral(QN_SOURCE_DIR "/include/") + QLatin1String(declared.header));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString text = QString::fromUtf8(file.readAll());
        int found = 0;
        auto it = declaration.globalMatch(text);
        while (it.hasNext()) {
            const QByteArray name = it.next().captured(1).toLatin1();
            // Tw::<class>::<name>(const QMap<QString, QString>&, int*) as the linker names it.
            const QByteArray symbol = "_ZN2Tw" + declared.scope + QByteArray::number(name.size())
                + name + "ERK4QMapI7QStringS2_EPi";
            QTest::newRow(
                qPrintable(QLatin1String(declared.header) + QLatin1Char(' ') + QLatin1String(name)))
                << symbol;
            ++found;
        }
        QVERIFY2(found > 0, declared.header);
    }
}

void TestOperationCatalogue::everyDeclaredRequestCallHasABody()
{
#if defined(__GNUC__) && defined(__linux__)
    QFETCH(QByteArray, symbol);
    // The test links the library: its exported calls are found among the loaded symbols.
    QVERIFY2(dlsym(RTLD_DEFAULT, symbol.constData()),
        "declared in a public header, but the library defines no such call");
#else
    QSKIP("reads the symbols of the library as the Itanium C++ ABI names them");
#endif
}

QTEST_MAIN(TestOperationCatalogue)
#include "tst_operationcatalogue.moc"
