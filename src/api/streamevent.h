#ifndef TW_STREAMEVENT_H
#define TW_STREAMEVENT_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace Tw {

//! \brief One stream message, decoded once: what it is and its decoded payload.
//!
//! The kinds are told apart by the object's top-level keys, the first matching rule
//! deciding: "friends", "direct_message", the events "favorite", "unfavorite" and "follow",
//! "delete" (of a status, else of a direct message with an id), "scrub_geo", "limit", a
//! tweet ("text" and "id"), then "warning" and "disconnect". Whoever hands an event on
//! switches on kind() and then on type(), both without a default, so that a new kind cannot
//! be left unhandled without the compiler saying so.
class QUILLNEST_AUTOTEST_EXPORT StreamEvent {
public:
    enum Kind : int {
        Object, //!< an object of type() for the application
        GeoScrub, //!< a user's geo data removed up to a status: bookkeeping only
        Unusable //!< not JSON, not one object, or no kind known here
    };

    //! Decodes \a message (one whole message of a stream, trailing "\r\n" included).
    static StreamEvent fromMessage(const QByteArray& message);

    Kind kind() const { return m_kind; }
    //! The object's type; meaningful for kind() Object only. Tweets are Tweet here: whether
    //! one is a mention depends on the account, which the receiver knows.
    StreamObjectType::StreamObjectType type() const { return m_type; }
    //! The decoded object.
    const QVariantMap& object() const { return m_object; }
    //! What the application receives: the friend ids for Friends, the object otherwise.
    QVariantList data() const;
    //! Why kind() is Unusable (for the log).
    const QString& problem() const { return m_problem; }

private:
    static StreamEvent classify(const QVariantMap& object);

    Kind m_kind = Unusable;
    StreamObjectType::StreamObjectType m_type = StreamObjectType::Reserved;
    QVariantMap m_object;
    QString m_problem;
};

} // namespace Tw

#endif // TW_STREAMEVENT_H
