#pragma once

#include <QDateTime>

namespace telvane {

// Everything that reads the time asks a Clock, so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The real clock; lives for the whole run.
    static const Clock &system();
};

} // namespace telvane
