// Tw::UserListModel against the local service under QAbstractItemModelTester: friends and
// followers from the cache and the service, paging of the looked-up users, list members.

#include "clienttestsupport.h"

#include "userlistmodel.h"

#include <QtTest/QAbstractItemModelTester>

using ClientTest::Client;
using Tw::Twitter;
using Tw::UserListModel;

namespace {

// Every wait on the model or the service in this file gives up after this many milliseconds (15
// s).
constexpr int kTimeout = 15000;

// Reads the rows in row order; callers sort the result before comparing, so only the set of names
// counts, and an empty model gives an empty list.
QStringList screenNames(const UserListModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row).data(UserListModel::ScreenNameRole).toString();
    return names;
}

// Follows the model to its end, one page after the other.
void fetchAll(UserListModel* model)
{
    // Each fetchMore() is waited out before canFetchMore() is asked again, so a page is requested
    // only after the previous one arrived; the cap of 20 pages ends the loop even if
    // canFetchMore() never turns false.
    for (int pages = 0; pages < 20 && model->canFetchMore(); ++pages) {
        model->fetchMore();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kTimeout);
    }
}

} // namespace

// Each case makes its own Client against the one LocalService started in initTestCase(), so cases
// share the service's data but not a client.
class TestUserListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void friendsAndFollowers_data();
    void friendsAndFollowers();
    void secondFillComesFromTheCache();
    void listMembers();
    void onlyTheAccountsFriendsAreRecorded_data();
    void onlyTheAccountsFriendsAreRecorded();

private:
    LocalService m_service;
};

void TestUserListModel::initTestCase()
{
    // If the service cannot start, its error string is printed and the whole test case fails.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestUserListModel::friendsAndFollowers_data()
{
    // The kind travels as an int and is cast back to UserListModel::Kind when the model is set up.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QStringList>("expected");
    // With a page size of 2, these four followers take at least two pages, so the case only passes
    // if fetchAll() follows the paging.
    QTest::newRow("own followers")
        << int(UserListModel::Followers) << LocalService::screenName()
        << QStringList { "mira_k", "jonas_ae", "outsider", "second_nest" };
    QTest::newRow("friends of another")
        << int(UserListModel::Friends) << "mira_k" << QStringList { "quillnest", "jonas_ae" };
}

void TestUserListModel::friendsAndFollowers()
{
    QFETCH(int, kind);
    QFETCH(QString, screenName);
    QFETCH(QStringList, expected);
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    UserListModel model;
    // The tester checks the model's invariants on every change and reports a breach as a QtTest
    // failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Made before the client is set, so a reset caused by any setter is counted too.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setPageSize(2);
    model.setClient(client.twitter.get());
    model.setKind(UserListModel::Kind(kind));
    model.setScreenName(screenName);
    // Waits for the first page to be in and nothing still loading before paging on.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0 && !model.isLoading(), kTimeout);
    fetchAll(&model);
    QStringList names = screenNames(model);
    QStringList sortedNames = names, sortedExpected = expected;
    sortedNames.sort();
    sortedExpected.sort();
    QCOMPARE(sortedNames, sortedExpected);
    // The whole fill, from the setters to the last page, must cause exactly one reset; every later
    // page has to arrive without one.
    QCOMPARE(resets.count(), 1);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QVERIFY(!index.data(UserListModel::IdRole).toString().isEmpty());
        QVERIFY(!index.data(UserListModel::NameRole).toString().isEmpty());
        // Avatars are stored after the rows appear, so each row's file is waited for rather than
        // checked once.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(model.index(row).data(UserListModel::AvatarRole).toString()), kTimeout);
    }
}

void TestUserListModel::secondFillComesFromTheCache()
{
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    QStringList served;
    {
        // The first model lives in its own scope and is gone before the second is made; only what
        // the shared client kept can fill the second.
        UserListModel first;
        first.setClient(client.twitter.get());
        first.setScreenName(LocalService::screenName());
        QTRY_VERIFY_WITH_TIMEOUT(first.rowCount() > 0 && !first.isLoading(), kTimeout);
        fetchAll(&first);
        served = screenNames(first);
    }
    UserListModel second;
    QAbstractItemModelTester tester(
        &second, QAbstractItemModelTester::FailureReportingMode::QtTest);
    second.setClient(client.twitter.get());
    second.setScreenName(LocalService::screenName());
    // The rows are read right after reload() with no wait, so reload() must fill them from the
    // cache before it returns.
    second.reload();
    QStringList cached = screenNames(second);
    cached.sort();
    served.sort();
    QCOMPARE(cached, served);
}

void TestUserListModel::listMembers()
{
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    // Made before retrieveList() so that a completion arriving early is still counted.
    QSignalSpy lists(client.twitter.get(), &Twitter::listCompleted);
    int queryId = -1;
    QCOMPARE(client.twitter->retrieveList(
                 ListType::ListsList, { { "screen_name", LocalService::screenName() } }, &queryId),
        Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 1, kTimeout);
    QString listId;
    // The lists are the signal's second argument; they come either as a plain list or as one map
    // holding them under "lists", and both shapes are accepted.
    QVariantList items = lists.first().at(1).toList();
    if (items.value(0).toMap().contains("lists"))
        items = items.value(0).toMap().value("lists").toList();
    for (const QVariant& item : qAsConst(items)) {
        if (item.toMap().value("slug").toString() == QLatin1String("close-friends"))
            listId = item.toMap().value("id_str").toString();
    }
    // Fails the case if no list with that slug was returned; if several match, the last one's id
    // is used.
    QVERIFY(!listId.isEmpty());

    UserListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setClient(client.twitter.get());
    // ListMembers takes the list by id, so no screen name is set here.
    model.setKind(UserListModel::ListMembers);
    model.setListId(listId);
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0 && !model.isLoading(), kTimeout);
    fetchAll(&model);
    QStringList names = screenNames(model);
    names.sort();
    QCOMPARE(names, QStringList({ "jonas_ae", "mira_k" }));
}

void TestUserListModel::onlyTheAccountsFriendsAreRecorded_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QStringList>("friends");
    // The account follows mira_k, jonas_ae and li_wei; mira_k follows the account and
    // jonas_ae; the account's followers are mira_k, jonas_ae, outsider and second_nest.
    QTest::newRow("own friends") << int(UserListModel::Friends) << LocalService::screenName()
                                 << QStringList { "jonas_ae", "li_wei", "mira_k" };
    // Of the four followers, only mira_k and jonas_ae are ones the account follows, so only they
    // are recorded.
    QTest::newRow("own followers") << int(UserListModel::Followers) << LocalService::screenName()
                                   << QStringList { "jonas_ae", "mira_k" };
    // mira_k follows the account and jonas_ae; the account is not recorded as its own friend,
    // which leaves only jonas_ae.
    QTest::newRow("friends of another")
        << int(UserListModel::Friends) << "mira_k" << QStringList { "jonas_ae" };
    QTest::newRow("followers of another")
        << int(UserListModel::Followers) << "jonas_ae" << QStringList { "mira_k" };
}

// Showing users looks them up by id; the cache then knows them, but only those the account
// follows become its friends: a follower, or the account itself among another user's
// friends, does not.
void TestUserListModel::onlyTheAccountsFriendsAreRecorded()
{
    QFETCH(int, kind);
    QFETCH(QString, screenName);
    QFETCH(QStringList, friends);
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    UserListModel model;
    model.setClient(client.twitter.get());
    model.setKind(UserListModel::Kind(kind));
    model.setScreenName(screenName);
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0 && !model.isLoading(), kTimeout);
    fetchAll(&model);
    QVERIFY(client.markerAnswered());

    QVariantList cached;
    // CacheOnly answers from the cache without asking the service, so the names are exactly what
    // the fill recorded.
    QCOMPARE(client.twitter->retrieveFaFResources(&cached, FriendsFollowersType::FriendsIds,
                 { { "screen_name", LocalService::screenName() } }, nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    QStringList names;
    for (const QVariant& item : qAsConst(cached)) {
        const QVariantMap user = item.toMap();
        // A cached entry is either a user map, read for its screen name, or a bare value taken as
        // its string.
        names << (user.isEmpty() ? item.toString() : user.value("screen_name").toString());
    }
    names.sort();
    QCOMPARE(names, friends);
}

// Runs with a QCoreApplication: the model tests need no GUI.
QTEST_GUILESS_MAIN(TestUserListModel)
#include "tst_userlistmodel.moc"
