#ifndef CONNECTPROXY_H
#define CONNECTPROXY_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

class QTcpServer;
class QTcpSocket;

//! \brief A small HTTP proxy on 127.0.0.1 for tests: it opens CONNECT tunnels (what a
//! client does for HTTPS) and forwards plain requests in absolute form (what it does for
//! HTTP), and counts both.
//!
//! It only reaches 127.0.0.1. It can refuse every request (403), or ask for a user name
//! and password (407 with "Proxy-Authenticate: Basic" until "Proxy-Authorization" holds
//! them).
class ConnectProxy : public QObject {
    Q_OBJECT
public:
    explicit ConnectProxy(QObject* parent = nullptr);
    ~ConnectProxy() override;

    //! Listens on 127.0.0.1 (an ephemeral port); false when it cannot.
    bool start();
    quint16 port() const;

    //! Answers every request with 403 instead of serving it.
    void setRefusing(bool on) { m_refusing = on; }
    //! Reaches \a name as 127.0.0.1 too: a name that is not the loopback's own, for
    //! clients that go direct to loopback addresses (the application's proxy does).
    void addHost(const QString& name) { m_hosts.append(name.toLatin1()); }
    //! Requires these credentials (Basic); an empty \a user requires none.
    void setCredentials(const QString& user, const QString& password);

    //! CONNECT tunnels opened.
    int tunnels() const { return m_tunnels; }
    //! Plain requests forwarded.
    int forwarded() const { return m_forwarded; }
    //! Requests answered 407 for missing or wrong credentials.
    int challenges() const { return m_challenges; }
    //! Requests refused with 403.
    int refusals() const { return m_refusals; }

private:
    class Client;
    void onNewConnection();

    QTcpServer* m_server = nullptr;
    bool m_refusing = false;
    QByteArray m_expectedAuthorization;
    QList<QByteArray> m_hosts { "127.0.0.1", "localhost" };
    int m_tunnels = 0;
    int m_forwarded = 0;
    int m_challenges = 0;
    int m_refusals = 0;
};

#endif // CONNECTPROXY_H
