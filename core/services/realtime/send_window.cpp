/*
 * Enforces a sliding-window send limit. record stamps each send with the elapsed clock, and
 * hasRoom and untilRoom first drop stamps a full window old, then compare the count with the
 * limit.
 */
#include "services/realtime/send_window.h"

#include <algorithm>

namespace telvane {

SendWindow::SendWindow(int limit, std::chrono::milliseconds window)
    : m_limit(limit)
    , m_window(window) {
    m_clock.start();
}

bool SendWindow::hasRoom() {
    forgetExpired();
    return std::ssize(m_sentAt) < m_limit;
}

void SendWindow::record() {
    m_sentAt.push_back(m_clock.elapsed());
}

std::chrono::milliseconds SendWindow::untilRoom() {
    forgetExpired();
    if (std::ssize(m_sentAt) < m_limit)
        return std::chrono::milliseconds(0);
    // With limit 5 and a 30 s window, sends at 0–4 s leave no room; at 10 s the oldest frees at 30
    // s, so 20 s is returned.
    const qint64 freeAt = m_sentAt.front() + m_window.count();
    return std::chrono::milliseconds(std::max<qint64>(freeAt - m_clock.elapsed(), 0));
}

void SendWindow::forgetExpired() {
    const qint64 now = m_clock.elapsed();
    while (!m_sentAt.empty() && now - m_sentAt.front() >= m_window.count())
        m_sentAt.pop_front();
}

} // namespace telvane
