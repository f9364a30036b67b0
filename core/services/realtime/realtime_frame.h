#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace telvane {

// A frame that cannot be read as a realtime message.
class RealtimeFrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One realtime message in the vsn 2.0.0 form: [join_ref, ref, topic, event, payload].
struct RealtimeFrame {
    std::optional<std::string> joinRef;
    std::optional<std::string> ref;
    std::string topic;
    std::string event;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();

    std::string encode() const;
    // Throws RealtimeFrameError when the text is not such an array.
    static RealtimeFrame decode(const std::string &text);
};

} // namespace telvane
