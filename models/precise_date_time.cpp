/*
 * Parses ISO 8601 text into a PreciseDateTime and formats it back. IsoReader walks the text with
 * one cursor that only moves forward. fromIsoText pulls out the date, time, fraction and zone in
 * that order and returns none at the first mismatch. A zoned input becomes a UTC instant by
 * subtracting its offset, while an unzoned one stays local time. Digits below the millisecond are
 * split off into microseconds because QDateTime holds only milliseconds.
 */
#include "precise_date_time.h"

#include "utc_form.h"

namespace telvane {

namespace {

// Reads the text left to right; every step fails rather than guesses.
class IsoReader {
public:
    explicit IsoReader(QStringView text)
        : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    bool take(QChar c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // Reads exactly `digits` ASCII digits, so "7" fails where two are asked for; a failure leaves
    // the cursor after the digits already read.
    std::optional<int> number(int digits) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            if (atEnd() || !isDigit(m_text[m_pos]))
                return std::nullopt;
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        }
        return value;
    }

    // Up to six fraction digits, as microseconds.
    std::optional<int> fractionMicroseconds() {
        int value = 0;
        int count = 0;
        while (!atEnd() && isDigit(m_text[m_pos])) {
            if (++count > 6)
                return std::nullopt;
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        }
        if (count == 0)
            return std::nullopt;
        // Pads to six places: ".1234" reads as 1234 and becomes 123400 microseconds.
        for (; count < 6; ++count)
            value *= 10;
        return value;
    }

private:
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Seconds east of UTC, or none when the zone designator is malformed.
std::optional<int> readOffset(IsoReader &reader) {
    if (reader.take(u'Z'))
        return 0;
    int sign = 1;
    if (reader.take(u'-'))
        sign = -1;
    else if (!reader.take(u'+'))
        return std::nullopt;
    const auto hours = reader.number(2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (!reader.atEnd()) {
        // The colon is optional, so both +05:30 and +0530 give 5*3600 + 30*60 = 19800 seconds.
        reader.take(u':');
        const auto read = reader.number(2);
        if (!read || *read > 59)
            return std::nullopt;
        minutes = *read;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

} // namespace

std::optional<PreciseDateTime> PreciseDateTime::fromIsoText(QStringView text) {
    IsoReader reader(text);
    const auto year = reader.number(4);
    if (!year || !reader.take(u'-'))
        return std::nullopt;
    const auto month = reader.number(2);
    if (!month || !reader.take(u'-'))
        return std::nullopt;
    const auto day = reader.number(2);
    if (!day)
        return std::nullopt;
    // QDate rejects impossible days such as 2025-02-30 or month 13, which return none here.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    // Where the clocks skip midnight, the day begins at the end of the gap.
    if (reader.atEnd())
        return PreciseDateTime{date.startOfDay(Qt::LocalTime)};

    if (!reader.take(u'T') && !reader.take(u' '))
        return std::nullopt;
    const auto hour = reader.number(2);
    if (!hour || !reader.take(u':'))
        return std::nullopt;
    const auto minute = reader.number(2);
    if (!minute)
        return std::nullopt;
    // Seconds default to 0 when the text stops at hh:mm, and a fraction is read only after
    // seconds.
    std::optional<int> second = 0;
    int fraction = 0;
    if (reader.take(u':')) {
        second = reader.number(2);
        if (!second)
            return std::nullopt;
        if (reader.take(u'.')) {
            const auto read = reader.fractionMicroseconds();
            if (!read)
                return std::nullopt;
            fraction = *read;
        }
    }
    // The fraction is split: 123400 microseconds gives 123 milliseconds here, and the remaining
    // 400 is kept as microseconds.
    const QTime time(*hour, *minute, *second, fraction / 1000);
    if (!time.isValid())
        return std::nullopt;

    if (reader.atEnd()) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return PreciseDateTime{local, fraction % 1000};
    }
    const auto offset = readOffset(reader);
    // Any text left after the zone designator fails the whole parse.
    if (!offset || !reader.atEnd())
        return std::nullopt;
    // Subtracting the offset turns the wall time into UTC: 10:00+02:00 gives 08:00Z.
    return PreciseDateTime{QDateTime(date, time, Qt::UTC).addSecs(-*offset), fraction % 1000};
}

QString PreciseDateTime::toIsoText() const {
    return isUtc() ? toUtcForm(moment, microseconds) : toLocalForm(moment, microseconds);
}

} // namespace telvane
