// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHESCHEMA_H
#define CACHE_CACHESCHEMA_H

#include "quillnest_global.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

class QSqlError;
class QSqlQuery;

namespace Tw {

//! \brief The cache's tables and the statements that build them.
//!
//! Every table's columns, their order, their SQL types and how their values are stored are
//! declared once, in the table of cacheschema.cpp; the CREATE statements, the check of an
//! existing file and the stores' statements all read their column lists from it.
class QUILLNEST_AUTOTEST_EXPORT CacheSchema {
public:
    //! The schema version written into the version row.
    static constexpr int Version = 34;

    //! How a column's value is stored and read back.
    enum ColumnFlag {
        Plain = 0x0, //!< stored as given
        Enciphered = 0x1, //!< always stored enciphered (a BLOB of the field cipher)
        EncipheredInMessages = 0x2, //!< stored enciphered in a direct message's row only
        ServiceBoolean = 0x4, //!< read back as the service's "true"/"false"
        BoundingBox = 0x8, //!< one part of a place's bounding box, stored apart from the rest
        Structured = 0x10, //!< may hold a list or a map: stored as JSON text, read back whole
        //! The flags above decide what the file holds; the ones below only what an
        //! application is told about the records read back.
        StorageFlags = 0x1f,
        Key = 0x20, //!< read back under its name with the service's type: a documented key
        //!< of its table's record (of a tweet for the tweet table)
        MessageKey = 0x40, //!< a documented key of a direct message (tweet table)
        IdTwin = 0x80 //!< read back with its "<name>_str" twin beside it
    };

    //! The kinds of record an application receives from the cache.
    enum Record { TweetRecord, UserRecord, MessageRecord, PlaceRecord, EntityRecord };
    //! One key an application can rely on in a record.
    struct DocumentedKey {
        QString name;
        int record; //!< the Record this key holds (a list of them for entities), or -1
        QString note; //!< when the key is there, if not always; empty otherwise
    };
    //! The keys of \a record an application can rely on, the table's own columns first (in
    //! file order, each twin after its column), then the keys the cache puts together.
    static QVector<DocumentedKey> documentedKeys(Record record);
    //! The names of documentedKeys() that hold a plain value rather than another record.
    static QStringList valueKeys(Record record);

    //! The text that describes the file format: every CREATE TABLE statement, the flags
    //! that decide how a column's values are stored, and the stored names of the timelines.
    static QString canonicalText();
    //! A digest of canonicalText(): it changes exactly when the file format does.
    static QString fingerprint();

    //! The names of \a table's columns in declared order (table constraints are not
    //! columns); with \a flags, only the columns that carry every one of them.
    static QStringList columns(const char* table, int flags = Plain);
    //! The names of \a table's columns that carry none of \a flags, in declared order.
    static QStringList columnsWithout(const char* table, int flags);

    //! What the cache stores of a timeline kind.
    struct TimelineKind {
        int type; //!< the public timeline number
        const char* storedName; //!< the name in the timeline table's "timeline" column
        bool perUser; //!< the stored name is followed by the owner's screen name
    };
    //! The kind stored for the public timeline number \a type, or nullptr when the cache
    //! keeps no such timeline.
    static const TimelineKind* timelineKind(int type);

    //! The CREATE TABLE statements, in creation order.
    static QStringList tableStatements();
    //! Creates the table of muted users where it is missing.
    //! \return false at the first failing statement (its error is left in \a query).
    static bool createMuteTable(QSqlQuery& query);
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
    //! Switches the file to a write-ahead log where it can; a file that cannot keep its
    //! rollback journal.
    static void useWriteAheadLog(QSqlQuery& query);
    //! Pages the log gathers before they are copied back into the file.
    static const int CheckpointPages = 256;
    //! The tables and indexes of build(), each created only where it is missing.
    static bool create(QSqlQuery& query);

    //! True when \a error means that another connection holds the file (busy or locked):
    //! the file may be perfectly sound.
    static bool isBusy(const QSqlError& error);
    //! True when \a error means that the file cannot be written (read-only file or folder).
    static bool isReadOnly(const QSqlError& error);
    //! True when \a error means that the file is damaged or not a database at all.
    static bool isDamage(const QSqlError& error);
};

} // namespace Tw

#endif // CACHE_CACHESCHEMA_H
