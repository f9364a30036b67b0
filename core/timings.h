#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace telvane {

using namespace std::chrono_literals;

// Every period and threshold of the program. Tests may pass shortened copies; production code
// always uses the defaults.
struct Timings {
    // Call engine
    std::chrono::milliseconds heartbeatInterval = 300s;
    std::chrono::milliseconds idleCheckInterval = 60s;
    std::chrono::milliseconds awayAfter = 30min;
    std::chrono::milliseconds callDurationTick = 1s;
    std::chrono::milliseconds shortRing = 3s;
    std::chrono::milliseconds summaryLifetime = 30s;
    std::chrono::milliseconds summaryExtension = 300s;
    std::chrono::seconds autoResolveMinimumTalk = 5s;

    // Backend REST client
    std::chrono::milliseconds apiConnectTimeout = 10s;

    // Presence service and its realtime client
    std::chrono::milliseconds presenceRetry = 5s;
    std::chrono::milliseconds realtimeHeartbeat = 25s;
    std::chrono::milliseconds realtimePushTimeout = 10s;
    std::chrono::milliseconds realtimeTrackWindow = 30s;
    int realtimeTracksPerWindow = 5;
    // Waits before the n-th retry; the last entry repeats for every later try.
    std::vector<std::chrono::milliseconds> realtimeRejoinBackoff{1s, 2s, 5s, 10s};
    std::vector<std::chrono::milliseconds> realtimeReconnectBackoff{1s, 2s, 5s, 10s, 10s};
};

// The wait before retry number `attempt` (from 0) of a back-off list.
inline std::chrono::milliseconds backoffStep(const std::vector<std::chrono::milliseconds> &steps,
                                             int attempt) {
    if (steps.empty())
        return std::chrono::milliseconds(0);
    const auto index = std::min(static_cast<std::size_t>(attempt), steps.size() - 1);
    return steps[index];
}

} // namespace telvane
