/*
 * Converts values between the form the cache binds into SQLite and the form read back for an
 * application, and builds the column lists and the INSERT and UPDATE texts of the stores. Outgoing
 * values go through bindable(), or through bindableStructure() for structured columns. Values read
 * back go through serviceValue(), with serviceBoolean() and structuredValue() built on it, so
 * numbers come back as their text. Dates are kept as Julian day numbers in text, and they are
 * exchanged with the service in its fixed English UTC format.
 */
#include "cache/cachevalues.h"

#include "api/jsondecoder.h"
#include "foundation/servicedate.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

#include <cmath>

namespace Tw {

namespace CacheValues {

    QVariant bindable(const QVariant& value)
    {
        // Strings and numbers pass unchanged. An invalid value binds as a null string, so the
        // column gets NULL. Other types bind as their text.
        switch (value.userType()) {
        case QMetaType::Bool:
            // SQLite keeps booleans as the texts "true"/"false"; the follow relation is
            // queried with the literal 'true'.
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value;
        case QMetaType::UnknownType:
            return QVariant(QVariant::String);
        default:
            // A null value of any other type still binds as NULL rather than as an empty text.
            if (value.isNull())
                return QVariant(QVariant::String);
            return value.toString();
        }
    }

    QVariant serviceValue(const QVariant& value)
    {
        if (value.isNull())
            return QVariant();
        switch (value.userType()) {
        // Integers read back as decimal text, so 42 becomes "42".
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toString();
        case QMetaType::Double: {
            // Columns of numeric affinity turn stored digits into numbers; give back the
            // shortest text that reads as the same number, integers without a fraction.
            const double number = value.toDouble();
            // Below 2^53 every integral double is exact, so 1500.0 becomes "1500". Larger values
            // and fractions fall through to the formatting below.
            if (std::fabs(number) < 9007199254740992.0 && std::floor(number) == number)
                return QString::number(qint64(number));
            const double magnitude = std::fabs(number);
            // Fixed notation inside [1e-7, 1e21) and exponent notation outside it: 0.25 gives
            // "0.25", while 1e-8 gives an exponent form.
            const char format = magnitude >= 1e-7 && magnitude < 1e21 ? 'f' : 'g';
            return QString::number(number, format, QLocale::FloatingPointShortest);
        }
        default:
            return value;
        }
    }

    QVariant serviceBoolean(const QVariant& value)
    {
        // Stored "true"/"false" and a numeric 1/0 (read back as the text "1"/"0") become booleans.
        // Any other text, and a null, stays as serviceValue() gave it.
        const QVariant plain = serviceValue(value);
        if (plain.userType() != QMetaType::QString)
            return plain;
        const QString text = plain.toString();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return plain;
    }

    QVariant bindableStructure(const QVariant& value)
    {
        // Lists and maps become compact JSON text, which structuredValue() turns back into a list
        // or a map. Other values bind as bindable() would bind them.
        switch (value.userType()) {
        case QMetaType::QVariantList:
            return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(value.toList()))
                                         .toJson(QJsonDocument::Compact));
        case QMetaType::QVariantMap:
            return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap()))
                                         .toJson(QJsonDocument::Compact));
        default:
            return bindable(value);
        }
    }

    QVariant structuredValue(const QVariant& value)
    {
        const QVariant plain = serviceValue(value);
        if (plain.userType() != QMetaType::QString)
            return plain;
        // Older files hold plain text here (an empty text for a list or a map): it stays text.
        const QString text = plain.toString();
        if (!text.startsWith(QLatin1Char('[')) && !text.startsWith(QLatin1Char('{')))
            return plain;
        // Read back by the decoder that read the service's answer: the same shapes (numbers as
        // their text), and several per tweet row are cheap.
        QVariantList decoded;
        // A text that starts with a bracket but does not decode stays text.
        if (!Tw::JsonDecoder::decode(text.toUtf8(), &decoded))
            return plain;
        // For an array the decoded list is returned whole; for an object, its first element is
        // returned.
        return text.startsWith(QLatin1Char('[')) ? QVariant(decoded) : decoded.value(0);
    }

    void addIdTwins(QVariantMap* map, const QStringList& keys)
    {
        // Each key present gets its value copied to key + "_str", replacing any twin already
        // there. Absent keys get no twin.
        for (const QString& key : keys) {
            auto it = map->constFind(key);
            if (it != map->constEnd())
                map->insert(key + QLatin1String("_str"), *it);
        }
    }

    QStringList strTwins(const QStringList& columns)
    {
        QStringList twins;
        twins.reserve(columns.size());
        for (const QString& column : columns)
            twins << column + QLatin1String("_str");
        return twins;
    }

    bool columnValue(
        const QVariantMap& map, const QString& column, const QString& twin, QVariant* value)
    {
        // The "_str" twin wins over the column when the map has both. With neither, false is
        // returned and value is left as it was.
        auto it = map.constFind(twin);
        if (it == map.constEnd())
            it = map.constFind(column);
        if (it == map.constEnd())
            return false;
        *value = *it;
        return true;
    }

    QString todayJulianDay()
    {
        // Today's local date as Julian day text: the form that modified_date holds and that
        // removeOldRows() compares against.
        return QString::number(QDate::currentDate().toJulianDay());
    }

    namespace {
        const char* const kDays[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        const char* const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
            "Sep", "Oct", "Nov", "Dec" };
    } // namespace

    QDateTime parseServiceDate(const QString& text)
    {
        const QDateTime utc = ServiceDate::parse(text, ServiceDate::Tweet);
        // Parsed as the service's tweet date in UTC and handed back in local time. Text that does
        // not parse gives an invalid QDateTime.
        return utc.isValid() ? utc.toLocalTime() : QDateTime();
    }

    QString formatServiceDate(const QDateTime& time)
    {
        // An invalid time formats as an empty string.
        if (!time.isValid())
            return QString();
        const QDateTime utc = time.toUTC();
        const QDate d = utc.date();
        const QTime t = utc.time();
        // The English names are indexed from dayOfWeek() (Monday is 1) and month() (January is 1)
        // in UTC, so the text reads "Ddd Mmm DD HH:MM:SS +0000 YYYY" whatever the locale.
        return QStringLiteral("%1 %2 %3 %4:%5:%6 +0000 %7")
            .arg(QLatin1String(kDays[d.dayOfWeek() - 1]), QLatin1String(kMonths[d.month() - 1]))
            .arg(d.day(), 2, 10, QLatin1Char('0'))
            .arg(t.hour(), 2, 10, QLatin1Char('0'))
            .arg(t.minute(), 2, 10, QLatin1Char('0'))
            .arg(t.second(), 2, 10, QLatin1Char('0'))
            .arg(d.year(), 4, 10, QLatin1Char('0'));
    }

    QString joined(const QStringList& columns, const QString& prefix)
    {
        QString out;
        // {"id", "text"} with the prefix ":" gives ":id, :text". An empty list gives an empty
        // string.
        for (int i = 0; i < columns.size(); ++i) {
            if (i)
                out += QLatin1String(", ");
            out += prefix;
            out += columns.at(i);
        }
        return out;
    }

    QString insertSql(const char* table, const QStringList& columns)
    {
        // Each column binds to a placeholder of its own name: user with {id, name} gives INSERT
        // INTO user (id, name) VALUES (:id, :name).
        return QLatin1String("INSERT INTO ") + QLatin1String(table) + QLatin1String(" (")
            + joined(columns, QString()) + QLatin1String(") VALUES (")
            + joined(columns, QStringLiteral(":")) + QLatin1String(")");
    }

    QString updateByIdSql(const char* table, const QStringList& columns)
    {
        QStringList items;
        items.reserve(columns.size());
        for (const QString& column : columns)
            items << column + QLatin1String(" = :") + column;
        // The row is chosen through :whereid, a placeholder apart from :id, so id can also be
        // among the columns that are set.
        return QLatin1String("UPDATE ") + QLatin1String(table) + QLatin1String(" SET ")
            + items.join(QLatin1String(", ")) + QLatin1String(" WHERE id = :whereid");
    }

} // namespace CacheValues

} // namespace Tw
