#include "foundation/servicedate.h"

#include <QtCore/QLocale>
#include <QtCore/QStringList>

namespace Tw {

namespace {
    const char* const kDays[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    int digits(QStringView text, int from, int count)
    {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    }

    // The service writes every tweet date in the same 30 characters; reading them directly
    // is much cheaper than QLocale's general parser, which is kept for anything unusual.
    // Nothing is allocated: this runs for every tweet stored or shown.
    QDateTime tweetDateFast(QStringView text)
    {
        if (text.size() != 30 || text.mid(19, 7) != QLatin1String(" +0000 "))
            return QDateTime();
        int month = -1;
        for (int m = 0; m < 12; ++m) {
            if (text.mid(4, 3) == QLatin1String(kMonths[m])) {
                month = m + 1;
                break;
            }
        }
        const int day = digits(text, 8, 2), hour = digits(text, 11, 2);
        const int minute = digits(text, 14, 2), second = digits(text, 17, 2);
        const int year = digits(text, 26, 4);
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        if (month > 0 && date.isValid() && time.isValid()
            && text.mid(0, 3) == QLatin1String(kDays[date.dayOfWeek() - 1]))
            return QDateTime(date, time, Qt::UTC);
        return QDateTime();
    }

    // The names of days and months are English whatever the locale of the machine. The day
    // and the clock time are read apart: read as one local time, an hour that the local
    // clock skips (the daylight-saving gap) would not exist.
    QDateTime utcOf(const QString& dateText, const QString& dateFormat, const QString& clock)
    {
        const QDate date
            = QLocale(QLocale::English, QLocale::UnitedStates).toDate(dateText, dateFormat);
        const QTime time = QTime::fromString(clock, QStringLiteral("hh:mm:ss"));
        if (!date.isValid() || !time.isValid())
            return QDateTime();
        return QDateTime(date, time, Qt::UTC);
    }

    // "Wed Aug 27 13:08:45 +0000 2008"
    QDateTime tweetDate(const QString& text)
    {
        const QDateTime fast = tweetDateFast(text);
        if (fast.isValid())
            return fast;
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 6 || parts.at(4) != QLatin1String("+0000"))
            return QDateTime();
        return utcOf(QStringList { parts.at(0), parts.at(1), parts.at(2), parts.at(5) }.join(
                         QLatin1Char(' ')),
            QStringLiteral("ddd MMM dd yyyy"), parts.at(3));
    }

    // "Wed, 27 Aug 2008 13:08:45 <zone>": search results (+0000) and the preferred HTTP
    // date (GMT).
    QDateTime rfc1123Date(const QString& text, QLatin1String zone)
    {
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 6 || parts.at(5) != zone)
            return QDateTime();
        return utcOf(QStringList(parts.mid(0, 4)).join(QLatin1Char(' ')),
            QStringLiteral("ddd, dd MMM yyyy"), parts.at(4));
    }

    // "Sunday, 06-Nov-94 08:49:37 GMT". A two-digit year is the latest one with those
    // digits that is not more than 50 years ahead.
    QDateTime rfc850Date(const QString& text)
    {
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 4 || parts.at(3) != QLatin1String("GMT") || parts.at(1).size() != 9)
            return QDateTime();
        const int twoDigits = digits(parts.at(1), 7, 2);
        if (twoDigits < 0)
            return QDateTime();
        const int thisYear = QDate::currentDate().year();
        int year = thisYear - thisYear % 100 + twoDigits;
        if (year > thisYear + 50)
            year -= 100;
        const QString dateText
            = parts.at(0) + QLatin1Char(' ') + parts.at(1).left(7) + QString::number(year);
        return utcOf(dateText, QStringLiteral("dddd, dd-MMM-yyyy"), parts.at(2));
    }

    // "Sun Nov  6 08:49:37 1994": the C library's asctime(), the day padded with a space.
    QDateTime asctimeDate(const QString& text)
    {
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 5 || text.size() != 24)
            return QDateTime();
        return utcOf(QStringList { parts.at(0), parts.at(1), parts.at(2), parts.at(4) }.join(
                         QLatin1Char(' ')),
            QStringLiteral("ddd MMM d yyyy"), parts.at(3));
    }
} // namespace

QDateTime ServiceDate::parse(const QString& text, Format format)
{
    switch (format) {
    case Tweet:
        return tweetDate(text);
    case Rfc822:
        return rfc1123Date(text, QLatin1String("+0000"));
    case Http:
        break;
    }
    QDateTime date = rfc1123Date(text, QLatin1String("GMT"));
    if (!date.isValid())
        date = rfc850Date(text);
    if (!date.isValid())
        date = asctimeDate(text);
    return date;
}

} // namespace Tw
