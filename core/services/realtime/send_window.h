#pragma once

#include <QElapsedTimer>
#include <chrono>
#include <deque>

namespace telvane {

// Counts sends in a sliding window so that no span of `window` holds more than `limit` of them.
class SendWindow {
public:
    SendWindow(int limit, std::chrono::milliseconds window);

    bool hasRoom();
    void record();
    // How long until the oldest send leaves the window.
    std::chrono::milliseconds untilRoom();

private:
    void forgetExpired();

    int m_limit;
    std::chrono::milliseconds m_window;
    QElapsedTimer m_clock;
    std::deque<qint64> m_sentAt;
};

} // namespace telvane
