#ifndef TWCACHE_H
#define TWCACHE_H

//! \file twcache.h
//! \brief The per-account SQLite cache of tweets, users, timelines and related records.

#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFlags>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TwCachePrivate;

//! \brief Persistent store of one account: one SQLite file under the cache directory.
//!
//! The file is \c cacheDir + "/twcache" + accountTag + ".db". It holds tweets, users,
//! places, entities, timelines, the follow relation, the block list, the search history,
//! refresh times and the service's help configuration. The personal text fields (user
//! names, locations, descriptions, the follow relation and direct-message texts) are
//! enciphered with Blowfish-CFB when the cipher is available.
//!
//! Records are passed in and out as variant maps keyed by the service's JSON field names,
//! with ids as decimal strings. All operations are synchronous and run on the caller's
//! thread. Every operation that writes reports an UpdateResult; every failure leaves its
//! text in lastErrorDescription(). Each cache object has its own database connection, so
//! several accounts can be open in one process.
class QUILLNEST_EXPORT TwCache : public QObject {
    Q_OBJECT
public:
    //! Result of every operation that writes records.
    enum UpdateResult : int {
        UpdateFailed
        = 0, //!< the cache is not open, or a statement failed (see lastErrorDescription())
        NotModified
        = 1, //!< nothing written: the record existed unchanged, or the offered data was older
        Updated = 2, //!< an existing record was rewritten
        Inserted = 3 //!< a new record was written
    };
    Q_ENUM(UpdateResult)

    //! Options of init(); other bits have no effect.
    enum InitOption : int {
        RecreateDatabase = 0x1, //!< delete the database file before the first open
        ClearDiskCache = 0x4 //!< delete every plain file in the cache directory before opening
    };
    Q_ENUM(InitOption)

    //! A combination of InitOption values.
    typedef QFlags<InitOption> InitOptions;

    //! Tables that logContent() can dump.
    enum CacheType : int {
        FriendsCache = 0 //!< the follow relation
    };
    Q_ENUM(CacheType)

    //! Creates a closed cache whose database lives in \a cacheDir (no trailing separator).
    //! Touches no file.
    explicit TwCache(const QString& cacheDir, QObject* parent = nullptr);
    //! Closes the cache.
    ~TwCache() override;

    //! \name Database
    //! @{

    //! \brief Opens the cache of the account \a accountTag.
    //!
    //! Checks the file's integrity (only when it was not closed cleanly last time), creates
    //! the tables, and checks the schema version and the fingerprint of the key; a corrupt
    //! file, another program's database, a file of another version or a file written with
    //! another key is deleted and built afresh (a bounded number of times). A file that
    //! another connection holds locked past the busy timeout is left alone and init() fails
    //! saying it is in use; so is an enciphered file while the cipher library offers no
    //! Blowfish (libgcrypt in FIPS mode). A file written by an earlier build with a key of
    //! more than 32 bytes holds its personal fields in clear: it is read and kept so.
    //! \param accountTag the account's user id; names the file and enables the cipher.
    //! \param screenName the account's own screen name.
    //! \param keyText the Base64 text of the cipher key; any key of at least one byte
    //! enciphers the personal fields (keys longer than 56 bytes through a digest of them).
    //! \param options RecreateDatabase and/or ClearDiskCache.
    //! \return true when the database is open, sound and at the current schema version;
    //! false when it was already open (nothing changes) or could not be opened.
    bool init(const QString& accountTag, const QString& screenName, const QString& keyText,
        QFlags<TwCache::InitOption> options = QFlags<TwCache::InitOption>());
    //! True from a successful init() until close(), deleteCache() or destruction.
    bool isInitialized() const;
    //! The text of the last failure. After an init() that had to rebuild an unusable
    //! file, it says why the file was rebuilt (its stored data is gone).
    QString lastErrorDescription() const;
    //! Closes the database connection and releases it. The file is made durable and
    //! marked as closed cleanly, so that the next init() need not check it whole.
    void close();
    //! Closes the cache and deletes its database file. False when the cache is not open;
    //! otherwise true, even if the file could not be deleted.
    bool deleteCache();
    //! @}

    //! \name Tweets, entities and places
    //! @{

    //! \brief Stores one tweet or direct message (\a tweet in the service's shape).
    //!
    //! The retweeted tweet is stored first; the author and recipient are stored as users
    //! (unless \a skipUsers), the place once, and entities without duplicates. A tweet
    //! never refers to itself as its retweeted tweet. "contributors", "geo" and
    //! "coordinates" read back as the list or map they were. A tweet deleted earlier in
    //! this cache object's life (deleteTweet()) is not stored again, nor referred to as a retweeted
    //! tweet: an answer that was under way when the deletion came does not bring it back.
    //! \return Inserted for a new row, Updated for a rewritten one, NotModified for a deleted
    //! tweet, UpdateFailed otherwise.
    UpdateResult updateTweet(const QVariantMap& tweet, bool skipUsers);
    //! \brief Rebuilds the stored tweet \a id into \a tweet.
    //!
    //! With \a full, the author ("user"), the direct-message "sender" and "recipient"
    //! are added; the place, the retweeted tweet and the current user's retweet always are;
    //! "entities" with \a withEntities. The retweeted tweet is read one level deep (without
    //! its own retweeted tweet), so stored tweets that name each other still read.
    //! \return true also when the id is not stored (the map is left as it was), and at once
    //! when \a tweet is null; false on a query failure or when the cache is not open.
    bool getTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities);
    //! \brief Removes the tweet \a id, its timeline entries and the references of other
    //! tweets to it.
    //!
    //! The id is remembered for the life of this cache object (the most recent few thousand
    //! deleted ids): updateTweet() and updateTimeline() leave it out from then on.
    bool deleteTweet(const QString& id);
    //! Stores a place (and the places containing it) once.
    //! \return NotModified when already stored, Inserted when written, UpdateFailed otherwise.
    UpdateResult updatePlace(const QVariantMap& place);
    //! Fills \a place with the stored place \a id in the service's shape. Its containers
    //! ("contained_within") follow for at most five places in all, and stop at a place
    //! already read.
    //! \return true also when the id is not stored, and at once when \a place is null.
    bool getPlace(const QString& id, QVariantMap* place);
    //! @}

    //! \name Users, follow relation and block list
    //! @{

    //! \brief Stores a user record that was current at \a time.
    //! \return Inserted, Updated, NotModified (the stored record is newer than \a time)
    //! or UpdateFailed. A user whose "friend" is true is also recorded as followed by the
    //! account, by screen names, as getFriends() reads it.
    UpdateResult updateUser(const QVariantMap& user, const QDateTime& time);
    //! \brief Fills \a user with the user whose screen name is \a screenName (any case).
    //! \param withStatus adds the user's latest tweet as "status" when it is stored.
    //! \return true also when the user is not stored, and at once when \a user is null.
    bool getUser(const QString& screenName, QVariantMap* user, bool withStatus);
    //! The stored id of \a screenName, or an empty string.
    QString toUserId(QString screenName);
    //! The stored screen name of the user \a id, or an empty string.
    QString toScreenName(QString id);
    //! Removes from \a ids every id that has a stored user. False when \a ids is null.
    bool getUncachedUsers(QVariantList* ids);
    //! Deletes the user \a screenName.
    bool removeUser(const QString& screenName);
    //! Deletes every user not written since \a date.
    bool removeOldUsers(const QDate& date);

    //! Records whether \a who follows \a whom.
    //! \return Inserted for a new relation, Updated otherwise, UpdateFailed on failure.
    UpdateResult addFriend(const QString& who, const QString& whom, bool follows);
    //! Records whether \a who follows \a whom (the same relation as addFriend(), arguments
    //! in the opposite order).
    UpdateResult addFollower(const QString& whom, const QString& who, bool follows);
    //! Records that \a who does not follow \a whom; with an empty \a whom, forgets every
    //! relation in which \a who is the follower.
    bool removeFriend(const QString& who, const QString& whom);
    //! Records that \a who does not follow \a whom; with an empty \a who, forgets every
    //! relation in which \a whom is followed.
    bool removeFollower(const QString& whom, const QString& who);
    //! \brief Reads the follow relation.
    //!
    //! With an empty \a whom: appends the users that \a who (the account's own screen name
    //! when empty) follows, as user maps, or as names with \a namesOnly. Otherwise appends
    //! the stored relation between \a who and \a whom ("true" or "false"), if any.
    bool getFriends(const QString& who, const QString& whom, QVariantList* list, bool namesOnly);
    //! Appends the users who follow \a whom, as user maps or, with \a namesOnly, as names.
    bool getFollowers(const QString& whom, QVariantList* list, bool namesOnly);

    //! Merges one page of the block list (user maps or plain ids, in the service's order).
    //! Stored entries that the page shows to be gone are removed; the entries of the page
    //! are linked in the page's order, whatever their stored order was.
    //! \return Updated or UpdateFailed.
    UpdateResult updateBlock(const QVariantList& page);
    //! Unlinks and deletes the listed users from the block list: each map is matched by its
    //! id ("id_str" or "id") and, when that finds nothing, by "screen_name".
    bool removeBlock(const QVariantList& users);
    //! \brief Reads the block list.
    //!
    //! \a args may select one entry by "user_id" or "screen_name"; with the key "idlist"
    //! the ids are appended as strings, otherwise the users' maps. A user whose record
    //! cannot be read is left out (with a warning); the read still succeeds.
    bool getBlock(QVariantList* list, const QMap<QString, QString>& args);
    //! Adds muted users (user maps or plain ids); with \a replace the page replaces the
    //! stored list (the first page of a cursored list). Tweets of muted authors stay
    //! stored and read back with "muted" true. \return Updated or UpdateFailed.
    UpdateResult updateMute(const QVariantList& page, bool replace);
    //! Removes the listed users (maps matched by id or screen name, or plain ids) from the
    //! muted list.
    bool removeMute(const QVariantList& users);
    //! Reads the muted list in the order it was stored: with the key "idlist" in \a args
    //! the ids as strings, otherwise user maps (the id and screen name alone for a user
    //! whose record is not stored).
    bool getMute(QVariantList* list, const QMap<QString, QString>& args);
    //! @}

    //! \name Timelines
    //! @{

    //! \brief Merges a page of tweets (newest first) into a timeline.
    //!
    //! Every tweet is stored; ids already in the timeline are not added again, nor are
    //! tweets deleted earlier (deleteTweet()). When the page shows that the stored
    //! timeline has a gap below a known tweet, the older entries of that timeline are
    //! removed.
    //! \param args "screen_name" names the user of the user and favourites timelines.
    //! \return Updated or UpdateFailed.
    UpdateResult updateTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
        const QMap<QString, QString>& args);
    //! \brief Appends the stored tweets of a timeline to \a tweets, newest first.
    //!
    //! \a args keys: "count" (at most so many), "since_id" and "max_id" (inclusive bounds,
    //! compared as numbers), "screen_name", "query" (text or author contains it) and
    //! "include_entities" (present: add entities).
    //! \return true, at once when \a tweets is null; false on failure.
    bool getTimeline(
        QVariantList* tweets, TimelineType::TimelineType type, const QMap<QString, QString>& args);
    //! The id of the timeline entry that is the tweet \a id itself or a retweet of it, or an
    //! empty string.
    QString tweetExistsInTimeline(
        const QString& id, TimelineType::TimelineType type, const QString& screenName);
    //! Removes \a tweet (by "id_str", else "id") from one timeline.
    //! \return NotModified on success, UpdateFailed on failure.
    UpdateResult removeFromTimeline(const QVariantMap& tweet, TimelineType::TimelineType type,
        const QMap<QString, QString>& args);
    //! Removes the entries older than \a id from the timeline named by \a type and
    //! \a screenName.
    bool deleteTweetsFromTimeline(
        const QString& id, TimelineType::TimelineType type, const QString& screenName);
    //! Deletes every tweet not written since \a date, with its timeline entries and entities.
    bool removeOldTweets(const QDate& date);
    //! @}

    //! \name Search history, refresh times, help configuration and upkeep
    //! @{

    //! Records a use of the search \a query.
    //! \return Inserted for a new query, Updated for a known one, NotModified for an empty
    //! one, UpdateFailed on failure.
    UpdateResult addSearchItem(const QString& query);
    //! Appends the \a count most recent distinct queries, newest first (at least the newest
    //! one when the history is not empty). True at once when \a list is null.
    bool getSearchHistory(const int& count, QStringList* list);
    //! Records now as the time at which \a view of \a screenName was refreshed. A null
    //! \a screenName is the same as an empty one, here and in getResfreshTime().
    //! \return Inserted, Updated or UpdateFailed.
    UpdateResult updateResfreshTime(const int& view, const QString& screenName);
    //! Sets \a time to the stored refresh time of \a view and \a screenName; false (and
    //! \a time untouched) when there is none.
    bool getResfreshTime(QDateTime& time, const int& view, const QString& screenName);
    //! Replaces the stored help configuration by the first map of \a data. A configuration
    //! whose numbers do not convert is refused and the stored one is kept.
    //! \return Updated or UpdateFailed.
    UpdateResult updateHelpConfiguration(const QVariantList& data);
    //! Fills \a config with the stored help configuration (unchanged when none is stored).
    bool getHelpConfiguration(QVariantMap& config) const;
    //! Compacts the database file.
    bool vacuum();
    //! Writes the table selected by \a type to the debug output, with no entry trace line.
    void logContent(TwCache::CacheType type) const;
    //! @}

private:
    Q_DISABLE_COPY(TwCache)
    TwCachePrivate* d;
    friend class TwCachePrivate;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TwCache::InitOptions)

#endif // TWCACHE_H
