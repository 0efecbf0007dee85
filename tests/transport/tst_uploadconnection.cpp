// The upload connection against a scripted HTTP server on the loopback: bodies arrive whole
// and in order, one connection carries request after request, a connection the server
// closed is opened again, and every way a request can go wrong ends it once, clearly.
#include "transport/uploadconnection.h"

#include <QtCore/QBuffer>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

using Tw::UploadConnection;

namespace {

struct Received {
    // One request as the server parsed it once its whole body had arrived.
    int connection = 0; //!< which accepted connection carried it, from 1
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers; //!< names in lower case
    QByteArray body;
};

//! Accepts connections on 127.0.0.1 and reads requests with a Content-Length body. What it
//! does with each request is the test's \a answer: write an answer, close, or nothing.
class ScriptedServer : public QObject {
public:
    using Answer = std::function<void(QTcpSocket*, const Received&)>;

    // Connections are numbered from 1 in the order they are accepted, so tests can tell a reused
    // connection from a new one. Each socket is parented to the server and so goes away with it,
    // and every disconnect is counted for closed().
    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several pending connections, so the loop
            // drains them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                const int number = ++m_connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, number] { onBytes(socket, number); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
            }
        });
    }
    // No port is given, so the system picks a free one on the loopback. url() reads it back.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
    }
    void setAnswer(const Answer& answer) { m_answer = answer; }
    //! Also told of every request whose headers arrived, before its body.
    std::function<void(QTcpSocket*, const Received&)> onHeaders;

    // Only requests whose body arrived in full, in arrival order, across all connections.
    QList<Received> requests;
    int connections() const { return m_connections; }
    int closed() const { return m_closed; }
    // Every raw byte read, headers and unfinished bodies included. This is how tests show that a
    // body was cut short.
    qint64 bytesReceived = 0;
    void stop() { m_server.close(); }

private:
    // Bytes are kept per socket until a blank line ends the headers and Content-Length bytes
    // follow. The loop then takes as many whole requests as the buffer holds, so back-to-back
    // requests on one connection are each seen.
    void onBytes(QTcpSocket* socket, int number)
    {
        const QByteArray bytes = socket->readAll();
        bytesReceived += bytes.size();
        QByteArray& buffer = m_buffers[socket];
        buffer += bytes;
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Received r;
            r.connection = number;
            // Lines split on '\n' still end in '\r'. trimmed() drops it.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            r.requestLine = lines.first().trimmed();
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                r.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                    lines.at(i).mid(colon + 1).trimmed());
            }
            // This runs again on every readyRead while a body is incomplete. The set makes
            // onHeaders fire once per request, not once per chunk.
            if (onHeaders && !m_headersTold.contains(socket)) {
                m_headersTold.insert(socket);
                onHeaders(socket, r);
                // The handler may have closed or aborted the socket. Parsing then stops, and no
                // request is recorded.
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
            }
            // With no Content-Length the value is 0, and the request counts as whole at the blank
            // line.
            const int length = r.headers.value("content-length").toInt();
            // Example: headers ending at 100 with length 50 need 154 buffered bytes, that is 100 +
            // 4 for the blank line + 50.
            if (buffer.size() < end + 4 + length)
                return;
            // Cleared only once the body is whole, so the next request on this socket is told of
            // its headers again.
            m_headersTold.remove(socket);
            r.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests.append(r);
            if (m_answer)
                m_answer(socket, r);
            // An answer that closed the socket ends parsing. Anything left in the buffer is
            // ignored.
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    QTcpServer m_server;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QSet<QTcpSocket*> m_headersTold;
    int m_connections = 0;
    int m_closed = 0;
};

// Has no body and no Connection header, so an HTTP/1.1 client may keep the connection for the next
// request.
const QByteArray kNoContent = "HTTP/1.1 204 No Content\r\n\r\n";

//! A buffer that remembers the largest read asked of it.
class CountingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 largestRead = 0;

protected:
    // Records the size asked for, not the size returned, so a slice limit is checked even near the
    // end of the data.
    qint64 readData(char* data, qint64 maxSize) override
    {
        largestRead = qMax(largestRead, maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

// Deterministic bytes that do not repeat every 256 positions. For example i = 1 gives 31 and i =
// 251 gives (7781 + 1) & 0xff = 102. A slice taken from a wrong offset therefore would not compare
// equal.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251) & 0xff);
    return bytes;
}

// Counts let tests check that a request ended exactly once, by exactly one of the two signals.
struct Outcome {
    int finished = 0;
    int failed = 0;
    int code = 0;
    QString text;
    int status = 0;
    QByteArray body;
};

void record(UploadConnection* connection, Outcome* outcome)
{
    // The connection is the context object, so these lambdas are dropped with it. Status and body
    // are read from reply() at the moment finished fires.
    QObject::connect(connection, &UploadConnection::finished, connection, [connection, outcome] {
        ++outcome->finished;
        outcome->status = connection->reply().status();
        outcome->body = connection->reply().body();
    });
    QObject::connect(connection, &UploadConnection::failed, connection,
        [outcome](int code, const QString& text) {
            ++outcome->failed;
            outcome->code = code;
            outcome->text = text;
        });
}

} // namespace

class TestUploadConnection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bodiesGoWholeOnOneConnection();
    void closedConnectionIsOpenedAgain_data();
    void closedConnectionIsOpenedAgain();
    void answerBeforeTheWholeBodyStopsTheBody();
    void failures_data();
    void failures();
    void abortSendsNothingMore();

private:
    UploadConnection::Request request(QIODevice* source, qint64 offset, qint64 length) const;

    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<UploadConnection> m_connection;
    Outcome m_outcome;
};

// Each test function and data row gets a fresh server and connection. NoProxy keeps loopback
// traffic direct. The 4096-byte slice size is the bound checked on reads and the seam used by the
// boundary row.
void TestUploadConnection::init()
{
    m_server.reset(new ScriptedServer);
    QVERIFY(m_server->listen());
    m_connection.reset(new UploadConnection);
    m_connection->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_connection->setSliceSize(4096);
    // Reset before record() is called, since the lambdas hold a pointer to this member.
    m_outcome = Outcome();
    record(m_connection.get(), &m_outcome);
}

void TestUploadConnection::cleanup()
{
    // The connection is destroyed first, so no signal from it can reach m_outcome while the
    // server's sockets are torn down.
    m_connection.reset();
    m_server.reset();
}

UploadConnection::Request TestUploadConnection::request(
    QIODevice* source, qint64 offset, qint64 length) const
{
    UploadConnection::Request r;
    r.url = m_server->url(QStringLiteral("/1.1/media/upload.json?command=APPEND&segment_index=0"));
    r.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("OAuth oauth_token=\"t\"")));
    r.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=b")));
    // The prefix is 7 bytes and the suffix 9. A 20000-byte slice therefore makes a 20016-byte
    // body, and the 7 is why the body is compared from offset 7.
    r.bodyPrefix = "--b\r\n\r\n";
    r.bodySuffix = "\r\n--b--\r\n";
    r.source = source;
    r.sourceOffset = offset;
    r.sourceLength = length;
    return r;
}

void TestUploadConnection::bodiesGoWholeOnOneConnection()
{
    const QByteArray media = pattern(50000);
    CountingBuffer source;
    source.setData(media);
    QVERIFY(source.open(QIODevice::ReadOnly));
    m_server->setAnswer([](QTcpSocket* s, const Received&) { s->write(kNoContent); });

    // Three contiguous slices covering all 50000 bytes, each sent only after the previous one
    // finished.
    const qint64 parts[][2] = { { 0, 20000 }, { 20000, 20000 }, { 40000, 10000 } };
    for (const auto& part : parts) {
        const int before = m_outcome.finished;
        QVERIFY(m_connection->send(request(&source, part[0], part[1])));
        QVERIFY(m_connection->isBusy());
        // A second send while busy is refused and must not disturb the one in flight.
        QVERIFY(!m_connection->send(request(&source, 0, 1))); // one at a time
        QTRY_COMPARE(m_outcome.finished, before + 1);
        QCOMPARE(m_outcome.status, 204);
    }
    QCOMPARE(m_outcome.failed, 0);
    QCOMPARE(m_server->requests.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Received& r = m_server->requests.at(i);
        QCOMPARE(r.connection, 1);
        QCOMPARE(r.requestLine,
            QByteArray("POST /1.1/media/upload.json?command=APPEND&segment_index=0 HTTP/1.1"));
        // The Host header must carry the authority, host and port, of the URL.
        QCOMPARE(r.headers.value("host"), m_server->url(QString()).authority().toLatin1());
        QCOMPARE(r.headers.value("authorization"), QByteArray("OAuth oauth_token=\"t\""));
        QCOMPARE(r.body,
            "--b\r\n\r\n" + media.mid(int(parts[i][0]), int(parts[i][1])) + "\r\n--b--\r\n");
        QCOMPARE(r.headers.value("content-length").toInt(), r.body.size());
    }
    // The server's count and the connection's own count must agree: all three requests rode one
    // kept connection.
    QCOMPARE(m_server->connections(), 1);
    QCOMPARE(m_connection->connectionsOpened(), 1);
    // The source is read a slice at a time, never a whole body.
    QVERIFY2(source.largestRead <= 4096, QByteArray::number(source.largestRead).constData());
}

void TestUploadConnection::closedConnectionIsOpenedAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("answer says close") << "close header";
    QTest::newRow("closed while idle") << "idle";
    QTest::newRow("closed as the next request arrives") << "stale";
}

void TestUploadConnection::closedConnectionIsOpenedAgain()
{
    QFETCH(QString, how);
    const QByteArray media = pattern(30000);
    QBuffer source;
    source.setData(media);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // In the stale row the second request arrives on connection 1. Since requests is appended
    // before the answer runs, its size is then 2. The server aborts without answering, and the
    // connection must resend on a new one. The aborted attempt stays in requests, so the last
    // entry is the resend.
    m_server->setAnswer([&](QTcpSocket* s, const Received& r) {
        if (how == QLatin1String("stale") && r.connection == 1 && m_server->requests.size() == 2) {
            s->abort(); // the server had given up on the kept connection
            return;
        }
        if (how == QLatin1String("close header")) {
            s->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        s->write(kNoContent);
        if (how == QLatin1String("idle"))
            s->disconnectFromHost();
    });
    QVERIFY(m_connection->send(request(&source, 0, 15000)));
    QTRY_COMPARE(m_outcome.finished, 1);
    // In the stale row the server's side stays open until the second request, so there is no close
    // to wait for.
    if (how != QLatin1String("stale"))
        QTRY_COMPARE(m_server->closed(), 1);
    QVERIFY(m_connection->send(request(&source, 15000, 15000)));
    QTRY_COMPARE(m_outcome.finished, 2);
    QCOMPARE(m_outcome.failed, 0);
    QCOMPARE(m_outcome.status, 204);
    QCOMPARE(m_connection->connectionsOpened(), 2);
    const Received& last = m_server->requests.last();
    QCOMPARE(last.connection, 2);
    // Skips the 7-byte prefix and checks the 15000 bytes from offset 15000, the second half of
    // media.
    QCOMPARE(last.body.mid(7, 15000), media.mid(15000));
}

void TestUploadConnection::answerBeforeTheWholeBodyStopsTheBody()
{
    // The server refuses as soon as it sees the headers, and keeps its side open: the rest
    // of the body never follows, and the next request takes a fresh connection.
    const QByteArray media = pattern(8 * 1024 * 1024);
    QBuffer source;
    source.setData(media);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Content-Length 7 matches the 7 bytes of "too big".
    const QByteArray refusal = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 7\r\n\r\ntoo big";
    // Only connection 1 is refused. The follow-up request on connection 2 gets the 204 from the
    // answer instead.
    m_server->onHeaders = [&](QTcpSocket* s, const Received& r) {
        if (r.connection == 1)
            s->write(refusal);
    };
    m_server->setAnswer([](QTcpSocket* s, const Received&) { s->write(kNoContent); });
    QVERIFY(m_connection->send(request(&source, 0, media.size())));
    QTRY_COMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.status, 413);
    QCOMPARE(m_outcome.body, QByteArray("too big"));
    // The server never closes, so this close comes from the connection giving up the refused
    // connection.
    QTRY_COMPARE(m_server->closed(), 1);
    QVERIFY(m_server->bytesReceived < media.size());

    QVERIFY(m_connection->send(request(&source, 0, 1000)));
    QTRY_COMPARE(m_outcome.finished, 2);
    QCOMPARE(m_outcome.status, 204);
    QCOMPARE(m_server->requests.last().connection, 2);
    QCOMPARE(m_outcome.failed, 0);
}

// Each row's words must appear, ignoring case, in the failure text. The refused row has an empty
// string, which any text contains, so only its code is checked.
void TestUploadConnection::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");
    QTest::newRow("garbage answer")
        << "garbage" << int(QNetworkReply::ProtocolFailure) << "status line";
    QTest::newRow("oversize answer")
        << "oversize" << int(QNetworkReply::ProtocolFailure) << "larger than";
    QTest::newRow("closed mid-answer")
        << "cut" << int(QNetworkReply::RemoteHostClosedError) << "middle of the answer";
    QTest::newRow("closed without answer")
        << "close" << int(QNetworkReply::RemoteHostClosedError) << "before the answer";
    QTest::newRow("no answer in time")
        << "hang" << int(QNetworkReply::TimeoutError) << "timed out after 100 ms";
    QTest::newRow("nobody listening")
        << "refused" << int(QNetworkReply::ConnectionRefusedError) << "";
    QTest::newRow("source shorter than said")
        << "short" << UploadConnection::SourceError << "ended early";
    QTest::newRow("source holds the boundary")
        << "boundary" << UploadConnection::ForbiddenBytes << "boundary";
}

void TestUploadConnection::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(QString, words);
    QByteArray media = pattern(20000);
    // Across the seam between two slices of 4096 bytes.
    if (fault == QLatin1String("boundary"))
        media.replace(4094, 5, "--b--");
    QBuffer source;
    source.setData(media);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The answer runs only after a whole body. Every row except hang then closes the socket, and
    // rows that wrote nothing close without any answer.
    m_server->setAnswer([&](QTcpSocket* s, const Received&) {
        if (fault == QLatin1String("garbage"))
            s->write("SSH-2.0-nonsense\r\n\r\n");
        else if (fault == QLatin1String("oversize"))
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
        else if (fault == QLatin1String("cut"))
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        // In the hang row the socket stays open with no answer, so only the 100 ms timeout can end
        // the request.
        if (fault != QLatin1String("hang"))
            s->disconnectFromHost();
    });
    // Closing the listener before sending leaves nobody to accept the connection.
    if (fault == QLatin1String("refused"))
        m_server->stop();
    m_connection->setTimeout(fault == QLatin1String("hang") ? 100 : 0);
    UploadConnection::Request r
        = request(&source, 0, fault == QLatin1String("short") ? 30000 : 20000);
    r.forbidden = "--b--";
    QVERIFY(m_connection->send(r));
    QTRY_COMPARE(m_outcome.failed, 1);
    QCOMPARE(m_outcome.finished, 0);
    QCOMPARE(m_outcome.code, code);
    QVERIFY2(m_outcome.text.contains(words, Qt::CaseInsensitive), qPrintable(m_outcome.text));
    // A failed request must leave the connection free for another send.
    QVERIFY(!m_connection->isBusy());
}

void TestUploadConnection::abortSendsNothingMore()
{
    // Four MiB, far more than gets through before the abort, which the byte check below relies on.
    const QByteArray media = pattern(4 * 1024 * 1024);
    QBuffer source;
    source.setData(media);
    QVERIFY(source.open(QIODevice::ReadOnly));
    bool aborted = false;
    // The abort happens as soon as the server has seen the headers, while the body is still being
    // sent.
    m_server->onHeaders = [&](QTcpSocket*, const Received&) {
        m_connection->abort();
        aborted = true;
    };
    QVERIFY(m_connection->send(request(&source, 0, media.size())));
    QTRY_VERIFY(aborted);
    QTRY_COMPARE(m_server->closed(), 1);
    QVERIFY(!m_connection->isBusy());
    QVERIFY(m_server->bytesReceived < media.size());
    // An aborted request emits neither finished nor failed.
    QCOMPARE(m_outcome.finished + m_outcome.failed, 0);
    // No request ever arrived whole at the server.
    QVERIFY(m_server->requests.isEmpty());
}

QTEST_MAIN(TestUploadConnection)
#include "tst_uploadconnection.moc"
