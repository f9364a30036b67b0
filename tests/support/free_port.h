#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace telvane::test {

// A TCP port nobody listens on right now, for a server under test that must bind a stored port.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

} // namespace telvane::test
