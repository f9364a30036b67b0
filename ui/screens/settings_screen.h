#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace telvane {

class AppContext;

// The settings page: the signed-in account, the theme, the WebSocket port with its save row,
// the backend address fixed at build time, and sign-out.
class SettingsScreen final : public QWidget {
    Q_OBJECT
public:
    // `engineSignOut` is the call engine's sign-out; the stored identity is removed only after
    // it has finished without failing.
    SettingsScreen(AppContext &context, std::function<QCoro::Task<>()> engineSignOut,
                   QWidget *parent = nullptr);
    ~SettingsScreen() override;

private:
    class AccountCard;
    class PortField;
    class SaveBanner;
    class SaveButton;

    QWidget *buildContent();
    void loadSettings();
    void markDirty();
    void saveSettings();
    void signOut();
    QCoro::Task<> signOutConfirmed();
    void showSaveRow();

    AppContext &m_context;
    std::function<QCoro::Task<>()> m_engineSignOut;
    QStackedLayout *m_stack;
    AccountCard *m_account = nullptr;
    PortField *m_portField = nullptr;
    SaveBanner *m_saveBanner = nullptr;
    QLabel *m_saveStatus = nullptr;
    SaveButton *m_saveButton = nullptr;

    bool m_saving = false;
    bool m_dirty = false;
    std::optional<QString> m_saveMessage;
};

} // namespace telvane
