#ifndef TW_HTTPREPLYPARSER_H
#define TW_HTTPREPLYPARSER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

namespace Tw {

//! \brief Reads one HTTP/1.1 answer from bytes as they arrive: the status line, the headers
//! and a body delimited by Content-Length, by the chunked transfer coding or by the end of
//! the connection.
//!
//! The bytes come from the network, so nothing is trusted: every line, the header block,
//! the number of headers and the body have hard limits, and anything malformed or too large
//! stops the parser with a reason (hasFailed(), errorString()). Interim answers (1xx) are
//! skipped. The result is the same however the bytes are split between feed() calls.
class QUILLNEST_AUTOTEST_EXPORT HttpReplyParser {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Limits {
        //! The longest status, header, chunk-size or trailer line.
        int maxLineBytes = 8 * 1024;
        //! The whole header block (and the trailers, counted with it).
        int maxHeaderBytes = 64 * 1024;
        int maxHeaderCount = 100;
        //! The longest body kept.
        qint64 maxBodyBytes = 4 * 1024 * 1024;
    };

    HttpReplyParser();
    explicit HttpReplyParser(const Limits& limits);

    //! Makes it ready for the next answer; \a noBody when it answers a HEAD request.
    void reset(bool noBody = false);

    //! \brief Reads from \a data; stops at the end of the answer.
    //! \return the bytes consumed (fewer than \a size once the answer is complete)
    qint64 feed(const char* data, qint64 size);
    qint64 feed(const QByteArray& data) { return feed(data.constData(), data.size()); }
    //! The connection ended: completes a body delimited by the close, fails anything else
    //! that is unfinished.
    void finishInput();

    bool isComplete() const { return m_state == Complete; }
    bool hasFailed() const { return m_state == Failed; }
    //! Some byte of the answer has arrived.
    bool hasStarted() const { return m_started; }
    //! The status line and the headers have been read.
    bool hasHeaders() const { return m_headersDone; }
    //! Why it failed.
    QString errorString() const { return m_error; }

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    //! The headers (and trailers) in arrival order, names as they came.
    QList<Header> headers() const { return m_headers; }
    //! The value of header \a name (any case); several are joined with ", ".
    QByteArray header(const QByteArray& name) const;
    QByteArray body() const { return m_body; }
    //! The connection may carry the next request after this answer.
    bool keepAlive() const { return m_keepAlive; }

private:
    enum State {
        StatusLine,
        Headers,
        FixedBody,
        CloseBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Complete,
        Failed
    };

    bool takeLine(const char* data, qint64 size, qint64* at, QByteArray* line);
    bool readStatusLine(const QByteArray& line);
    bool readHeaderLine(const QByteArray& line);
    bool startBody();
    bool readChunkSize(const QByteArray& line);
    void appendBody(const char* data, qint64 size);
    void fail(const QString& why);

    Limits m_limits;
    State m_state = StatusLine;
    bool m_noBody = false;
    bool m_started = false;
    bool m_inTrailers = false;
    bool m_headersDone = false;
    QByteArray m_line;
    int m_headerBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    int m_minorVersion = 1;
    QList<Header> m_headers;
    QByteArray m_body;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    QString m_error;
};

} // namespace Tw

#endif // TW_HTTPREPLYPARSER_H
