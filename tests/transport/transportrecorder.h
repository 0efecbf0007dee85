/*
 * Records every signal a Tw::TwitterConnect emits as TransportEvent values in arrival order, so
 * tests can count how many reports each request got. The constructor connects one lambda each to
 * response, error and streamObject, and a response is read inside its slot. forId(), ofKind() and
 * streamObjects() filter that one list, and settle() spins the event loop so that late reports
 * land before a test counts them.
 */
#ifndef TRANSPORTRECORDER_H
#define TRANSPORTRECORDER_H

// Records every signal of a transport, reading each reply while it is still alive.

#include "twitterconnect.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

// The kind decides which fields are filled: a response sets body, status, priority and header
// names; an error sets only error; a stream object sets only body.
struct TransportEvent {
    enum Kind { Response, Error, StreamObject };
    Kind kind = Response;
    int id = -1;
    QByteArray body; // response body, or the stream object
    int status = 0; // HTTP status of a response
    QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority;
    QList<QByteArray> requestHeaders; // raw header names the request carried
    Tw::TwitterError error;
};

class TransportRecorder : public QObject {
    Q_OBJECT
public:
    // The lambdas use this recorder as their context, so the connections end when either object is
    // destroyed.
    explicit TransportRecorder(Tw::TwitterConnect* connection)
    {
        connect(
            connection, &Tw::TwitterConnect::response, this, [this](QNetworkReply* reply, int id) {
                TransportEvent e;
                e.kind = TransportEvent::Response;
                e.id = id;
                // readAll() empties the reply's buffer, so a slot run after this one reads nothing
                // more from it.
                e.body = reply->readAll();
                // Stays 0 when the reply carries no HTTP status, since an empty QVariant converts
                // to 0.
                e.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                e.priority = reply->request().priority();
                e.requestHeaders = reply->request().rawHeaderList();
                events.append(e);
            });
        connect(connection, &Tw::TwitterConnect::error, this,
            [this](const Tw::TwitterError& err, int id) {
                TransportEvent e;
                e.kind = TransportEvent::Error;
                e.id = id;
                e.error = err;
                events.append(e);
            });
        connect(connection, &Tw::TwitterConnect::streamObject, this,
            [this](const QByteArray& object, int id) {
                TransportEvent e;
                e.kind = TransportEvent::StreamObject;
                e.id = id;
                e.body = object;
                events.append(e);
            });
    }

    // Returns copies in arrival order, so first() and last() are the earliest and latest report
    // for that id.
    QList<TransportEvent> forId(int id) const
    {
        QList<TransportEvent> out;
        for (const TransportEvent& e : events) {
            if (e.id == id)
                out.append(e);
        }
        return out;
    }

    QList<TransportEvent> ofKind(TransportEvent::Kind kind) const
    {
        QList<TransportEvent> out;
        for (const TransportEvent& e : events) {
            if (e.kind == kind)
                out.append(e);
        }
        return out;
    }

    QByteArrayList streamObjects() const
    {
        QByteArrayList out;
        for (const TransportEvent& e : ofKind(TransportEvent::StreamObject))
            out.append(e.body);
        return out;
    }

    // Lets queued work (a reply's late finished(), deferred deletes) run, so that a second
    // report, if there were one, would be recorded.
    static void settle()
    {
        QElapsedTimer timer;
        timer.start();
        // Runs for at least 30 ms, processing events in slices of up to 10 ms.
        while (timer.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Public, so tests read its size, first() and last() directly.
    QList<TransportEvent> events;
};

#endif // TRANSPORTRECORDER_H
