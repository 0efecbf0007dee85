#include "twlogger.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QtGlobal>

Q_LOGGING_CATEGORY(quillnestLog, "quillnest")

namespace Tw {

int TwLogger::s_logLevel = TwLogWarning;

TwLogger::TwLogger(const char* signature)
    : m_signature(signature)
{
    if (s_logLevel == TwLogTrace)
        logDebug(QStringLiteral("Entering %1").arg(QString::fromLatin1(m_signature)));
}

void TwLogger::logDebug(const QString& text) const
{
    logMessage(QtDebugMsg, text);
}

void TwLogger::logWarning(const QString& text) const
{
    logMessage(QtWarningMsg, text);
}

const QLoggingCategory& TwLogger::category()
{
    return quillnestLog();
}

void TwLogger::logMessage(QtMsgType type, const QString& text)
{
    // The level has been tested by the caller; the category's rules filter on top of it.
    if (!quillnestLog().isEnabled(type))
        return;
    // Built by hand rather than through QDebug: QDebug escapes quotes and non-ASCII
    // characters and drops the trailing space, and messages must reach the handler as
    // the plain text in double quotes followed by one space.
    QString message;
    message.reserve(text.size() + 3);
    message += QLatin1Char('"');
    message += text;
    message += QLatin1String("\" ");
    const QMessageLogContext context(nullptr, 0, nullptr, quillnestLog().categoryName());
    qt_message_output(type, context, message);
}

void SetLoggingLevel(TwLogLevel level)
{
    TwLogger::s_logLevel = level;
}

} // namespace Tw
