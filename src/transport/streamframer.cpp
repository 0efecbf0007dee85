/*
 * Splits a stream body into length-prefixed messages held in one growing buffer. append() adds the
 * bytes of each arrival and drops the consumed prefix at most once per arrival. next() reads a
 * length line at the read offset and skips keep-alives and bad lines. It then either returns the
 * message through take() or keeps the declared length in m_pending until enough bytes arrive.
 * m_scanned lets repeated next() calls resume the newline search where the previous call stopped.
 */
#include "streamframer.h"

#include "twlogger.h"

#include <QtCore/QString>

namespace Tw {

namespace {

    // The length text as QString::toInt reads it; plain digits, the only form the service
    // sends, skip the conversion.
    int parseLength(const char* text, int size, bool* ok)
    {
        // Callers pass at most MaxLengthLineSize bytes, so seven digits cannot overflow an int;
        // any non-digit hands the whole text to toInt, which sets ok.
        int value = 0;
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return QString::fromLatin1(text, size).toInt(ok, 10);
            value = value * 10 + (c - '0');
        }
        *ok = true;
        return value;
    }

    QString asText(const char* data, int size)
    {
        return QString::fromUtf8(data, size);
    }

} // namespace

void StreamFramer::append(const QByteArray& bytes)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // When every byte has been consumed, including when the buffer is empty, the arrival replaces
    // the buffer, and QByteArray's implicit sharing avoids a copy.
    if (m_offset == m_buffer.size()) {
        // Everything consumed: share the arrival instead of copying it.
        m_buffer = bytes;
        m_offset = 0;
        m_scanned = 0;
        return;
    }
    // Otherwise the consumed prefix is removed once and m_scanned moves back with the data, so it
    // still marks where the search stopped.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_scanned = qMax(0, m_scanned - m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

bool StreamFramer::next(QByteArray* message)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A length line was read earlier; nothing is returned until all of that message's bytes are
    // buffered.
    if (m_pending > 0) {
        if (bufferedSize() < m_pending)
            return false;
        *message = take(m_pending);
        m_pending = 0;
        if (Tw::TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Stream Object:%1")
                                .arg(asText(message->constData(), message->size())));
        return true;
    }

    while (bufferedSize() > 0) {
        const char* line = m_buffer.constData() + m_offset;
        // The search resumes at m_scanned when that lies past the offset, so bytes already known
        // to hold no newline are not searched again.
        const int end = m_buffer.indexOf('\n', qMax(m_offset, m_scanned));
        if (end < 0) {
            m_scanned = m_buffer.size();
            // Only an unterminated run longer than MaxUnterminatedBytes is thrown away, and
            // clear() drops the whole buffer.
            if (bufferedSize() > MaxUnterminatedBytes) {
                if (Tw::TwLogger::s_logLevel > 3)
                    logger.logDebug(QStringLiteral("Clearing buffer"));
                clear();
            }
            return false;
        }
        const int i = end - m_offset;
        if (Tw::TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("index: %1").arg(i));

        // i counts the bytes before the newline. A line of eight such bytes cannot hold a length,
        // so it is skipped together with its newline.
        if (i > MaxLengthLineSize) {
            if (Tw::TwLogger::s_logLevel > 3)
                logger.logDebug(QStringLiteral("Discarding (%1):%2")
                                    .arg(QString::number(i + 1), asText(line, i + 1)));
            m_offset += i + 1;
            continue;
        }

        int textSize = i;
        // A trailing '\r' is not part of the length text, so both a bare "\n" line and a "\r\n"
        // line count as keep-alives.
        if (i > 0 && line[i - 1] == '\r') {
            textSize = i - 1;
            if (Tw::TwLogger::s_logLevel > 3)
                logger.logDebug(QStringLiteral("index2: %1").arg(i - 1));
        } else if (Tw::TwLogger::s_logLevel > 3) {
            logger.logDebug(QStringLiteral("Should discarding %1 bytes").arg(i + 1));
        }

        if (textSize == 0) { // keep-alive
            m_offset += i + 1;
            continue;
        }

        bool ok = false;
        const int length = parseLength(line, textSize, &ok);
        // Lengths below MinMessageLength are skipped as lines and are not consumed as messages.
        if (!ok || length < MinMessageLength) {
            if (Tw::TwLogger::s_logLevel > 3)
                logger.logDebug(QStringLiteral("Discarding (%1):%2")
                                    .arg(QString::number(i + 1), asText(line, i + 1)));
            m_offset += i + 1;
            continue;
        }
        // The length line is consumed before the size check, so a message that is still arriving
        // is resumed through m_pending without the line being read again.
        m_offset += i + 1;

        if (length > bufferedSize()) {
            // The message is still arriving. It is kept whatever its size: the length line
            // bounds it, and dropping it here would lose a message that happened to arrive
            // in one large piece while the same message in small pieces is delivered.
            m_pending = length;
            return false;
        }

        *message = take(length);
        if (Tw::TwLogger::s_logLevel > 3) {
            // Example: the line "12\r\n" followed by ten bytes and "\r\n" gives length 12, which
            // takes exactly those twelve bytes, terminator included.
            if (!message->endsWith("\r\n"))
                logger.logDebug(QStringLiteral("Should discarding object"));
            logger.logDebug(
                QStringLiteral("Stream Object (%2):%1")
                    .arg(asText(message->constData(), message->size()), QString::number(length)));
        }
        return true;
    }
    return false;
}

void StreamFramer::reset()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    clear();
}

QByteArray StreamFramer::take(int size)
{
    // mid() copies the message out; both callers have already checked that size bytes are
    // buffered.
    const QByteArray bytes = m_buffer.mid(m_offset, size);
    m_offset += size;
    return bytes;
}

void StreamFramer::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_scanned = 0;
    m_pending = 0;
}

} // namespace Tw
