#include "foundation/servicedate.h"

#include <QtCore/QLocale>
#include <QtCore/QStringList>

namespace Tw {

QDateTime ServiceDate::parse(const QString& text, Format format)
{
    const bool tweet = format == Tweet;
    const QStringList parts = text.split(QLatin1Char(' '));
    const QLatin1String zone = format == Http ? QLatin1String("GMT") : QLatin1String("+0000");
    if (parts.size() != 6 || parts.at(tweet ? 4 : 5) != zone)
        return QDateTime();
    // The names of days and months are English whatever the locale of the machine.
    const QString dateText = tweet
        ? QStringList { parts.at(0), parts.at(1), parts.at(2), parts.at(5) }.join(QLatin1Char(' '))
        : QStringList(parts.mid(0, 4)).join(QLatin1Char(' '));
    const QDate date
        = QLocale(QLocale::English, QLocale::UnitedStates)
              .toDate(dateText,
                  tweet ? QStringLiteral("ddd MMM dd yyyy") : QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = QTime::fromString(parts.at(tweet ? 3 : 4), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace Tw
