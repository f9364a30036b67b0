#pragma once

#include "call.h"
#include "clock.h"
#include "timings.h"

#include <QCoroTask>
#include <QList>

namespace telvane {

class SettingsStore;

// The signed-in agent's recent calls and today's calls, each fetched by a REST client of its
// own. Without a stored base URL there is nothing to ask: the list is empty.
QCoro::Task<QList<Call>> fetchCallHistory(SettingsStore &settings, const Clock &clock,
                                          Timings timings);
QCoro::Task<QList<Call>> fetchTodayCalls(SettingsStore &settings, const Clock &clock,
                                         Timings timings);

} // namespace telvane
