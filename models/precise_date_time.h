#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace telvane {

// A date-time to the microsecond. QDateTime stops at milliseconds, so the rest is kept beside it.
struct PreciseDateTime {
    // A UTC instant (Qt::UTC) when the text carried a zone, a local time otherwise.
    QDateTime moment;
    int microseconds = 0; // 0-999, below moment's millisecond

    // ISO 8601 in the extended form: a date alone, or a date, "T" or a space and hh:mm[:ss[.f]]
    // with up to six fraction digits, then optionally "Z", ±hh:mm, ±hhmm or ±hh.
    static std::optional<PreciseDateTime> fromIsoText(QStringView text);

    bool isUtc() const { return moment.timeSpec() == Qt::UTC; }
    // The UTC form for UTC instants; the same digits without a zone for local times.
    QString toIsoText() const;

    friend bool operator==(const PreciseDateTime &, const PreciseDateTime &) = default;
};

} // namespace telvane
