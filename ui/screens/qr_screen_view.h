#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QBoxLayout;

namespace telvane {

// What the pairing page shows.
struct QrScreenState {
    std::optional<QString> payload = std::nullopt; // the JSON text in the QR code
    std::optional<QString> agentId = std::nullopt;
    std::optional<QString> apiUrl = std::nullopt; // as put into the payload
    std::optional<QString> error = std::nullopt;
    bool loading = true;
};

// The pairing page as drawn from one state: the header with its Refresh button, then the
// skeleton, the error view or the code with the steps, the metadata panel and the security note.
class QrScreenView final : public QWidget {
    Q_OBJECT
public:
    explicit QrScreenView(std::chrono::milliseconds copiedMessageDuration,
                          QWidget *parent = nullptr);

    // Run by the Refresh button and by the error view's Retry.
    void setOnReload(std::function<void()> onReload);
    void setState(const QrScreenState &state);

private:
    QWidget *buildBody(const QrScreenState &state);
    void copy(const QString &value, const QString &label);
    void reload();

    std::chrono::milliseconds m_copiedMessageDuration;
    std::function<void()> m_onReload;
    QWidget *m_refresh;
    QBoxLayout *m_page;
    QWidget *m_body = nullptr;
};

} // namespace telvane
