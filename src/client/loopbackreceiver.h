#ifndef TW_LOOPBACKRECEIVER_H
#define TW_LOOPBACKRECEIVER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QTcpServer;
class QTcpSocket;

namespace Tw {

//! \brief The listener on 127.0.0.1 that the authorisation page sends the browser back to.
//!
//! It answers every request with a short page and reports only the callback that carries
//! the expected request token: with its verifier (verifierReceived()) or as refused by the
//! person (denied()). Requests with another token, for other paths or that are malformed
//! are answered and otherwise ignored. It stops listening after the one report.
class QUILLNEST_AUTOTEST_EXPORT LoopbackReceiver : public QObject {
    Q_OBJECT
public:
    explicit LoopbackReceiver(QObject* parent = nullptr);
    ~LoopbackReceiver() override;

    //! Listens on 127.0.0.1:\a port (0: a free port); false when it cannot.
    bool listen(quint16 port);
    //! "http://127.0.0.1:<port>/callback", the oauth_callback to ask for.
    QUrl callbackUrl() const;
    //! The request token whose callback ends the wait.
    void expect(const QString& requestToken) { m_expected = requestToken; }
    //! Stops listening and drops every connection.
    void stop();
    bool isListening() const;

    //! The most bytes a request may take before its connection is dropped.
    static const int MaxRequestBytes = 16 * 1024;

Q_SIGNALS:
    //! The browser came back with the expected token and \a verifier.
    void verifierReceived(const QString& verifier);
    //! The person refused access on the authorisation page.
    void denied();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QString& title, const QString& text);

    QTcpServer* m_server = nullptr;
    QString m_expected;
};

} // namespace Tw

#endif // TW_LOOPBACKRECEIVER_H
