/*
 * Holds the program-wide notifiers and builds the call engine and both call lists lazily, on first
 * request. Both lists go through one helper that creates a list on first use and otherwise treats
 * the request as a use that refetches a stale list. Each loader reads the settings when it runs,
 * so a refetch after sign-in asks for the new agent. After a sign-in, an existing engine reloads
 * its identity and each existing list is marked stale.
 */
#include "app_context.h"

#include "providers/call_lists.h"

namespace telvane {

ThemeModeNotifier::ThemeModeNotifier(bool dark, QObject *parent)
    : QObject(parent)
    , m_dark(dark) {}

void ThemeModeNotifier::setDark(bool dark) {
    m_dark = dark;
    // Emits even when the value did not change.
    emit changed(dark);
}

void AuthNotifier::set(bool signedIn) {
    m_value = signedIn;
    emit changed();
}

AppContext::AppContext(std::unique_ptr<SettingsStore> settings, bool darkMode, const Clock &clock,
                       Timings timings, std::unique_ptr<DesktopNotifier> notifier)
    : m_settings(std::move(settings))
    , m_clock(clock)
    , m_timings(timings)
    , m_themeMode(darkMode)
    , m_notifier(std::move(notifier)) {}

AppContext::~AppContext() {
    // Only an engine that was created is disposed; this runs before any member is destroyed, so
    // the engine still has its settings, notifier and realtime client.
    if (m_callState)
        m_callState->dispose();
}

CallStateNotifier &AppContext::callStateProvider() {
    if (!m_callState)
        m_callState = std::make_unique<CallStateNotifier>(*m_settings, *m_notifier,
                                                          m_realtimeClient, m_clock, m_timings);
    return *m_callState;
}

AsyncCallList &AppContext::use(std::unique_ptr<AsyncCallList> &list, AsyncCallList::Loader loader) {
    if (!list)
        list = std::make_unique<AsyncCallList>(std::move(loader));
    else
        list->refreshIfStale();
    return *list;
}

AsyncCallList &AppContext::callHistoryProvider() {
    return use(m_callHistory, [this] { return fetchCallHistory(*m_settings, m_clock, m_timings); });
}

AsyncCallList &AppContext::todayCallsProvider() {
    return use(m_todayCalls, [this] { return fetchTodayCalls(*m_settings, m_clock, m_timings); });
}

void AppContext::onSignedIn() {
    if (m_callState)
        m_callState->loadIdentity();
    if (m_callHistory)
        m_callHistory->markStale();
    if (m_todayCalls)
        m_todayCalls->markStale();
}

} // namespace telvane
