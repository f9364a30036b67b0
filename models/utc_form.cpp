#include "utc_form.h"

namespace telvane {

QString toUtcForm(const QDateTime &moment, int extraMicroseconds)
{
    QString text = moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extraMicroseconds != 0)
        text += QStringLiteral("%1").arg(extraMicroseconds, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

} // namespace telvane
