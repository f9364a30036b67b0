#pragma once

#include <QDateTime>
#include <QString>

namespace telvane {

// The "UTC form" every time sent out uses: ISO 8601 in UTC with milliseconds and a trailing Z,
// e.g. 2026-01-02T03:04:05.678Z. `extraMicroseconds` (0-999) is appended after the
// milliseconds only when non-zero.
QString toUtcForm(const QDateTime &moment, int extraMicroseconds = 0);

// The same digits in local time and without a zone designator, for local date-times.
QString toLocalForm(const QDateTime &moment, int extraMicroseconds = 0);

} // namespace telvane
