// Every role a list model declares has a name, a value on every row and its line in the
// documentation: the names in the header's comments and the README's tables are those of
// roleNames(), and the README's tables are made from the header and the model.

#include "../common/generatedtext.h"
#include "clienttestsupport.h"

#include "timelinemodel.h"
#include "userlistmodel.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>

using ClientTest::Client;
using Tw::TimelineModel;
using Tw::UserListModel;

namespace {

// Milliseconds that fill() waits for the model's first rows before the case fails.
constexpr int kTimeout = 15000;

// What the header says of each role: its enumerator, its name in brackets, what it holds.
struct HeaderRole {
    // The enumerator's identifier, which always ends in Role because the line pattern requires it.
    QString enumerator;
    QString name;
    QString description;
};

// Reads the header from the source tree's include directory. It returns an empty vector when the
// file can't be opened, so the size comparison in everyRoleIsNamedAndAnswered fails instead of the
// case passing with nothing to check.
QVector<HeaderRole> headerRoles(const QString& header)
{
    QFile file(QStringLiteral(QN_SOURCE_DIR "/include/") + header);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A matching line starts with an identifier ending in Role and may have slash-free text such
    // as an initializer after it. It then needs a //!< comment that opens with the quoted name in
    // parentheses, and the rest of the line is the description. For example, FooRole =
    // Qt::UserRole + 1, //!< ("foo") the foo gives FooRole, foo and "the foo".
    static const QRegularExpression line(
        QStringLiteral("^\\s*(\\w+Role)\\b[^/]*//!<\\s*\\(\"(\\w+)\"\\)\\s*(.*)$"));
    QVector<HeaderRole> roles;
    // Lines are kept in file order, because the test pairs the i-th match with the i-th
    // enumerator.
    for (const QString& text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            roles.append({ match.captured(1), match.captured(2), match.captured(3) });
    }
    return roles;
}

// One model under test: filled from the local service, its Roles enumeration, its header
// and the role Qt::DisplayRole repeats.
struct Subject {
    QString title;
    QString header;
    // The model's Roles enumeration. Only readmeListsTheRoles builds a Subject, and it never reads
    // this field.
    QMetaEnum roles;
    // The role whose value Qt::DisplayRole must repeat. Its roleNames() entry fills the last table
    // row.
    int displayAs;
};

// Builds the README table for one model: a title row, a separator, one row per documented role in
// header order, and a final row for display. Role names and descriptions come from the header.
// Only the display row reads roleNames(), and the other test ties the header names to roleNames().
QStringList markdown(const Subject& subject, const QAbstractItemModel& model)
{
    const QHash<int, QByteArray> names = model.roleNames();
    QStringList lines { QStringLiteral("| `%1` role | value |").arg(subject.title),
        QStringLiteral("|---|---|") };
    for (const HeaderRole& role : headerRoles(subject.header))
        lines << QStringLiteral("| `%1` | %2 |").arg(role.name, role.description);
    lines << QStringLiteral("| `display` | the same as `%1` (Qt::DisplayRole) |")
                 .arg(QString::fromLatin1(names.value(subject.displayAs)));
    return lines;
}

} // namespace

class TestModelRoles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyRoleIsNamedAndAnswered_data();
    void everyRoleIsNamedAndAnswered();
    void readmeListsTheRoles();

private:
    // Gives the model a client and waits for rows. A QVERIFY failure here returns only from fill,
    // so callers must check QTest::currentTestFailed() afterwards.
    void fill(QAbstractItemModel* model, Client* client);
    LocalService m_service;
};

void TestModelRoles::initTestCase()
{
    // If initTestCase fails, QtTest runs none of the test functions. So the service is started
    // once here and shared by every case.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestModelRoles::fill(QAbstractItemModel* model, Client* client)
{
    QVERIFY(client->make(&m_service));
    QVERIFY(client->twitter->init());
    if (auto* timeline = qobject_cast<TimelineModel*>(model)) {
        timeline->setClient(client->twitter.get());
    } else if (auto* users = qobject_cast<UserListModel*>(model)) {
        users->setClient(client->twitter.get());
        users->setKind(UserListModel::Followers);
        // Lists the followers of the service's own screen name.
        users->setScreenName(LocalService::screenName());
    }
    // At least one row is required, because the per-row checks below would pass without checking
    // anything on an empty model.
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 0, kTimeout);
}

void TestModelRoles::everyRoleIsNamedAndAnswered_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("timeline") << "timeline";
    QTest::newRow("users") << "users";
}

void TestModelRoles::everyRoleIsNamedAndAnswered()
{
    QFETCH(QString, model);
    TimelineModel timeline;
    UserListModel users;
    const bool isTimeline = model == QLatin1String("timeline");
    // Both models are built on the stack for each data row, but only the chosen one is filled and
    // checked.
    QAbstractItemModel* subject = isTimeline ? static_cast<QAbstractItemModel*>(&timeline) : &users;
    const QMetaEnum roles = isTimeline ? QMetaEnum::fromType<TimelineModel::Roles>()
                                       : QMetaEnum::fromType<UserListModel::Roles>();
    const int displayAs
        = isTimeline ? int(TimelineModel::TextRole) : int(UserListModel::ScreenNameRole);
    // The documented roles of the chosen model's header, paired below with its enumerators by
    // index.
    const QVector<HeaderRole> documented = headerRoles(
        isTimeline ? QStringLiteral("timelinemodel.h") : QStringLiteral("userlistmodel.h"));
    Client client;
    fill(subject, &client);
    // Stops here if fill failed, since the checks below need a filled model.
    if (QTest::currentTestFailed())
        return;

    const QHash<int, QByteArray> names = subject->roleNames();
    QCOMPARE(names.value(Qt::DisplayRole), QByteArray("display"));
    QSet<QByteArray> distinct;
    // Walks the enumerators in declaration order. documented.value(i) gives an empty HeaderRole
    // when the header has fewer role lines, so a missing line fails the comparison instead of
    // reading out of range.
    for (int i = 0; i < roles.keyCount(); ++i) {
        const int role = roles.value(i);
        const QByteArray key(roles.key(i));
        QVERIFY2(names.contains(role),
            qPrintable(
                QStringLiteral("%1 has no row in the model's role table").arg(QLatin1String(key))));
        // Collects each role's name. Two enumerators sharing a name leave the set one short and
        // fail the size check after the loop.
        distinct.insert(names.value(role));
        // The header names each role as roleNames() does, in the enumeration's order.
        QCOMPARE(documented.value(i).enumerator, QString::fromLatin1(key));
        QCOMPARE(documented.value(i).name, QString::fromLatin1(names.value(role)));
        // Every row must answer every role with a valid QVariant.
        for (int row = 0; row < subject->rowCount(); ++row)
            QVERIFY2(subject->index(row, 0).data(role).isValid(),
                qPrintable(QStringLiteral("%1 of row %2").arg(QLatin1String(key)).arg(row)));
    }
    QCOMPARE(distinct.size(), roles.keyCount());
    // Nothing but the enumerators and Qt::DisplayRole is named; the header describes each.
    QCOMPARE(names.size(), roles.keyCount() + 1);
    // Extra role lines in the header fail here, because the loop only compared the first keyCount
    // of them.
    QCOMPARE(documented.size(), roles.keyCount());
    for (int row = 0; row < subject->rowCount(); ++row) {
        const QModelIndex index = subject->index(row, 0);
        // Qt::DisplayRole must give the same value as displayAs on each row.
        QCOMPARE(index.data(Qt::DisplayRole), index.data(displayAs));
    }
    // A role no row of the table answers gives nothing.
    QVERIFY(!subject->index(0, 0).data(Qt::UserRole + 500).isValid());
}

void TestModelRoles::readmeListsTheRoles()
{
    // These models are never filled. They are used only for roleNames() in each table's display
    // row.
    TimelineModel timeline;
    UserListModel users;
    QStringList expected
        = markdown({ QStringLiteral("Tw::TimelineModel"), QStringLiteral("timelinemodel.h"),
                       QMetaEnum::fromType<TimelineModel::Roles>(), TimelineModel::TextRole },
            timeline);
    // The empty string puts a blank line between the two tables.
    expected << QString();
    expected << markdown(
        { QStringLiteral("Tw::UserListModel"), QStringLiteral("userlistmodel.h"),
            QMetaEnum::fromType<UserListModel::Roles>(), UserListModel::ScreenNameRole },
        users);
    // Compares the README section labelled "model roles" with the expected lines. An empty result
    // passes, and any other text becomes the failure message.
    const QString problem = GeneratedText::check(
        QStringLiteral(QN_SOURCE_DIR "/README.md"), QStringLiteral("model roles"), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestModelRoles)
#include "tst_modelroles.moc"
