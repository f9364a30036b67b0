/*
 * Names each persistent setting key once as a compile-time Latin-1 view, so every reader and
 * writer of the settings store spells it the same way.
 */
#pragma once

#include <QLatin1StringView>

// Every key of the persistent settings store, spelled once.
namespace telvane::settings_keys {

inline constexpr QLatin1StringView agentId{"agent_id"};
inline constexpr QLatin1StringView agentName{"agent_name"};
inline constexpr QLatin1StringView agentEmail{"agent_email"};
inline constexpr QLatin1StringView apiBaseUrl{"api_base_url"};
inline constexpr QLatin1StringView wsPort{"ws_port"};
inline constexpr QLatin1StringView connectedGatewayId{"connected_gateway_id"};
inline constexpr QLatin1StringView gatewayPhone{"gateway_phone"};
inline constexpr QLatin1StringView supabaseUrl{"supabase_url"};
inline constexpr QLatin1StringView supabaseAnonKey{"supabase_anon_key"};
inline constexpr QLatin1StringView contacts{"contacts_v1"};
inline constexpr QLatin1StringView darkMode{"dark_mode"};

// Unlike the entries above, this is a value rather than a key: the default WebSocket port, kept as
// text.
inline constexpr QLatin1StringView defaultWsPort{"8765"};

} // namespace telvane::settings_keys
