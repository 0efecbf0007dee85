// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_LISTEDUSERS_H
#define CACHE_LISTEDUSERS_H

#include "twcache.h"

#include <QtCore/QVector>

class QSqlQuery;
class TwCachePrivate;

namespace Tw {

class TwLogger;

//! \brief The reading the account's user lists (blocks, mutes) share: their (id, screen
//! name) rows, handed back as bare ids or as user records.
class ListedUsers {
public:
    struct Row {
        QString id;
        QString screenName;
    };

    //! How a list stands in for the users it names.
    struct Reading {
        //! A screen name shorter than this is not looked up in the user records.
        int minNameLength;
        //! The record is read with its latest tweet.
        bool withStatus;
        //! A record that cannot be read is listed with what the list knows (else left out).
        bool keepUnreadable;
        //! The record made from what the list knows carries "id_str" beside "id".
        bool withIdText;
    };

    explicit ListedUsers(TwCachePrivate* d)
        : d(d)
    {
    }

    //! Reads the rows of \a query to its end and finishes it: the user records are read
    //! afterwards, by statements of their own.
    static QVector<Row> readRows(QSqlQuery* query, int idColumn, int nameColumn);

    //! Appends \a rows to \a list: their ids when \a args asks for "idlist", else each
    //! user's stored record, or a record made from the row where none is stored. Failures
    //! are logged as \a op's warnings.
    void append(const QVector<Row>& rows, const QMap<QString, QString>& args,
        const Reading& reading, const TwLogger& logger, const char* op, QVariantList* list);

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_LISTEDUSERS_H
