#pragma once

#include <string_view>

namespace telvane::devbackend {

class SqliteDb;

struct DemoAgent {
    static constexpr std::string_view id = "demo-agent";
    static constexpr std::string_view email = "demo.agent@example.com";
    static constexpr std::string_view name = "Demo Agent";
    static constexpr std::string_view gatewayId = "demo-gateway";
    static constexpr std::string_view phoneNumber = "+12025550100";
};

// Creates the tables that are missing; an existing file keeps its data.
void createSchema(SqliteDb &db);

// Adds the demo agent and its gateway unless they are there already.
void seedDemoAgent(SqliteDb &db);

} // namespace telvane::devbackend
