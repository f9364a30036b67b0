/*
 * Converts realtime messages to and from their five-element JSON array text. Encoding writes an
 * absent ref or join ref as JSON null and keeps payload key order through ordered_json. Decoding
 * parses, checks the array shape and each element's kind, and throws RealtimeFrameError naming the
 * element.
 */
#include "services/realtime/realtime_frame.h"

namespace telvane {

namespace {

using nlohmann::ordered_json;

ordered_json optionalText(const std::optional<std::string> &text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

std::optional<std::string> readOptionalText(const ordered_json &value, const char *what) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw RealtimeFrameError(std::string(what) + " is neither text nor null");
    return value.get<std::string>();
}

std::string readText(const ordered_json &value, const char *what) {
    if (!value.is_string())
        throw RealtimeFrameError(std::string(what) + " is not text");
    return value.get<std::string>();
}

} // namespace

std::string RealtimeFrame::encode() const {
    return ordered_json::array({optionalText(joinRef), optionalText(ref), topic, event, payload})
        .dump();
}

RealtimeFrame RealtimeFrame::decode(const std::string &text) {
    // Parsing with exceptions turned off gives a discarded value on bad text, so every decode
    // failure surfaces as RealtimeFrameError rather than a library exception.
    const ordered_json value = ordered_json::parse(text, nullptr, false);
    if (value.is_discarded())
        throw RealtimeFrameError("not JSON");
    if (!value.is_array() || value.size() != 5)
        throw RealtimeFrameError("not an array of five elements");
    RealtimeFrame frame;
    frame.joinRef = readOptionalText(value[0], "join_ref");
    frame.ref = readOptionalText(value[1], "ref");
    frame.topic = readText(value[2], "topic");
    frame.event = readText(value[3], "event");
    // A null or array payload is refused rather than stored.
    if (!value[4].is_object())
        throw RealtimeFrameError("payload is not an object");
    frame.payload = value[4];
    return frame;
}

} // namespace telvane
