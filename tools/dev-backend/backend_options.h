#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace telvane::devbackend {

// What sign-in hands to the desktop for the realtime presence channel.
struct RealtimeCredentials {
    std::string url;
    std::string anonKey;
};

struct BackendOptions {
    std::string dbPath = "telvane-dev.db";
    std::string host = "127.0.0.1";
    int port = 3000; // 0: the system picks a free port
    std::optional<RealtimeCredentials> realtime;
    bool showHelp = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads "--name value" and "--name=value" options (program name excluded).
BackendOptions parseOptions(std::span<const std::string_view> args);

std::string usageText();

} // namespace telvane::devbackend
