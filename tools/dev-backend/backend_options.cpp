/*
 * Turns command-line arguments into BackendOptions, refusing bad input with UsageError, and
 * supplies the help text. parseOptions walks the arguments once, taking each value either after
 * "=" or from the next argument. Checks that involve several options run after the loop.
 */
#include "backend_options.h"

#include <charconv>

namespace telvane::devbackend {

namespace {

// The whole text must be a number from 0 to 65535: "80" passes, while "80a", "-1" and "70000"
// throw.
int parsePort(std::string_view text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        throw UsageError("--port needs a number from 0 to 65535, not \"" + std::string(text) +
                         "\"");
    return port;
}

} // namespace

BackendOptions parseOptions(std::span<const std::string_view> args) {
    BackendOptions options;
    std::string supabaseUrl;
    std::string supabaseKey;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Splits only "--" options that contain '=', at the first '=': "--db=a=b" gives the name
        // "--db" and the value "a=b", while "-h=x" stays whole and is later an unknown option.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Help only sets a flag and parsing goes on, so an unknown option after it still throws.
        if (name == "--help" || name == "-h") {
            options.showHelp = true;
            continue;
        }
        // Without an inline value the next argument is consumed as the value, whatever it looks
        // like: "--db --port" makes "--port" the database path.
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return std::string(*inlineValue);
            if (i + 1 >= args.size())
                throw UsageError(std::string(name) + " needs a value");
            return std::string(args[++i]);
        };
        if (name == "--db")
            options.dbPath = value();
        else if (name == "--host")
            options.host = value();
        else if (name == "--port")
            options.port = parsePort(value());
        else if (name == "--supabase-url")
            supabaseUrl = value();
        else if (name == "--supabase-anon-key")
            supabaseKey = value();
        else
            throw UsageError("unknown option " + std::string(name));
    }
    // "--db=" leaves an empty path, which is refused here.
    if (options.dbPath.empty())
        throw UsageError("--db needs a file path");
    // Both or neither; an empty value counts as not given, so "--supabase-url=" alone is accepted
    // and turns realtime off.
    if (supabaseUrl.empty() != supabaseKey.empty())
        throw UsageError("--supabase-url and --supabase-anon-key go together");
    if (!supabaseUrl.empty())
        options.realtime = RealtimeCredentials{supabaseUrl, supabaseKey};
    return options;
}

std::string usageText() {
    return R"(Usage: telvane-dev-backend [options]

A local backend for Telvane Desktop: agents, gateways and the call log in one SQLite file.

Options:
  --db PATH                  database file, created on first run (default: telvane-dev.db)
  --host ADDRESS             address to listen on (default: 127.0.0.1)
  --port N                   port to listen on, 0 for any free port (default: 3000)
  --supabase-url URL         realtime presence URL handed out at sign-in
  --supabase-anon-key KEY    realtime presence key handed out at sign-in (with --supabase-url)
  -h, --help                 show this text

There is no authentication: anyone who reaches the port can read pairing secrets and the call
log. Listen on a LAN address (--host 0.0.0.0) only on a trusted network, for a real phone.
)";
}

} // namespace telvane::devbackend
