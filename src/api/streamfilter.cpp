/*
 * Checks the argument map of a filtered stream against the limits StreamFilter declares, and
 * returns the first problem found as readable text, or an empty string when there is none.
 * problemOf first requires at least one of the three keys, then rejects any given key whose value
 * is blank. It then hands each present value to its own checker, in the order track, follow,
 * locations. Each checker splits its value on commas and trims every item itself.
 */
#include "api/streamfilter.h"

#include <QtCore/QStringList>

namespace Tw {

namespace {

    QStringList items(const QString& list)
    {
        // Empty parts are kept and nothing is trimmed, so "a,,b" gives three items, the middle one
        // empty, and the checkers see it.
        return list.split(QLatin1Char(','));
    }

    QString trackProblem(const QString& track)
    {
        const QStringList phrases = items(track);
        // The count is checked before the phrases, so 401 phrases are reported by count even if
        // one of them is also empty or too long.
        if (phrases.size() > StreamFilter::MaxTrackPhrases)
            return QStringLiteral("\"track\" holds %1 phrases; at most %2 are allowed")
                .arg(phrases.size())
                .arg(StreamFilter::MaxTrackPhrases);
        for (const QString& phrase : phrases) {
            if (phrase.trimmed().isEmpty())
                return QStringLiteral("\"track\" holds an empty phrase");
            // Bytes are counted in UTF-8 after trimming: 30 two-byte characters make 60 bytes and
            // pass, 31 make 62 and fail.
            const int bytes = phrase.trimmed().toUtf8().size();
            if (bytes > StreamFilter::MaxTrackPhraseBytes)
                return QStringLiteral("\"track\" phrase \"%1\" is %2 bytes long; at most %3 "
                                      "are allowed")
                    .arg(phrase.trimmed())
                    .arg(bytes)
                    .arg(StreamFilter::MaxTrackPhraseBytes);
        }
        return QString();
    }

    QString followProblem(const QString& follow)
    {
        const QStringList ids = items(follow);
        if (ids.size() > StreamFilter::MaxFollowIds)
            return QStringLiteral("\"follow\" holds %1 user ids; at most %2 are allowed")
                .arg(ids.size())
                .arg(StreamFilter::MaxFollowIds);
        for (const QString& id : ids) {
            bool number = false;
            // Only the success flag matters: an empty item, a sign or any non-digit makes the flag
            // false.
            id.trimmed().toULongLong(&number);
            if (!number)
                return QStringLiteral("\"follow\" holds \"%1\", which is not a user id")
                    .arg(id.trimmed());
        }
        return QString();
    }

    QString locationsProblem(const QString& locations)
    {
        const QStringList numbers = items(locations);
        // The group rule comes before the box count: 8 numbers are 2 boxes, while 101 numbers fail
        // here before any count is taken.
        if (numbers.size() % 4 != 0)
            return QStringLiteral("\"locations\" must hold groups of four numbers (south-west "
                                  "longitude, latitude, north-east longitude, latitude)");
        if (numbers.size() / 4 > StreamFilter::MaxLocationBoxes)
            return QStringLiteral("\"locations\" holds %1 boxes; at most %2 are allowed")
                .arg(numbers.size() / 4)
                .arg(StreamFilter::MaxLocationBoxes);
        for (const QString& number : numbers) {
            bool ok = false;
            number.trimmed().toDouble(&ok);
            if (!ok)
                return QStringLiteral("\"locations\" holds \"%1\", which is not a number")
                    .arg(number.trimmed());
        }
        return QString();
    }

} // namespace

QString StreamFilter::problemOf(const QMap<QString, QString>& args)
{
    const QString track = QStringLiteral("track");
    const QString follow = QStringLiteral("follow");
    const QString locations = QStringLiteral("locations");
    if (!args.contains(track) && !args.contains(follow) && !args.contains(locations))
        return QStringLiteral("A filtered stream needs \"track\", \"follow\" or \"locations\"");
    const QString keys[] = { track, follow, locations };
    for (const QString& key : keys) {
        // A key that is present but blank is reported here, before any size or format check runs
        // on it.
        if (args.contains(key) && args.value(key).trimmed().isEmpty())
            return QStringLiteral("\"%1\" is empty").arg(key);
    }
    QString problem;
    if (args.contains(track))
        problem = trackProblem(args.value(track));
    // Each later check runs only while nothing has been found, so at most one problem is returned.
    if (problem.isEmpty() && args.contains(follow))
        problem = followProblem(args.value(follow));
    if (problem.isEmpty() && args.contains(locations))
        problem = locationsProblem(args.value(locations));
    return problem;
}

} // namespace Tw
