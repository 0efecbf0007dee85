/*
 * Resolves the per-user cache directory from the environment. XDG_CACHE_HOME is used when it holds
 * an absolute path, otherwise HOME with .cache appended. twitterDirectory() builds on that result
 * and passes an empty string through when neither variable qualifies.
 */
#include "foundation/cachelocation.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace Tw {

namespace {

    QString absoluteFromEnvironment(const char* name)
    {
        const QString value = QFile::decodeName(qgetenv(name));
        // A relative or empty value yields an empty string, so callers treat it exactly like an
        // unset variable; cleanPath turns /tmp//cache/ into /tmp/cache.
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
    }

} // namespace

QString CacheLocation::cacheHome()
{
    const QString xdg = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (!xdg.isEmpty())
        return xdg;
    const QString home = absoluteFromEnvironment("HOME");
    if (home.isEmpty())
        return QString();
    return QDir(home).filePath(QStringLiteral(".cache"));
}

QString CacheLocation::twitterDirectory()
{
    const QString base = cacheHome();
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QStringLiteral("data/twitter"));
}

QString CacheLocation::missingReason()
{
    return QStringLiteral(
        "No cache directory: XDG_CACHE_HOME and HOME are both unset, empty or relative");
}

} // namespace Tw
