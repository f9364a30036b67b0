#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace telvane::devbackend {

using UtcMicros = std::chrono::sys_time<std::chrono::microseconds>;

UtcMicros nowUtc();

// Fixed-width UTC text with six fraction digits ("2026-05-01T09:30:00.000000Z"). Every stored
// time uses it, so text order in SQL is time order.
std::string storedTimeForm(UtcMicros moment);

// The form the desktop sends and reads: milliseconds, plus microseconds only when non-zero.
std::string utcFormOfStored(std::string_view stored);

// ISO 8601 date or date-time; a zone designator is optional and its absence means UTC.
// Fractions beyond microseconds are cut off.
std::optional<UtcMicros> parseIsoDateTime(std::string_view text);

} // namespace telvane::devbackend
