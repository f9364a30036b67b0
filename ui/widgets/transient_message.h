#pragma once

#include <QString>
#include <chrono>

class QWidget;

namespace telvane {

// Floats a short message near the bottom of `host` for `duration`. A newer message on the same
// host replaces the one still showing.
void showTransientMessage(QWidget &host, const QString &text, std::chrono::milliseconds duration);

} // namespace telvane
