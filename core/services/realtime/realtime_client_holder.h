#pragma once

#include "services/realtime/realtime_client.h"

#include <memory>

namespace telvane {

// The one realtime client of a run and whether setting it up was tried. Owned by AppContext so
// that it outlives every presence service and a test can start from a fresh one.
struct RealtimeClientHolder {
    std::unique_ptr<RealtimeClient> client;
    bool setupAttempted = false;
};

} // namespace telvane
