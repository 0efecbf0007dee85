/*
 * Records every signal the Tw::Twitter facade emits, as a name plus its arguments converted to
 * variants, so tests can find results afterwards. The constructor connects each listed signal
 * through watch, and the connected lambda appends an Emission to emissions in arrival order. of,
 * count and forQuery filter that list, all relying on queryIdOf to pick the query id out of an
 * emission. jsonFixture loads reply fixtures from the service fixtures directory.
 */
#ifndef SIGNALRECORDER_H
#define SIGNALRECORDER_H

// A recorder of the facade's signals, and fixtures of the service's replies.

#include "twitter.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaMethod>
#include <QtTest/QtTest>

#include <type_traits>

namespace ClientTest {

// Signal arguments as variants; request kinds become plain ints so that tests need no
// meta-type registration.
template <typename T> QVariant toVariant(const T& value)
{
    // is_enum_v also covers scoped enums, which have no implicit conversion to int, hence the
    // explicit cast.
    if constexpr (std::is_enum_v<T>)
        return QVariant(int(value));
    else
        return QVariant::fromValue(value);
}

// For an exact QMap<QString, QString>, overload resolution prefers this non-template, so such
// arguments are recorded as QVariantMap.
inline QVariant toVariant(const QMap<QString, QString>& map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// signal holds the name given to watch, not the meta-object signature.
struct Emission {
    QByteArray signal;
    QVariantList args;
};

// Records every emission of the facade's signals, in order.
class Recorder : public QObject {
public:
    // Only signals listed here are recorded, and each under exactly the name tests look up.
    explicit Recorder(Tw::Twitter* twitter)
        : m_twitter(twitter)
    {
        using T = Tw::Twitter;
        watch(&T::networkRequestError, "networkRequestError");
        watch(&T::errorWarning, "errorWarning");
        watch(&T::timelineUpdated, "timelineUpdated");
        watch(&T::accountUpdated, "accountUpdated");
        watch(&T::userUpdated, "userUpdated");
        watch(&T::directMessageUpdated, "directMessageUpdated");
        watch(&T::trendsUpdated, "trendsUpdated");
        watch(&T::statusUpdated, "statusUpdated");
        watch(&T::statusWritten, "statusWritten");
        watch(&T::statusDeleted, "statusDeleted");
        watch(&T::statusRetweeted, "statusRetweeted");
        watch(&T::directMessageWritten, "directMessageWritten");
        watch(&T::directMessageDeleted, "directMessageDeleted");
        watch(&T::friedsAndFollowersUpdated, "friedsAndFollowersUpdated");
        watch(&T::favoritesUpdated, "favoritesUpdated");
        watch(&T::favoriteCreated, "favoriteCreated");
        watch(&T::favoriteDestroyed, "favoriteDestroyed");
        watch(&T::searchCompleted, "searchCompleted");
        watch(&T::savedSearchCompleted, "savedSearchCompleted");
        watch(&T::friendshipFetched, "friendshipFetched");
        watch(&T::friendshipCreated, "friendshipCreated");
        watch(&T::friendshipDestroyed, "friendshipDestroyed");
        watch(&T::blockCreated, "blockCreated");
        watch(&T::blockDestroyed, "blockDestroyed");
        watch(&T::blockedUsersList, "blockedUsersList");
        watch(&T::blockedIdsList, "blockedIdsList");
        watch(&T::geoCompleted, "geoCompleted");
        watch(&T::listCompleted, "listCompleted");
        watch(&T::legalCompleted, "legalCompleted");
        watch(&T::helpRetrieved, "helpRetrieved");
        watch(&T::streamObject, "streamObject");
        watch(&T::tinyUrlImageLoaded, "tinyUrlImageLoaded");
        watch(&T::urlToTCoConverted, "urlToTCoConverted");
        watch(&T::postedStatusWithMedia, "postedStatusWithMedia");
        watch(&T::mediaUploaded, "mediaUploaded");
        watch(&T::statusRetweets, "statusRetweets");
        watch(&T::statusRetweetedBy, "statusRetweetedBy");
        watch(&T::statusRetweetedByIds, "statusRetweetedByIds");
        watch(&T::statusUnretweeted, "statusUnretweeted");
        watch(&T::muteCreated, "muteCreated");
        watch(&T::muteDestroyed, "muteDestroyed");
        watch(&T::mutedUsersList, "mutedUsersList");
        watch(&T::mutedIdsList, "mutedIdsList");
    }

    // Grows for the recorder's whole life, so tests tell requests apart by query id.
    QList<Emission> emissions;

    // The query id an emission carries: the first argument of networkRequestError, the last
    // of every other result signal; stream objects carry none.
    static int queryIdOf(const Emission& e)
    {
        // INT_MIN stands for no query id, and of and count use the same value as their wildcard.
        // For example, timelineUpdated ending in 7 yields 7.
        if (e.signal == "streamObject" || e.args.isEmpty())
            return INT_MIN;
        return e.signal == "networkRequestError" ? e.args.first().toInt() : e.args.last().toInt();
    }

    // Emissions of \a signal, optionally only those carrying \a queryId.
    QList<Emission> of(const QByteArray& signal, int queryId = INT_MIN) const
    {
        QList<Emission> found;
        for (const Emission& e : emissions) {
            if (e.signal == signal && (queryId == INT_MIN || queryIdOf(e) == queryId))
                found.append(e);
        }
        return found;
    }
    int count(const QByteArray& signal, int queryId = INT_MIN) const
    {
        return of(signal, queryId).size();
    }
    // Anything carrying \a queryId as its last argument (results and errors alike).
    QList<Emission> forQuery(int queryId) const
    {
        QList<Emission> found;
        for (const Emission& e : emissions) {
            if (queryIdOf(e) == queryId)
                found.append(e);
        }
        return found;
    }

    // Args is deduced from the signal pointer, which gives the lambda the exact parameter list;
    // each argument is converted in order. Using this as context ends the connection when the
    // recorder is destroyed.
    template <typename... Args> void watch(void (Tw::Twitter::*signal)(Args...), const char* name)
    {
        QObject::connect(m_twitter, signal, this, [this, name](Args... args) {
            emissions.append({ QByteArray(name), QVariantList { toVariant(args)... } });
        });
    }

private:
    Tw::Twitter* m_twitter;
};

inline QVariantList jsonFixture(const QString& name)
{
    // QN_FIXTURES_DIR must expand to a string literal, since it is joined to "/service/" at
    // compile time.
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/") + name);
    // A file that cannot be opened gives an empty list, the same as an empty JSON array.
    if (!file.open(QIODevice::ReadOnly))
        return QVariantList();
    const QVariant value = QJsonDocument::fromJson(file.readAll()).toVariant();
    // A top-level array is returned as it is. Any other value, such as a single object, is wrapped
    // as a one-element list.
    return value.type() == QVariant::List ? value.toList() : QVariantList { value };
}

} // namespace ClientTest

#endif // SIGNALRECORDER_H
