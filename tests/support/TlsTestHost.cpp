#include "TlsTestHost.h"

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace linvera::test {
namespace {

// A test authority and a certificate it signed for 127.0.0.1 and short.test (EC P-256, valid for a
// hundred years). The authority's key is not kept anywhere.
const char kTestAuthority[] = "-----BEGIN CERTIFICATE-----\n"
                              "MIIBqTCCAU+gAwIBAgIUfOl+jbFJ7mJKOwJ9Pmu/IM0a2LUwCgYIKoZIzj0EAwIw\n"
                              "ITEfMB0GA1UEAwwWTGludmVyYSBUZXN0IEF1dGhvcml0eTAgFw0yNjEyMDcxMzE1\n"
                              "MTZaGA8yMTI2MTExMzEzMTUxNlowITEfMB0GA1UEAwwWTGludmVyYSBUZXN0IEF1\n"
                              "dGhvcml0eTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABAkVTCluy6TNMmGCNja0\n"
                              "GgfbFeTL8rVhEhZ84ccLK51bgBeqYyTlxz7bi1gF5K7wPZVFXZame5CysTmZ2xr3\n"
                              "ZAyjYzBhMB0GA1UdDgQWBBSAplgh4cj0cNFid8MER3R44No/cjAfBgNVHSMEGDAW\n"
                              "gBSAplgh4cj0cNFid8MER3R44No/cjAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB\n"
                              "/wQEAwICBDAKBggqhkjOPQQDAgNIADBFAiBG4sbFTvzsw+0tekvT00SfE/BulxU+\n"
                              "Zg7CdTyL8zngXwIhANouKPV5AWx5M99NFUr2L/o8IBA/tX8BxxMu0seJeH1p\n"
                              "-----END CERTIFICATE-----\n";
const char kServerCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                  "MIIBujCCAV+gAwIBAgIUJbx0zzd+ClJENdlk36Jo3gkt0LEwCgYIKoZIzj0EAwIw\n"
                                  "ITEfMB0GA1UEAwwWTGludmVyYSBUZXN0IEF1dGhvcml0eTAgFw0yNjEyMDcxMzE1\n"
                                  "MTdaGA8yMTI2MTExMzEzMTUxN1owFTETMBEGA1UEAwwKc2hvcnQudGVzdDBZMBMG\n"
                                  "ByqGSM49AgEGCCqGSM49AwEHA0IABFXSGdzry1jEUy8KLQcxCWR7WP98P1QVIqha\n"
                                  "nykYRo46t7or9n+cpMBcLu6aHZxUhBd+kxqC/ZOy4tlAlno76g+jfzB9MBsGA1Ud\n"
                                  "EQQUMBKHBH8AAAGCCnNob3J0LnRlc3QwCQYDVR0TBAIwADATBgNVHSUEDDAKBggr\n"
                                  "BgEFBQcDATAdBgNVHQ4EFgQU2x72X3xhvzF4WWPjgBWnh2SOM2MwHwYDVR0jBBgw\n"
                                  "FoAUgKZYIeHI9HDRYnfDBEd0eODaP3IwCgYIKoZIzj0EAwIDSQAwRgIhAKNcvT4B\n"
                                  "im5kNNUB0YeVRkXvzUIObME6YzQvyCkSrrxeAiEAgBjKeDXiGTFVC6st3yd0veGE\n"
                                  "INcAxdw0am8KjUFU0PE=\n"
                                  "-----END CERTIFICATE-----\n";
const char kServerKey[] = "-----BEGIN PRIVATE KEY-----\n"
                          "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgSqKBMRiqjL93Ngh6\n"
                          "eU05CjsZf5HHQvzrvfVvMtbIFX+hRANCAARV0hnc68tYxFMvCi0HMQlke1j/fD9U\n"
                          "FSKoWp8pGEaOOre6K/Z/nKTAXC7umh2cVIQXfpMagv2TsuLZQJZ6O+oP\n"
                          "-----END PRIVATE KEY-----\n";

} // namespace

QByteArray TestAuthorityPem()
{
    return QByteArray(kTestAuthority);
}

TrustTestAuthority::TrustTestAuthority(bool trusted)
    : m_saved(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration configuration = m_saved;
    configuration.setCaCertificates(trusted ? QList{QSslCertificate(QByteArray(kTestAuthority))}
                                            : QList<QSslCertificate>());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TrustTestAuthority::~TrustTestAuthority()
{
    QSslConfiguration::setDefaultConfiguration(m_saved);
}

TlsTestHost::TlsTestHost(QByteArray defaultAnswer, QObject* parent)
    : QObject(parent)
    , m_defaultAnswer(std::move(defaultAnswer))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(QByteArray(kServerCertificate)));
    configuration.setPrivateKey(QSslKey(QByteArray(kServerKey), QSsl::Ec));
    m_server.setSslConfiguration(configuration);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
            socket->setParent(this);
            connect(socket, &QSslSocket::disconnected, socket, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
            connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                m_buffers[socket] += socket->readAll();
                const QByteArray& buffer = m_buffers[socket];
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer.left(end + 4);
                rawRequests.append(head);
                const QByteArray line = head.left(head.indexOf("\r\n"));
                requestLines.append(line);
                const QByteArrayList words = line.split(' ');
                const QByteArray target = words.value(1);
                socket->write(m_answers.value(target, m_defaultAnswer));
                socket->disconnectFromHost();
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost);
}

quint16 TlsTestHost::port() const
{
    return m_server.serverPort();
}

QString TlsTestHost::url(const QString& pathAndQuery) const
{
    return u"https://127.0.0.1:"_s + QString::number(port()) + pathAndQuery;
}

TunnelProxy::TunnelProxy(quint16 targetPort, QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_targetPort(targetPort)
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            client->setParent(this);
            auto* upstream = new QTcpSocket(client);
            // Owned by the connections' lambdas: freed with the client's connections, whichever
            // of the two goes first.
            auto head = std::make_shared<QByteArray>();
            auto first = std::make_shared<bool>(true);
            connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, head, first] {
                if (upstream->state() == QAbstractSocket::ConnectedState) {
                    const QByteArray bytes = client->readAll();
                    if (*first) {
                        firstTunnelBytes.append(bytes);
                        *first = false;
                    }
                    upstream->write(bytes);
                    return;
                }
                if (upstream->state() != QAbstractSocket::UnconnectedState)
                    return;
                *head += client->readAll();
                if (!head->contains("\r\n\r\n")) {
                    if (head->size() > 16 * 1024)
                        client->abort();
                    return;
                }
                connectHeads.append(*head);
                if (!head->startsWith("CONNECT ")) {
                    const QByteArray target = head->left(head->indexOf("\r\n")).split(' ').value(1);
                    client->write(plainAnswers.value(
                        target, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n"));
                    client->disconnectFromHost();
                    return;
                }
                upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
            });
            connect(upstream, &QTcpSocket::connected, client,
                    [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
                upstream->disconnectFromHost();
                client->deleteLater();
            });
        }
    });
    m_server->listen(QHostAddress::LocalHost);
}

TunnelProxy::~TunnelProxy() = default;

quint16 TunnelProxy::port() const
{
    return m_server->serverPort();
}

} // namespace linvera::test
