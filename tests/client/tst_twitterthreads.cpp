// A client follows Qt's thread rules: moved with moveToThread() before or after init(), it
// works on its new thread (its cache connection opened again there, its requests and timers
// with it); called from a thread it does not live in, it refuses at once and says why. A
// model on another thread than its client is refused the same way and never crashes.

#include "localservice.h"

#include "timelinemodel.h"
#include "twitter.h"
#include "twlogger.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Qt passes a queued call to another thread under its own locks, which ThreadSanitizer
// does not see in an uninstrumented Qt; the test tells it of the hand-over.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#else
static void __tsan_acquire(void*) { }
static void __tsan_release(void*) { }
#endif

using Tw::Twitter;

namespace {

constexpr int kTimeout = 20000;

// Messages of every thread, kept for the test thread; Qt's own complaints about objects
// used from the wrong thread show a fault even when nothing crashes.
std::mutex g_messagesLock;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(g_messagesLock);
        g_messages << text;
    }
    g_previousHandler(type, context, text);
}

QStringList takeMessages()
{
    std::lock_guard<std::mutex> lock(g_messagesLock);
    return std::exchange(g_messages, QStringList());
}

// Qt's warnings for an object, a timer, a socket or a database connection used from a
// thread that does not own it.
QStringList wrongThreadComplaints(const QStringList& messages)
{
    QStringList found;
    for (const QString& text : messages) {
        if (text.contains(QLatin1String("does not belong to the calling thread"))
            || text.contains(QLatin1String("cannot be started from another thread"))
            || text.contains(QLatin1String("cannot be stopped from another thread"))
            || text.contains(QLatin1String("Cannot create children for a parent"))
            || text.contains(QLatin1String("Socket notifiers cannot be"))
            || text.contains(QLatin1String("Cannot send events to objects owned by")))
            found << text;
    }
    return found;
}

// Lives on the test thread: the client's results reach it through queued connections.
class Inbox : public QObject {
    Q_OBJECT
public:
    QHash<int, QVariantList> timelines;
    QList<int> errors;

    void follow(Twitter* twitter)
    {
        connect(twitter, &Twitter::timelineUpdated, this, &Inbox::onTimeline);
        connect(twitter, &Twitter::networkRequestError, this, &Inbox::onError);
    }

public Q_SLOTS:
    void onTimeline(TimelineType::TimelineType, const QVariantList& data, int queryId)
    {
        QVERIFY(QThread::currentThread() == thread());
        timelines.insert(queryId, data);
    }
    void onError(int queryId, const QVariantMap&) { errors << queryId; }
};

// Runs jobs posted to it on the thread it lives in.
class Runner : public QObject {
public:
    struct Job : QEvent {
        explicit Job(std::function<void()> run)
            : QEvent(QEvent::User)
            , run(std::move(run))
        {
        }
        std::function<void()> run;
    };

protected:
    bool event(QEvent* event) override
    {
        __tsan_acquire(event);
        if (event->type() != QEvent::User)
            return QObject::event(event);
        static_cast<Job*>(event)->run();
        return true;
    }
};

std::mutex g_runnersLock;
std::map<QThread*, Runner*> g_runners;

// A thread with an event loop, and the runner that carries jobs to it.
struct Worker {
    QThread thread;
    Runner runner;

    Worker()
    {
        runner.moveToThread(&thread);
        std::lock_guard<std::mutex> lock(g_runnersLock);
        g_runners[&thread] = &runner;
    }
    ~Worker()
    {
        thread.quit();
        thread.wait();
        std::lock_guard<std::mutex> lock(g_runnersLock);
        g_runners.erase(&thread);
    }
};

// Runs \a job on the thread \a context lives in and returns its result. The job travels in
// an event that only the receiving thread touches once it is posted.
template <typename Job> auto runOn(QObject* context, Job job)
{
    if (context->thread() == QThread::currentThread())
        return job();
    Runner* runner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_runnersLock);
        runner = g_runners.at(context->thread());
    }
    std::promise<decltype(job())> done;
    std::future<decltype(job())> result = done.get_future();
    auto* event = new Runner::Job([&] { done.set_value(job()); });
    __tsan_release(event);
    QCoreApplication::postEvent(runner, event);
    return result.get();
}

// What a cache-first read of the home timeline gave on the client's thread.
struct Read {
    Twitter::ReturnCode code = Twitter::NotReady;
    int cached = -1;
    int queryId = -1;
};

Read readHome(Twitter* twitter, Twitter::RetrieveBehavior behavior)
{
    Read read;
    QVariantList cached;
    read.code = twitter->retrieveTimelineResources(
        &cached, &read.queryId, TimelineType::HomeTimeline, {}, behavior);
    read.cached = cached.size();
    return read;
}

} // namespace

class TestTwitterThreads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void movedClientWorks_data();
    void movedClientWorks();
    void callFromAnotherThreadIsRefused();
    void modelOnAnotherThread();

private:
    Twitter* makeClient();
    // Asks for the home timeline on the client's thread and waits for the page.
    QVariantList fetchHome(Twitter* twitter, Inbox* inbox, int* cachedBefore);
    // Destroys \a twitter on the thread it lives in.
    void destroy(Twitter* twitter);

    LocalService m_service;
    std::unique_ptr<QTemporaryDir> m_cacheHome;
};

void TestTwitterThreads::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment(true);
    g_previousHandler = qInstallMessageHandler(keepMessage);
}

void TestTwitterThreads::init()
{
    m_cacheHome.reset(new QTemporaryDir);
    QVERIFY(m_cacheHome->isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome->path()));
    takeMessages();
}

void TestTwitterThreads::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

Twitter* TestTwitterThreads::makeClient()
{
    return new Twitter(LocalService::accessToken(), LocalService::accessTokenSecret(),
        LocalService::accountId(), LocalService::screenName(), LocalService::consumerKey(),
        LocalService::consumerSecret());
}

QVariantList TestTwitterThreads::fetchHome(Twitter* twitter, Inbox* inbox, int* cachedBefore)
{
    const Read read
        = runOn(twitter, [twitter] { return readHome(twitter, Twitter::CacheAndNetwork); });
    if (read.code != Twitter::Ok || read.queryId < 0)
        return {};
    *cachedBefore = read.cached;
    if (!QTest::qWaitFor([&] { return inbox->timelines.contains(read.queryId); }, kTimeout))
        return {};
    return inbox->timelines.value(read.queryId);
}

void TestTwitterThreads::destroy(Twitter* twitter)
{
    runOn(twitter, [twitter] {
        delete twitter;
        return true;
    });
}

void TestTwitterThreads::movedClientWorks_data()
{
    QTest::addColumn<bool>("initFirst");
    QTest::addColumn<bool>("backAgain");
    QTest::addColumn<bool>("upkeep");
    QTest::newRow("moved before init") << false << false << false;
    QTest::newRow("moved after init") << true << false << false;
    QTest::newRow("moved after init and back") << true << true << false;
    QTest::newRow("moved during an upkeep") << true << false << true;
}

void TestTwitterThreads::movedClientWorks()
{
    QFETCH(bool, initFirst);
    QFETCH(bool, backAgain);
    QFETCH(bool, upkeep);

    Worker worker;
    worker.thread.start();
    Twitter* twitter = makeClient();
    auto cleanup = qScopeGuard([&] { destroy(twitter); });
    Inbox inbox;
    inbox.follow(twitter);

    int cached = -1;
    if (initFirst) {
        QVERIFY(twitter->init());
        // Something in the cache, opened on this thread, to be read on the next one.
        QVERIFY(!fetchHome(twitter, &inbox, &cached).isEmpty());
        QCOMPARE(cached, 0);
    }
    // The upkeep's steps and its compaction thread belong to the old thread: it stops.
    if (upkeep)
        twitter->deleteOldStuff();

    twitter->moveToThread(&worker.thread);
    QCOMPARE(twitter->thread(), &worker.thread);
    if (!initFirst)
        QVERIFY(runOn(twitter, [twitter] { return twitter->init(); }));

    // On its new thread the client reads its cache and fetches a page; the page is stored
    // before it is reported, so a read made after it holds it.
    const QVariantList page = fetchHome(twitter, &inbox, &cached);
    QVERIFY(!page.isEmpty());
    QCOMPARE(cached, initFirst ? page.size() : 0);
    const Read after = runOn(twitter, [twitter] { return readHome(twitter, Twitter::CacheOnly); });
    QCOMPARE(after.code, Twitter::Ok);
    QCOMPARE(after.cached, page.size());

    if (backAgain) {
        // Only the thread a client lives in may push it on.
        QThread* home = thread();
        runOn(twitter, [twitter, home] {
            twitter->moveToThread(home);
            return true;
        });
        QCOMPARE(twitter->thread(), thread());
        QVERIFY(!fetchHome(twitter, &inbox, &cached).isEmpty());
        QCOMPARE(cached, page.size());
    }
    QVERIFY(inbox.errors.isEmpty());
    const QStringList complaints = wrongThreadComplaints(takeMessages());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
}

void TestTwitterThreads::callFromAnotherThreadIsRefused()
{
    std::unique_ptr<Twitter> twitter(makeClient());
    QVERIFY(twitter->init());
    Inbox inbox;
    inbox.follow(twitter.get());
    m_service.clearRequests();

    Read read;
    bool cancelled = true;
    bool initialized = true;
    std::thread other([&] {
        read = readHome(twitter.get(), Twitter::CacheAndNetwork);
        cancelled = twitter->cancelQuery(1);
        initialized = twitter->init();
    });
    other.join();

    QCOMPARE(read.code, Twitter::NotReady);
    QCOMPARE(read.cached, 0);
    QCOMPARE(read.queryId, -1);
    QVERIFY(!cancelled);
    QVERIFY(!initialized);
    const QStringList messages = takeMessages();
    const QStringList refusals
        = messages.filter(QStringLiteral("called from a thread the client does not live in"));
    QCOMPARE(refusals.size(), 3);
    QVERIFY2(refusals.first().contains(QLatin1String("retrieveTimelineResources")),
        qPrintable(refusals.first()));
    QVERIFY(wrongThreadComplaints(messages).isEmpty());

    // Nothing was sent, and the client still works on its own thread.
    int cached = -1;
    QVERIFY(!fetchHome(twitter.get(), &inbox, &cached).isEmpty());
    QCOMPARE(m_service.requests().size(), 1);
}

void TestTwitterThreads::modelOnAnotherThread()
{
    Worker worker;
    worker.thread.start();
    Twitter* twitter = makeClient();
    auto cleanup = qScopeGuard([&] { destroy(twitter); });
    QVERIFY(twitter->init());
    twitter->moveToThread(&worker.thread);

    // The model's reads are refused: it stays empty, says why, and nothing crashes.
    Tw::TimelineModel model;
    model.setTimelineType(TimelineType::HomeTimeline);
    model.setClient(twitter);
    QStringList messages;
    QVERIFY(QTest::qWaitFor(
        [&] {
            messages << takeMessages();
            return !messages
                        .filter(QStringLiteral("called from a thread the client does not "
                                               "live in"))
                        .isEmpty();
        },
        kTimeout));
    QVERIFY(wrongThreadComplaints(messages).isEmpty());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.isLoading());

    // Back on the model's thread, the same client fills it.
    QThread* home = thread();
    runOn(twitter, [twitter, home] {
        twitter->moveToThread(home);
        return true;
    });
    model.reload();
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0, kTimeout);
    QVERIFY(wrongThreadComplaints(takeMessages()).isEmpty());
}

QTEST_GUILESS_MAIN(TestTwitterThreads)
#include "tst_twitterthreads.moc"
