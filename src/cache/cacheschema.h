// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHESCHEMA_H
#define CACHE_CACHESCHEMA_H

#include "quillnest_global.h"

#include <QtCore/QStringList>

class QSqlError;
class QSqlQuery;

//! \brief The cache's tables and the statements that build them.
class QUILLNEST_AUTOTEST_EXPORT CacheSchema {
public:
    //! The schema version written into the version row.
    static const int Version = 33;

    //! The twelve CREATE TABLE statements, in creation order.
    static QStringList tableStatements();
    //! Indexes on the columns that lookups, joins and cascading deletes use; without them
    //! each of those statements reads the whole table.
    static QStringList indexStatements();

    //! What an existing file holds, judged by its tables.
    enum Contents {
        Empty, //!< no tables at all: a new file
        Cache, //!< a version table, and every cache table present has its columns
        Foreign //!< another program's database: no version table, or a name of the cache's
        //!< that stands for something else or lacks a column
    };

    //! Looks at the file's tables without changing anything; \a problem says what makes
    //! a file Foreign. \return false when the file could not be read (the error is left
    //! in \a query).
    static bool inspect(QSqlQuery& query, Contents* contents, QString* problem);

    //! Runs the PRAGMAs of a freshly opened connection, creates the tables and indexes.
    //! \return false at the first failing statement (its error is left in \a query).
    static bool build(QSqlQuery& query);
    //! The PRAGMAs of build(). They have no effect inside a transaction.
    static bool configure(QSqlQuery& query);
    //! The tables and indexes of build(), each created only where it is missing.
    static bool create(QSqlQuery& query);

    //! True when \a error means that another connection holds the file (busy or locked):
    //! the file may be perfectly sound.
    static bool isBusy(const QSqlError& error);
    //! True when \a error means that the file is damaged or not a database at all.
    static bool isDamage(const QSqlError& error);
};

#endif // CACHE_CACHESCHEMA_H
