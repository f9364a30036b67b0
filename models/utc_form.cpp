/*
 * Formats a QDateTime as ISO digits, either in UTC with a trailing Z or in local time without a
 * zone.
 */
#include "utc_form.h"

namespace telvane {

namespace {

QString isoDigits(const QDateTime &moment, int extraMicroseconds) {
    QString text = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Microseconds are zero-padded to three digits, so 678 ms plus 5 microseconds gives .678005.
    if (extraMicroseconds != 0)
        text += QStringLiteral("%1").arg(extraMicroseconds, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

QString toUtcForm(const QDateTime &moment, int extraMicroseconds) {
    return isoDigits(moment.toUTC(), extraMicroseconds) + QLatin1Char('Z');
}

QString toLocalForm(const QDateTime &moment, int extraMicroseconds) {
    return isoDigits(moment.toLocalTime(), extraMicroseconds);
}

} // namespace telvane
