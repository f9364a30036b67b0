#pragma once

#include <QSettings>
#include <QString>
#include <optional>

namespace telvane {

// The persistent key-value store for preferences (texts and booleans).
// Writes report whether the store accepted them so callers can show a failure.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<QString> text(QStringView key) const = 0;
    virtual std::optional<bool> boolean(QStringView key) const = 0;
    virtual bool setText(QStringView key, const QString &value) = 0;
    virtual bool setBoolean(QStringView key, bool value) = 0;
    virtual bool remove(QStringView key) = 0;

    // The stored text, or `fallback` when the key is missing.
    QString textOr(QStringView key, const QString &fallback = {}) const;
};

// QSettings-backed store: the platform's native store in production, an INI file in tests.
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();
    explicit QSettingsStore(const QString &iniPath);

    std::optional<QString> text(QStringView key) const override;
    std::optional<bool> boolean(QStringView key) const override;
    bool setText(QStringView key, const QString &value) override;
    bool setBoolean(QStringView key, bool value) override;
    bool remove(QStringView key) override;

private:
    bool commit();

    mutable QSettings m_settings;
};

} // namespace telvane
