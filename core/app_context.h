#pragma once

#include "clock.h"
#include "providers/async_call_list.h"
#include "providers/call_provider.h"
#include "services/desktop_notifier.h"
#include "services/realtime/realtime_client_holder.h"
#include "services/settings_store.h"
#include "timings.h"

#include <QObject>
#include <memory>
#include <optional>

namespace telvane {

// The program-wide look: dark or light. Watchers are told on every set.
class ThemeModeNotifier final : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeNotifier(bool dark, QObject *parent = nullptr);

    bool isDark() const { return m_dark; }
    void setDark(bool dark);

signals:
    void changed(bool dark);

private:
    bool m_dark;
};

// Whether an agent is signed in: unknown until the router's check has run.
class AuthNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<bool> value() const { return m_value; }
    void set(bool signedIn);

signals:
    void changed();

private:
    std::optional<bool> m_value;
};

// Created in main and handed to the views by reference: owns the program-wide state holders.
// The call engine and the two call lists are created on first use and live until the end.
class AppContext final {
public:
    AppContext(std::unique_ptr<SettingsStore> settings, bool darkMode,
               const Clock &clock = Clock::system(), Timings timings = {},
               std::unique_ptr<DesktopNotifier> notifier = createDesktopNotifier());
    ~AppContext();

    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    SettingsStore &settings() { return *m_settings; }
    const Clock &clock() const { return m_clock; }
    const Timings &timings() const { return m_timings; }
    ThemeModeNotifier &themeMode() { return m_themeMode; }
    AuthNotifier &auth() { return m_auth; }
    // The run's one realtime client, shared by every presence service.
    RealtimeClientHolder &realtimeClient() { return m_realtimeClient; }

    // The call engine; the first read creates it, which loads the stored identity.
    CallStateNotifier &callStateProvider();
    // The agent's recent calls and today's calls. Each read is a use: a list marked stale while
    // nobody watched it is fetched again.
    AsyncCallList &callHistoryProvider();
    AsyncCallList &todayCallsProvider();

    // After a sign-in: the engine serves the new identity and the lists show its calls.
    void onSignedIn();

private:
    static AsyncCallList &use(std::unique_ptr<AsyncCallList> &list, AsyncCallList::Loader loader);

    std::unique_ptr<SettingsStore> m_settings;
    const Clock &m_clock;
    Timings m_timings;
    ThemeModeNotifier m_themeMode;
    AuthNotifier m_auth;
    RealtimeClientHolder m_realtimeClient;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<CallStateNotifier> m_callState;
    std::unique_ptr<AsyncCallList> m_callHistory;
    std::unique_ptr<AsyncCallList> m_todayCalls;
};

} // namespace telvane
