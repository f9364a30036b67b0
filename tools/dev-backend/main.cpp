/*
 * Starts the dev backend: parses options, opens the database, ensures the schema and demo rows,
 * then serves the API over HTTP until the server stops. Exits with 2 on bad usage, 0 after help or
 * a clean stop, and 1 on any other failure.
 */
#include "api_routes.h"
#include "backend_options.h"
#include "console_log.h"
#include "schema.h"
#include "sqlite_db.h"

#include <httplib.h>
#include <iostream>
#include <vector>

using namespace telvane::devbackend;

int main(int argc, char *argv[]) {
    BackendOptions options;
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        options = parseOptions(args);
    } catch (const UsageError &error) {
        std::cerr << "telvane-dev-backend: " << error.what() << "\n\n" << usageText();
        return 2;
    }
    if (options.showHelp) {
        std::cout << usageText();
        return 0;
    }

    try {
        SqliteDb db(options.dbPath);
        createSchema(db);
        seedDemoAgent(db);

        ConsoleLog log;
        ApiRoutes routes(db, options.realtime);
        httplib::Server server;
        // Request bodies are capped at 1 MiB.
        server.set_payload_max_length(1024 * 1024);
        // Answers go out in several writes; without this each request waits on a delayed ACK.
        server.set_tcp_nodelay(true);
        routes.install(server);
        // The logger keeps a reference to log, which is declared before server and so outlives it.
        server.set_logger([&log](const httplib::Request &request,
                                 const httplib::Response &response) {
            log.line(request.method + ' ' + request.path + ' ' + std::to_string(response.status));
        });

        // Port 0 lets the system pick a free port, and that number is then printed; a failed bind
        // in either branch gives -1.
        const int port =
            options.port == 0
                ? server.bind_to_any_port(options.host)
                : (server.bind_to_port(options.host, options.port) ? options.port : -1);
        if (port < 0) {
            std::cerr << "telvane-dev-backend: cannot listen on " << options.host << ':'
                      << options.port << '\n';
            return 1;
        }

        // Printed only after a successful bind, so a script reading the output knows the port is
        // open.
        log.line("database " + options.dbPath);
        log.line("demo agent: " + std::string(DemoAgent::email) + " (" +
                 std::string(DemoAgent::name) + "), gateway " + std::string(DemoAgent::gatewayId));
        log.line(options.realtime ? "realtime presence: " + options.realtime->url
                                  : std::string("realtime presence: not configured"));
        log.line("listening on http://" + options.host + ':' + std::to_string(port));
        return server.listen_after_bind() ? 0 : 1;
    } catch (const std::exception &error) {
        std::cerr << "telvane-dev-backend: " << error.what() << '\n';
        return 1;
    }
}
