/*
 * Implements the settings store on QSettings. Reads map an absent key to nullopt and otherwise
 * convert the stored variant. Each write or removal syncs at once and reports success from the
 * QSettings status.
 */
#include "settings_store.h"

namespace telvane {

QString SettingsStore::textOr(QStringView key, const QString &fallback) const {
    return text(key).value_or(fallback);
}

// Without a path, the organisation and application names select the platform's native store.
QSettingsStore::QSettingsStore()
    : m_settings(QStringLiteral("Telvane"), QStringLiteral("Telvane Desktop")) {}

QSettingsStore::QSettingsStore(const QString &iniPath)
    : m_settings(iniPath, QSettings::IniFormat) {}

std::optional<QString> QSettingsStore::text(QStringView key) const {
    const QVariant value = m_settings.value(key.toString());
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> QSettingsStore::boolean(QStringView key) const {
    const QVariant value = m_settings.value(key.toString());
    if (!value.isValid())
        return std::nullopt;
    return value.toBool();
}

bool QSettingsStore::setText(QStringView key, const QString &value) {
    m_settings.setValue(key.toString(), value);
    return commit();
}

bool QSettingsStore::setBoolean(QStringView key, bool value) {
    m_settings.setValue(key.toString(), value);
    return commit();
}

bool QSettingsStore::remove(QStringView key) {
    m_settings.remove(key.toString());
    return commit();
}

// sync flushes to storage, so a write whose flush fails returns false to its caller instead of
// being lost unnoticed.
bool QSettingsStore::commit() {
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

} // namespace telvane
