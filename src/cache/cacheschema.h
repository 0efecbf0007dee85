// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHESCHEMA_H
#define CACHE_CACHESCHEMA_H

#include "quillnest_global.h"

#include <QtCore/QStringList>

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

    //! Runs the PRAGMAs of a freshly opened connection, creates the tables and indexes.
    //! \return false at the first failing statement (its error is left in \a query).
    static bool build(QSqlQuery& query);
};

#endif // CACHE_CACHESCHEMA_H
