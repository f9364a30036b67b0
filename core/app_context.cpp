#include "app_context.h"

namespace telvane {

ThemeModeNotifier::ThemeModeNotifier(bool dark, QObject *parent)
    : QObject(parent)
    , m_dark(dark) {}

void ThemeModeNotifier::setDark(bool dark) {
    m_dark = dark;
    emit changed(dark);
}

void AuthNotifier::set(bool signedIn) {
    m_value = signedIn;
    emit changed();
}

AppContext::AppContext(std::unique_ptr<SettingsStore> settings, bool darkMode, const Clock &clock,
                       Timings timings)
    : m_settings(std::move(settings))
    , m_clock(clock)
    , m_timings(timings)
    , m_themeMode(darkMode) {}

AppContext::~AppContext() = default;

} // namespace telvane
