#pragma once

#include "precise_date_time.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace telvane {

// The "status" values of the call log.
namespace CallStatus {
inline constexpr QLatin1StringView ringing{"ringing"};
inline constexpr QLatin1StringView answered{"answered"};
inline constexpr QLatin1StringView ended{"ended"};
inline constexpr QLatin1StringView missed{"missed"};
inline constexpr QLatin1StringView rejected{"rejected"};
inline constexpr QLatin1StringView failed{"failed"};
} // namespace CallStatus

// The agent's after-call classification; the first four are offered after each call.
namespace CallDisposition {
inline constexpr QLatin1StringView resolved{"resolved"};
inline constexpr QLatin1StringView followUpNeeded{"follow_up_needed"};
inline constexpr QLatin1StringView callbackRequested{"callback_requested"};
inline constexpr QLatin1StringView wrongNumber{"wrong_number"};
inline constexpr QLatin1StringView voicemail{"voicemail"};
inline constexpr QLatin1StringView noAnswer{"no_answer"};
inline constexpr QLatin1StringView escalated{"escalated"};
} // namespace CallDisposition

namespace CallRejectedBy {
inline constexpr QLatin1StringView agent{"agent"};
inline constexpr QLatin1StringView caller{"caller"};
} // namespace CallRejectedBy

inline constexpr QLatin1StringView answeredByDesktop{"desktop"};

// One entry of the backend's call log. Build with designated initialisers; `id`,
// `callerNumber` and `status` are required.
struct Call {
    QString id = {};
    QString callerNumber = {};
    std::optional<PreciseDateTime> startedAt = std::nullopt;
    std::optional<PreciseDateTime> endedAt = std::nullopt;
    std::optional<qint64> durationSeconds = std::nullopt;
    QString status = {};
    QString answeredBy = answeredByDesktop;
    std::optional<QString> agentId = std::nullopt;
    std::optional<QString> gatewayId = std::nullopt;
    std::optional<QString> rejectedBy = std::nullopt;
    std::optional<QString> disconnectReason = std::nullopt;
    std::optional<PreciseDateTime> resolvedAt = std::nullopt;
    std::optional<QString> disposition = std::nullopt;
    std::optional<QString> notes = std::nullopt;
    PreciseDateTime createdAt = {QDateTime::currentDateTime()};

    // Throws FormatError when a key has the wrong kind or a date-time does not parse. Without
    // "created_at" the entry is dated `readingMoment`.
    static Call fromJson(const nlohmann::ordered_json &object,
                         const QDateTime &readingMoment = QDateTime::currentDateTime());
    // Only the keys the backend accepts on insert; absent fields give no key.
    nlohmann::ordered_json toJson() const;
    QString toString() const;
};

} // namespace telvane
