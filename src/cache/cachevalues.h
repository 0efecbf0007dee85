// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHEVALUES_H
#define CACHE_CACHEVALUES_H

#include "quillnest_global.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Tw {

//! Value conventions shared by every table of the cache.
namespace CacheValues {

    //! The variant to bind for \a value: booleans become the texts "true"/"false", texts,
    //! byte arrays and numbers stay as they are, null stays null, anything else becomes its
    //! text (an empty text for maps and lists).
    QUILLNEST_AUTOTEST_EXPORT QVariant bindable(const QVariant& value);

    //! \brief The value the service would deliver for the stored \a value.
    //!
    //! Numbers come back as the decimal text the decoder gives them (SQLite hands back the
    //! numbers it converted on storing), null as an invalid QVariant; texts and byte arrays
    //! stay as they are.
    QUILLNEST_AUTOTEST_EXPORT QVariant serviceValue(const QVariant& value);

    //! The value of a column that holds one of the service's booleans: "true"/"false" (and
    //! the numbers 1/0) as a bool, null as an invalid QVariant, anything else as serviceValue().
    QUILLNEST_AUTOTEST_EXPORT QVariant serviceBoolean(const QVariant& value);

    //! \brief The variant to bind for \a value in a column that may hold a list or a map.
    //!
    //! Lists and maps become compact JSON text, so that they read back whole; every other value
    //! is bound as bindable() binds it.
    QUILLNEST_AUTOTEST_EXPORT QVariant bindableStructure(const QVariant& value);

    //! \brief The value the service would deliver for the stored \a value of a column that may
    //! hold a list or a map.
    //!
    //! JSON text of a list or a map comes back as that list or map, with the service's types
    //! inside (texts, numbers as the decoder's text, booleans, null as an invalid QVariant);
    //! any other stored value, and text that is not such JSON, as serviceValue() gives it.
    QUILLNEST_AUTOTEST_EXPORT QVariant structuredValue(const QVariant& value);

    //! Sets "<key>_str" beside each of \a keys that \a map holds, to the same value: the
    //! service sends every id in both members, and readers may look for either.
    void addIdTwins(QVariantMap* map, const QStringList& keys);

    //! "<column>_str" for each of \a columns, in the same order: the twins are named once,
    //! not for every row.
    QStringList strTwins(const QStringList& columns);

    //! Sets \a value to the value of \a column in \a map, preferring its "_str" twin
    //! \a twin when the map has it; false (and \a value untouched) when the map holds neither.
    bool columnValue(
        const QVariantMap& map, const QString& column, const QString& twin, QVariant* value);

    //! The presence test of stored references: at least two characters.
    inline bool present(const QString& text)
    {
        return text.size() > 1;
    }

    //! The Julian Day Number of today's local date, as decimal text.
    QString todayJulianDay();

    //! Parses the service's date ("ddd MMM dd hh:mm:ss +0000 yyyy", English names, UTC);
    //! the result is in local time, invalid when \a text does not parse.
    QUILLNEST_AUTOTEST_EXPORT QDateTime parseServiceDate(const QString& text);

    //! Writes \a time in UTC in the service's date format; empty for an invalid time.
    QUILLNEST_AUTOTEST_EXPORT QString formatServiceDate(const QDateTime& time);

    //! Builds "c1, c2, ..." and ":c1, :c2, ..." lists.
    QString joined(const QStringList& columns, const QString& prefix);

    //! "INSERT INTO table (c1, c2, ...) VALUES (:c1, :c2, ...)": a new row of \a table with
    //! each of \a columns bound to the placeholder of its own name.
    QString insertSql(const char* table, const QStringList& columns);

    //! "UPDATE table SET c1 = :c1, c2 = :c2, ... WHERE id = :whereid": the same columns
    //! written into the row of \a table whose id is bound to ":whereid".
    QString updateByIdSql(const char* table, const QStringList& columns);

} // namespace CacheValues

} // namespace Tw

#endif // CACHE_CACHEVALUES_H
