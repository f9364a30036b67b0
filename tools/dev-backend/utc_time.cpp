/*
 * Converts between microsecond time points and the texts the backend stores and sends.
 * storedTimeForm writes the fixed-width stored form, and utcFormOfStored shortens it for the wire.
 * parseIsoDateTime reads incoming ISO 8601 with a Scanner that moves forward one check at a time,
 * and any failed check gives nullopt.
 */
#include "utc_time.h"

#include <cstdio>

namespace telvane::devbackend {

namespace {

using namespace std::chrono;

// Reads a date-time left to right; every read answers false when the text does not fit.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    bool take(char c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    bool takeAny(std::string_view chars, char &taken) {
        if (atEnd() || chars.find(m_text[m_pos]) == std::string_view::npos)
            return false;
        taken = m_text[m_pos++];
        return true;
    }

    // Reads exactly width digits with no sign: width 2 gives 9 from "09" and fails on "9:".
    bool number(int width, int &value) {
        value = 0;
        for (int i = 0; i < width; ++i) {
            if (!nextIsDigit())
                return false;
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        return true;
    }

    // One or more digits read as a fraction of a second, in microseconds.
    bool fractionMicros(int &micros) {
        if (!nextIsDigit())
            return false;
        micros = 0;
        int digits = 0;
        // Digits past the sixth are consumed but ignored, and short fractions are padded: ".5"
        // gives 500000, and ".1234567" gives 123456.
        while (nextIsDigit()) {
            if (digits < 6) {
                micros = micros * 10 + (m_text[m_pos] - '0');
                ++digits;
            }
            ++m_pos;
        }
        for (; digits < 6; ++digits)
            micros *= 10;
        return true;
    }

private:
    bool nextIsDigit() const { return !atEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::optional<minutes> parseZone(Scanner &in) {
    if (in.atEnd() || in.take('Z') || in.take('z'))
        return minutes{0};
    char sign = 0;
    int hours = 0;
    int mins = 0;
    if (!in.takeAny("+-", sign) || !in.number(2, hours))
        return std::nullopt;
    if (!in.atEnd()) {
        // The colon is optional, so "+05:30" and "+0530" both give 330 minutes, and "-08" at the
        // end gives -480.
        in.take(':');
        if (!in.number(2, mins))
            return std::nullopt;
    }
    if (hours > 23 || mins > 59)
        return std::nullopt;
    const minutes offset = hours * 60min + minutes{mins};
    return sign == '-' ? -offset : offset;
}

} // namespace

UtcMicros nowUtc() {
    // Truncated so the value fits storedTimeForm's six fraction digits exactly.
    return floor<microseconds>(system_clock::now());
}

std::string storedTimeForm(UtcMicros moment) {
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    // The time of day is the remainder after the whole day; since moment counts microseconds,
    // subseconds are microseconds and fill the six fraction digits.
    const hh_mm_ss time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld.%06lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

std::string utcFormOfStored(std::string_view stored) {
    // "....ss.mmmuuuZ": the microsecond digits are dropped when they are all zero.
    constexpr std::size_t millisEnd = 23;
    // "...:00.123000Z" becomes "...:00.123Z", while "...:00.123456Z" and texts of any other length
    // pass through unchanged.
    if (stored.size() == millisEnd + 4 && stored.substr(millisEnd, 3) == "000")
        return std::string(stored.substr(0, millisEnd)) + 'Z';
    return std::string(stored);
}

std::optional<UtcMicros> parseIsoDateTime(std::string_view text) {
    Scanner in(text);
    int y = 0;
    int mo = 0;
    int d = 0;
    if (!in.number(4, y) || !in.take('-') || !in.number(2, mo) || !in.take('-') || !in.number(2, d))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // ok() rejects days that do not exist, such as month 13 or February 30.
    if (!date.ok())
        return std::nullopt;

    int h = 0;
    int mi = 0;
    int s = 0;
    int micros = 0;
    char separator = 0;
    // The time part is optional, so a date alone means midnight; seconds may be left out, and a
    // fraction is read only after seconds.
    if (in.takeAny("Tt ", separator)) {
        if (!in.number(2, h) || !in.take(':') || !in.number(2, mi))
            return std::nullopt;
        if (in.take(':')) {
            if (!in.number(2, s))
                return std::nullopt;
            if ((in.take('.') || in.take(',')) && !in.fractionMicros(micros))
                return std::nullopt;
        }
    }
    if (h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const auto offset = parseZone(in);
    if (!offset || !in.atEnd())
        return std::nullopt;

    // The offset is subtracted: 10:00+02:00 gives 08:00 UTC.
    return UtcMicros{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros} -
           *offset;
}

} // namespace telvane::devbackend
