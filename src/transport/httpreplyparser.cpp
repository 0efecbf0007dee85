/*
 * Parses one HTTP/1.x reply incrementally as a state machine. feed() walks the input, hands whole
 * lines from takeLine() to readStatusLine(), readHeaderLine() or readChunkSize(), and copies body
 * bytes directly while in a body state. At the blank line that ends the headers, readHeaderLine()
 * calls startBody(), which picks the framing (none, fixed length, chunked or until close) and
 * decides whether the connection stays alive. A partial line persists in m_line between feed()
 * calls, and fail() turns every error into the terminal Failed state. reset() must run before the
 * parser is reused for another reply, and finishInput() when the connection ends.
 */
#include "transport/httpreplyparser.h"

#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns the value 0 to 15 of a hex digit in either case, or -1 so that the chunk-size reader can
// reject the line.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A header name is a token (RFC 7230, 3.2.6).
bool isTokenChar(char c)
{
    if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // The c != 0 test is needed because strchr also finds the terminating NUL, which would
    // otherwise make a zero byte count as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Visible characters, spaces, tabs and bytes from 0x80 (obsolete text) are allowed in a
// value or a reason phrase; other control characters are not.
bool isFieldText(const QByteArray& text)
{
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Rejects bytes 0x00 to 0x1f except tab, and DEL; for example, a value holding a bare CR
        // fails.
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Matches list items case-insensitively after trimming, so "Keep-Alive , Upgrade" contains
// "keep-alive"; the token argument must be given in lower case.
bool hasToken(const QByteArray& list, const char* token)
{
    for (const QByteArray& item : list.split(',')) {
        if (item.trimmed().toLower() == token)
            return true;
    }
    return false;
}

} // namespace

namespace Tw {

HttpReplyParser::HttpReplyParser() = default;

HttpReplyParser::HttpReplyParser(const Limits& limits)
    : m_limits(limits)
{
}

void HttpReplyParser::reset(bool noBody)
{
    // Every field returns to its initial value so that nothing from a previous reply carries into
    // the next; the limits are kept.
    m_state = StatusLine;
    m_noBody = noBody;
    m_started = false;
    m_inTrailers = false;
    m_headersDone = false;
    m_line.clear();
    m_headerBytes = 0;
    m_status = 0;
    m_reason.clear();
    m_minorVersion = 1;
    m_headers.clear();
    m_body.clear();
    m_remaining = 0;
    m_keepAlive = true;
    m_error.clear();
}

// Concatenates every case-insensitive match in arrival order, so two Set-Cookie lines a and b give
// "a, b". An absent header and one with an empty value both give an empty array, and startBody()
// treats the two alike.
QByteArray HttpReplyParser::header(const QByteArray& name) const
{
    QByteArray value;
    bool found = false;
    for (const Header& h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            value += ", ";
        value += h.second;
        found = true;
    }
    return value;
}

void HttpReplyParser::fail(const QString& why)
{
    // Failed is terminal: feed() consumes nothing more, and the connection is marked as not
    // reusable.
    m_state = Failed;
    m_error = why;
    m_keepAlive = false;
    m_line.clear();
}

// Appends bytes up to and including the next LF to m_line and advances *at. It returns true only
// when a full line is available, with CRLF or a bare LF removed; without an LF, the partial line
// is held until the next feed() call.
bool HttpReplyParser::takeLine(const char* data, qint64 size, qint64* at, QByteArray* line)
{
    const char* start = data + *at;
    const qint64 left = size - *at;
    const void* newline = std::memchr(start, '\n', size_t(left));
    const qint64 take = newline ? static_cast<const char*>(newline) - start + 1 : left;
    // The limit allows two extra bytes for CR and LF, so with 8192 a line of 8192 characters plus
    // CRLF (8194 bytes) passes. The held partial line is counted too, so a long line split across
    // calls is still caught.
    if (m_line.size() + take > m_limits.maxLineBytes + 2) {
        fail(QStringLiteral("A line of the answer is longer than %1 bytes")
                 .arg(m_limits.maxLineBytes));
        return false;
    }
    m_line.append(start, int(take));
    *at += take;
    if (!newline)
        return false;
    m_line.chop(1);
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    *line = m_line;
    m_line.clear();
    return true;
}

bool HttpReplyParser::readStatusLine(const QByteArray& line)
{
    // "HTTP/1.x SSS reason": the reason may be empty, the space before it may be missing.
    const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line.at(7))
        && line.at(8) == ' ' && isDigit(line.at(9)) && isDigit(line.at(10)) && isDigit(line.at(11))
        && (line.size() == 12 || line.at(12) == ' ');
    if (!shaped) {
        fail(QStringLiteral("The answer does not start with an HTTP/1.x status line"));
        return false;
    }
    // For "HTTP/1.0 404 Not Found" this gives minor version 0, status 404 and reason "Not Found";
    // for a 12-byte line, mid(13) yields an empty reason.
    m_minorVersion = line.at(7) - '0';
    m_status = line.mid(9, 3).toInt();
    m_reason = line.mid(13);
    // A code below 100, such as "099", has three digits but is still refused.
    if (m_status < 100 || !isFieldText(m_reason)) {
        fail(QStringLiteral("The answer's status line is malformed"));
        return false;
    }
    // Counts the line plus two for its line end against the header block limit, whether the line
    // ended with CRLF or a bare LF.
    m_headerBytes += line.size() + 2;
    m_state = Headers;
    return true;
}

bool HttpReplyParser::readHeaderLine(const QByteArray& line)
{
    // The count accumulates over both headers and trailers, so trailers share the maxHeaderBytes
    // budget.
    m_headerBytes += line.size() + 2;
    if (m_headerBytes > m_limits.maxHeaderBytes) {
        fail(QStringLiteral("The answer's headers are larger than %1 bytes")
                 .arg(m_limits.maxHeaderBytes));
        return false;
    }
    // A blank line ends the trailers and with them the whole chunked reply, whereas a blank line
    // after the headers starts the body.
    if (line.isEmpty() && m_inTrailers) {
        m_state = Complete;
        return true;
    }
    if (line.isEmpty())
        return startBody();
    if (line.startsWith(' ') || line.startsWith('\t')) {
        fail(QStringLiteral("The answer folds a header over several lines"));
        return false;
    }
    const int colon = line.indexOf(':');
    // colon > 0 requires a non-empty name; a missing colon (-1) fails as well.
    bool nameOk = colon > 0;
    for (int i = 0; nameOk && i < colon; ++i)
        nameOk = isTokenChar(line.at(i));
    // Surrounding spaces and tabs are removed from the value; an empty value is allowed.
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!nameOk || !isFieldText(value)) {
        fail(QStringLiteral("The answer holds a malformed header line"));
        return false;
    }
    if (m_headers.size() >= m_limits.maxHeaderCount) {
        fail(QStringLiteral("The answer has more than %1 headers").arg(m_limits.maxHeaderCount));
        return false;
    }
    m_headers.append(Header(line.left(colon), value));
    return true;
}

bool HttpReplyParser::startBody()
{
    const QByteArray connection = header("Connection");
    // HTTP/1.1 is persistent unless Connection lists close; HTTP/1.0 is persistent only when it
    // lists keep-alive.
    m_keepAlive
        = m_minorVersion >= 1 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    if (m_status < 200) {
        if (m_status == 101) {
            fail(QStringLiteral("The server switched protocols"));
            return false;
        }
        // An interim answer (100 Continue): the real one follows.
        m_headers.clear();
        // The interim reply's headers and byte count are dropped so that the final reply's header
        // block is checked against the limits on its own; status and reason are overwritten when
        // the next status line is read.
        m_headerBytes = 0;
        m_state = StatusLine;
        return true;
    }
    m_headersDone = true;
    // A reply to HEAD, a 204 and a 304 carry no body, whatever their headers say.
    if (m_noBody || m_status == 204 || m_status == 304) {
        m_state = Complete;
        return true;
    }
    const QByteArray coding = header("Transfer-Encoding");
    if (!coding.isEmpty()) {
        // Only the last coding is checked, so "gzip, chunked" is accepted and the gzip bytes are
        // kept as they arrive, while "chunked, gzip" fails.
        if (coding.split(',').last().trimmed().toLower() != "chunked") {
            fail(QStringLiteral("The answer's transfer coding \"%1\" is not supported")
                     .arg(QString::fromLatin1(coding)));
            return false;
        }
        // With both, the length is wrong for the coding; the connection is not trusted again.
        if (!header("Content-Length").isEmpty())
            m_keepAlive = false;
        m_state = ChunkSize;
        return true;
    }
    const QByteArray lengths = header("Content-Length");
    if (lengths.isEmpty()) {
        // With neither a length nor chunking, the body runs to the end of the connection, so the
        // connection cannot be reused.
        m_keepAlive = false;
        m_state = CloseBody;
        return true;
    }
    qint64 length = -1;
    for (const QByteArray& each : lengths.split(',')) {
        const QByteArray digits = each.trimmed();
        // At most 18 digits keeps the value below 10^18, inside qint64, so toLongLong cannot
        // overflow.
        bool ok = !digits.isEmpty() && digits.size() <= 18;
        for (const char c : digits)
            ok = ok && isDigit(c);
        const qint64 value = ok ? digits.toLongLong() : -1;
        // Repeated lengths, which header() joins as "5, 5", are accepted only when they are equal;
        // "5, 6" or "5," fails.
        if (!ok || (length >= 0 && value != length)) {
            fail(QStringLiteral("The answer's Content-Length is malformed"));
            return false;
        }
        length = value;
    }
    if (length > m_limits.maxBodyBytes) {
        fail(QStringLiteral("The answer's body of %1 bytes is larger than %2")
                 .arg(length)
                 .arg(m_limits.maxBodyBytes));
        return false;
    }
    m_remaining = length;
    // A zero length completes at once, so feed() never enters FixedBody with nothing to read.
    m_state = length == 0 ? Complete : FixedBody;
    return true;
}

bool HttpReplyParser::readChunkSize(const QByteArray& line)
{
    // "size[;extension...]", the size in hex; extensions are ignored.
    int end = line.indexOf(';');
    if (end < 0)
        end = line.size();
    // Trailing blanks before the extension or the line end are dropped, so "1a ;x" reads as 0x1a =
    // 26.
    while (end > 0 && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t'))
        --end;
    qint64 size = 0;
    // At most 15 hex digits keeps the value below 16^15 = 2^60, so size cannot overflow qint64.
    bool ok = end > 0 && end <= 15;
    for (int i = 0; ok && i < end; ++i) {
        const int digit = hexValue(line.at(i));
        ok = digit >= 0;
        size = size * 16 + digit;
    }
    if (!ok || !isFieldText(line)) {
        fail(QStringLiteral("The answer holds a malformed chunk size"));
        return false;
    }
    // Subtracting from the limit instead of adding to the body size avoids overflow; because the
    // check counts all chunks so far, the body total never exceeds maxBodyBytes.
    if (size > m_limits.maxBodyBytes - m_body.size()) {
        fail(
            QStringLiteral("The answer's body is larger than %1 bytes").arg(m_limits.maxBodyBytes));
        return false;
    }
    // A zero-size chunk ends the data; readHeaderLine() then reads trailers into m_headers until a
    // blank line.
    if (size == 0) {
        m_inTrailers = true;
        m_state = Trailers;
    } else {
        m_remaining = size;
        m_state = ChunkData;
    }
    return true;
}

void HttpReplyParser::appendBody(const char* data, qint64 size)
{
    m_body.append(data, int(size));
}

qint64 HttpReplyParser::feed(const char* data, qint64 size)
{
    qint64 at = 0;
    // Bytes given after the reply has completed or failed do not mark it as started.
    if (size > 0 && m_state != Complete && m_state != Failed)
        m_started = true;
    // Each pass consumes at least one byte or fails, so the loop ends. It stops at completion and
    // leaves any following bytes unconsumed.
    while (at < size && m_state != Complete && m_state != Failed) {
        QByteArray line;
        switch (m_state) {
        case StatusLine:
            if (takeLine(data, size, &at, &line))
                readStatusLine(line);
            break;
        case Headers:
        case Trailers:
            if (takeLine(data, size, &at, &line))
                readHeaderLine(line);
            break;
        case FixedBody:
        case ChunkData: {
            // Takes at most what the body or chunk still needs; with 10 remaining and 25
            // available, it copies 10 and leaves 15 for the next state.
            const qint64 take = qMin(m_remaining, size - at);
            appendBody(data + at, take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = m_state == FixedBody ? Complete : ChunkDataEnd;
            break;
        }
        case CloseBody: {
            const qint64 take = size - at;
            // This is the same overflow-free limit check as for chunks; the whole input slice is
            // rejected rather than truncated.
            if (take > m_limits.maxBodyBytes - m_body.size()) {
                fail(QStringLiteral("The answer's body is larger than %1 bytes")
                         .arg(m_limits.maxBodyBytes));
                break;
            }
            appendBody(data + at, take);
            at += take;
            break;
        }
        case ChunkSize:
            if (takeLine(data, size, &at, &line))
                readChunkSize(line);
            break;
        case ChunkDataEnd:
            if (takeLine(data, size, &at, &line)) {
                if (line.isEmpty())
                    m_state = ChunkSize;
                else
                    fail(QStringLiteral("A chunk of the answer is longer than its size"));
            }
            break;
        case Complete:
        case Failed:
            break;
        }
    }
    // Fewer than size bytes are returned only when the reply completed or failed before the end of
    // the data.
    return at;
}

void HttpReplyParser::finishInput()
{
    // Only a close-delimited body completes at end of input; m_started decides whether the failure
    // message says the reply was cut off or never began.
    switch (m_state) {
    case Complete:
    case Failed:
        return;
    case CloseBody:
        m_state = Complete;
        return;
    default:
        fail(m_started ? QStringLiteral("The connection closed in the middle of the answer")
                       : QStringLiteral("The connection closed before an answer came"));
    }
}

} // namespace Tw
