#pragma once

#include "qr_screen_view.h"
#include "services/websocket_service.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

namespace telvane {

class AppContext;

// The gateway pairing page: fetches the agent's pairing secret, works out this PC's LAN
// address and shows the QR code the phone scans. The secret only ever goes into the code.
class QrScreen final : public QWidget {
    Q_OBJECT
public:
    using AddressLister = DesktopWebSocketService::AddressLister;

    explicit QrScreen(AppContext &context, QWidget *parent = nullptr);
    // Takes this PC's addresses from `listAddresses` instead of the system.
    QrScreen(AppContext &context, AddressLister listAddresses, QWidget *parent = nullptr);

    const QrScreenState &state() const { return m_state; }

signals:
    void stateChanged();

private:
    QCoro::Task<> loadQr();
    QCoro::Task<std::optional<QString>> getLocalIp() const;
    void publish(QrScreenState state);
    void showError(const QString &message);

    AppContext &m_context;
    AddressLister m_listAddresses;
    QrScreenState m_state;
    QrScreenView *m_view;
};

} // namespace telvane
