#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <stdexcept>

class QNetworkAccessManager;

namespace telvane {

// What the desktop's pairing QR code carries.
struct PairingPayload {
    QUrl apiUrl;
    QString agentId;
    QString pairingSecret;
    QUrl desktopUrl;
};

class PairingError : public std::runtime_error {
public:
    explicit PairingError(const QString &text)
        : std::runtime_error(text.toStdString()) {}
};

// Throws PairingError when the text is not a complete pairing payload.
PairingPayload parsePairingPayload(const QByteArray &json);

// Registers this phone as the agent's gateway and yields its gateway id. Throws PairingError
// with the backend's own error text when it refuses.
QCoro::Task<QString> registerGateway(QNetworkAccessManager &network, PairingPayload payload,
                                     QString phoneNumber);

} // namespace telvane
