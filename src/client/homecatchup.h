#ifndef TW_HOMECATCHUP_H
#define TW_HOMECATCHUP_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

class TwCache;

namespace Tw {

class TwitterApi;

//! \brief Fetches the home timeline that came while the user stream was down.
//!
//! From the newest cached tweet on, page by page ("since_id", then "max_id" below the
//! oldest tweet received) until a page comes back short, which means it met the cache, or
//! until the service's window of 800 tweets is used up. Each page is an ordinary home
//! timeline request, so it reaches the cache and the application like one.
class QUILLNEST_AUTOTEST_EXPORT HomeCatchUp : public QObject {
    Q_OBJECT
public:
    //! The most tweets the service keeps in reach of a home timeline.
    static constexpr int Window = 800;
    //! Tweets asked for per page.
    static constexpr int PageSize = 200;

    HomeCatchUp(TwitterApi* api, QObject* parent = nullptr);

    void setCache(TwCache* cache) { m_cache = cache; }
    //! Starts fetching unless a catch-up runs already or the cache holds no home tweet.
    void start();
    bool isRunning() const { return m_queryId >= 0; }
    //! The query id of the page on its way, -1 when none.
    int queryId() const { return m_queryId; }
    //! Whether \a queryId is the page on its way.
    bool ownsPage(int queryId) const { return queryId >= 0 && queryId == m_queryId; }

    //! \brief The tweets of \a page that the home timeline does not hold yet.
    //!
    //! A page merged with the stored timeline is judged for gaps where it meets a stored
    //! tweet; the tweets that met here are the ones the returning stream stored above the
    //! outage's hole, so they are left out of the merge (they are stored already). Whether
    //! the service's window ran out before the cached tweets is judged by onPage().
    QVariantList toStore(const QVariantList& page) const;

    //! Takes page \a queryId after the cache stored it; asks for the next one if needed.
    void onPage(TimelineType::TimelineType type, const QVariantList& tweets, int queryId);
    //! Ends the catch-up when \a queryId is its page.
    void onFailed(int queryId);

    //! \a id minus one, for decimal ids of any length ("1000" gives "999"; "0" gives "").
    static QString previousId(const QString& id);

private:
    void request(const QString& maxId);
    bool isStored(const QString& id) const;

    TwitterApi* m_api;
    TwCache* m_cache = nullptr;
    QString m_sinceId;
    int m_queryId = -1;
    int m_received = 0;
    int m_asked = 0;
};

} // namespace Tw

#endif // TW_HOMECATCHUP_H
