#ifndef TW_TWLOGGER_H
#define TW_TWLOGGER_H

#include "quillnest_global.h"

#include <QtCore/QString>
#include <QtCore/qobjectdefs.h>

class QLoggingCategory;

namespace Tw {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)

//! Logging levels; each level lets through its own messages and those of the levels below it.
enum TwLogLevel : int {
    TwLogNone = 0, //!< nothing
    TwLogFatal = 1, //!< nothing (no message uses this level)
    TwLogCritical = 2, //!< critical messages
    TwLogWarning = 3, //!< critical and warning messages (the initial level)
    TwLogDebug = 4, //!< critical, warning and debug messages
    TwLogTrace = 5 //!< all of the above plus a line on entry to each operation
};
Q_ENUM_NS(TwLogLevel)

//! \brief Scoped logger of one operation.
//!
//! Constructed at the start of an operation with the operation's signature; at level 5
//! it writes "Entering <signature>". Callers test s_logLevel before formatting a message,
//! so a disabled message costs one comparison. Everything goes to Qt's message handler
//! through the logging category "quillnest", so that, on top of the level,
//! \c QT_LOGGING_RULES (for example "quillnest.debug=false") filters the library's
//! messages like those of any Qt library.
class QUILLNEST_EXPORT TwLogger {
public:
    //! \param signature the full signature of the calling function; must outlive the logger.
    explicit TwLogger(const char* signature);

    //! Writes \a text as a debug message (the caller has tested the level).
    void logDebug(const QString& text) const;
    //! Writes \a text as a warning (the caller has tested the level).
    void logWarning(const QString& text) const;

    //! Writes \a text to Qt's message handler as a message of \a type, in the library's
    //! format: the text in double quotes followed by one space. Used for critical messages
    //! and by the two member functions above.
    static void logMessage(QtMsgType type, const QString& text);

    //! The logging category "quillnest" that every message of the library goes through.
    static const QLoggingCategory& category();

    //! The process-wide level; starts at TwLogWarning.
    static int s_logLevel;

private:
    const char* m_signature;
};

//! Sets the process-wide logging level. Values are stored unchecked.
QUILLNEST_EXPORT void SetLoggingLevel(TwLogLevel level);

} // namespace Tw

#endif // TW_TWLOGGER_H
