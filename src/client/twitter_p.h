#ifndef TW_TWITTER_P_H
#define TW_TWITTER_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twitter.h"
#include "twittertypes.h"

#include "client/mediafilestore.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TwCache;

namespace Tw {

class TwitterApi;
class UpkeepRun;
class StreamKeeper;
class HomeCatchUp;
class MediaUploader;

//! The private half of Twitter: owns the API object and the cache, and turns every result
//! of the API layer into a cache update followed by the public signal.
class QUILLNEST_AUTOTEST_EXPORT TwitterPrivate : public QObject {
    Q_OBJECT
public:
    TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
        const QString& accountTag, const QString& screenName, const QString& consumerKey,
        const QString& consumerSecret);
    ~TwitterPrivate() override;

    //! The private half of \a twitter (for the library's own tests).
    static TwitterPrivate* get(Twitter* twitter) { return twitter->d; }

    bool init();
    //! The cache exists (it may have failed to open) and so does the API object.
    bool isReady() const { return cache && api; }

    QDateTime convertDateTime(const QString& text, bool rfc822) const;

    // Profile images and pictures; the files themselves are handled by the media store.
    QString getCacheProfileImage(const QString& userKey, const QString& size) const;
    void setMask(const QImage& image);
    void cleanOldProfileImages();
    void cleanOldThumbnails();
    void clearDirectory(const QString& path);

    //! The retweeted-by-me timeline without the tweets that are not retweets.
    static QVariantList convertRetweetedByMeList(const QVariantList& list);

    //! Starts removing the tweets and users last changed on or before \a cutOff, then
    //! compacting the file, in steps between turns of the event loop. A run in progress
    //! goes on instead.
    void startUpkeep(const QDate& cutOff);
    //! Abandons the upkeep in progress, if any (what it removed stays removed).
    void stopUpkeep();

    //! \brief Runs \a job (a result's cache work and signal) now, or after the results that
    //! arrived before it once they are stored: the results of the account reach the
    //! application in their order.
    void enqueue(std::function<void()> job);
    //! \brief Stores a timeline page, then runs \a then.
    //!
    //! A page of more than TweetsStoredAtOnce tweets is stored in slices between turns of
    //! the event loop (about SliceMilliseconds each), so that a large page never holds the
    //! thread for long; later results wait for it, and so do the slices while the file is
    //! compacted. When the open cache could not store all of the page, \a then does not
    //! run: query \a queryId ends with networkRequestError saying so instead.
    void storeTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
        const QMap<QString, QString>& args, int queryId, std::function<void()> then);
    //! \brief Runs \a write, a cache write of the application's own (a refresh time, a
    //! search), now, or once the compaction in progress has ended.
    //!
    //! The compaction holds the file's write lock on its thread: a write meanwhile would
    //! wait out the busy timeout and fail.
    void writeCache(std::function<void()> write);
    //! \brief True while a signal of the client is being delivered to the application.
    //!
    //! The application may destroy the client in its handler; the internals that
    //! delivered the signal are still on the stack then (see detach()).
    bool isDelivering() const { return m_runningJobs || m_relaying > 0; }
    //! \brief Makes the client's results and the cache final, for a client that is going
    //! away: the compaction stops, the page being stored and every queued result are
    //! stored (their signals are not delivered any more), and the cache closes.
    void detach();
    //! Tells the application that the stream's state changed, with the client's signal.
    void relayStreamState(Twitter::StreamState state, const QVariantMap& reason);
    static const int TweetsStoredAtOnce = 20;
    static const int SliceMilliseconds = 5;
    //! A page is being stored in slices.
    bool isStoringPage() const { return bool(m_page); }
    //! True while the file is compacted on another thread: results wait in the queue.
    bool isCompacting() const;

    Twitter* q = nullptr;
    TwitterApi* api = nullptr;
    bool anonymous = false;
    TwCache* cache = nullptr;
    QString accountTag;
    QString screenName;
    QString consumerSecret;
    QString cacheDir;
    MediaFileStore media;
    UpkeepRun* upkeepRun = nullptr;
    StreamKeeper* streams = nullptr;
    HomeCatchUp* catchUp = nullptr;
    MediaUploader* uploads = nullptr;

public Q_SLOTS:
    void onNetworkRequestError(int queryId, const QVariantMap& err);
    void onTimelineListData(TimelineType::TimelineType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onRetrievedAccount(AccountType::AccountType type, const QVariantList& data, int queryId);
    void onUserListData(UserType::UserType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageData(DirectMessageType::DirectMessageType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onTrendsRetrieved(TrendType::TrendType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusData(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusWritten(int queryId);
    void onStatusDeleted(const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusRetweeted(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageWritten(int queryId);
    void onDirectMessageDeleted(const QMap<QString, QString>& queryArgs, int queryId);
    void onProfileImageReceived(
        const QString& userId, const QString& type, const QByteArray& imageData, int queryId);
    void onFavoritesData(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFavoriteCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFavoriteDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onSearchCompleted(SearchType::SearchType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onSavedSearchCompleted(SSType::SSType type, const QVariantList& data, int queryId);
    void onHelpRetrieved(const HelpType::HelpType& type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, const int queryId);
    void onFriendshipFetched(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFriendshipCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFriendshipDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockedUsersList(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockedIdsList(const QVariantList& data, int queryId);
    void onUrlToTCoConverted(const QString& url, const QString& tcoUrl, int queryId);
    void onRetrievedTiny(const QByteArray& imageData, const QString& filename, int queryId);
    void onPostedStatusWithMedia(const QVariantList& data, int queryId);
    void onGeoData(GeoType::GeoType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onListData(ListType::ListType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onFaFData(FriendsFollowersType::FriendsFollowersType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onLegalData(const LegalType::LegalType& type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, const int queryId);
    void onStreamObjectReceived(
        const StreamObjectType::StreamObjectType& type, const QVariantList& data);

private:
    struct PendingPage {
        QVariantList tweets;
        TimelineType::TimelineType type;
        QMap<QString, QString> args;
        int queryId = -1;
        //! The cache's failure count when the page began.
        quint64 failures = 0;
        int next = 0;
        std::function<void()> then;
    };

    template <typename... SignalArgs, typename... SlotArgs>
    void route(
        void (TwitterApi::*signal)(SignalArgs...), void (TwitterPrivate::*slot)(SlotArgs...));
    void runJobs();
    void storeNextSlice();
    void storeSlice(bool whole);
    //! Reports the page stored (\a sliced: its timeline entries are still to write).
    void completePage(bool sliced);
    void finishPage();
    void connectApi();
    // The cache directory, created when missing; empty (after a critical message) when
    // there is none or it cannot be created.
    QString usableCacheDirectory() const;
    void storeUsers(const QVariantList& users, const QDateTime& time);
    void storeTweets(const QVariantList& tweets);
    void handleStreamTweet(const QVariantMap& object);
    void failFriendshipQuery(const QString& missing, const QVariantList& data, int queryId);

    void resumeAfterCompaction();
    //! Stores everything at once from now on: nothing waits for another turn.
    void drain();
    QVariantMap storeFailure() const;

    bool m_connected = false;
    std::unique_ptr<PendingPage> m_page;
    QQueue<std::function<void()>> m_jobs;
    QQueue<std::function<void()>> m_heldWrites;
    bool m_runningJobs = false;
    bool m_detached = false;
    bool m_draining = false;
    int m_relaying = 0;
};

} // namespace Tw

#endif // TW_TWITTER_P_H
