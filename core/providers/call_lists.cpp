/*
 * Builds both call-list loaders on one helper that reads the base URL and agent id from the
 * settings each run, configures a fresh REST client and calls the chosen query through a member
 * pointer. No stored base URL gives an empty list without any request; an empty agent id is passed
 * as none.
 */
#include "providers/call_lists.h"

#include "services/api_service.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"

namespace telvane {

namespace {

using Query = QCoro::Task<QList<Call>> (ApiService::*)(std::optional<QString>);

QCoro::Task<QList<Call>> fetchCalls(SettingsStore &settings, const Clock &clock, Timings timings,
                                    Query query) {
    const QString baseUrl = settings.textOr(QString(settings_keys::apiBaseUrl));
    if (baseUrl.isEmpty())
        co_return {};
    const QString agentId = settings.textOr(QString(settings_keys::agentId));

    ApiService api(clock, timings);
    api.configure(baseUrl);
    co_return co_await (api.*query)(agentId.isEmpty() ? std::nullopt
                                                      : std::optional<QString>(agentId));
}

} // namespace

QCoro::Task<QList<Call>> fetchCallHistory(SettingsStore &settings, const Clock &clock,
                                          Timings timings) {
    return fetchCalls(settings, clock, timings, &ApiService::getCallHistory);
}

QCoro::Task<QList<Call>> fetchTodayCalls(SettingsStore &settings, const Clock &clock,
                                         Timings timings) {
    return fetchCalls(settings, clock, timings, &ApiService::getTodayCalls);
}

} // namespace telvane
