/*
 * Builds the pairing code's payload for the phone and passes every state change to the view.
 * loadQr reads the agent id, API URL and port from the settings, then fetches the pairing secret
 * and finds the PC's LAN address. When the stored URL points to loopback, it puts that address in
 * the URL's place. Each run ends in an error or the final payload. publish stores the state,
 * passes it to the view and emits stateChanged. The view's reload action runs the whole sequence
 * again.
 */
#include "qr_screen.h"

#include "app_context.h"
#include "services/api_service.h"
#include "services/settings_keys.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace telvane {

namespace {

using Json = ApiService::Json;
using namespace Qt::Literals::StringLiterals;

bool isLoopbackHost(const QString &host) {
    // Only these two exact names count as loopback.
    return host == "localhost"_L1 || host == "127.0.0.1"_L1;
}

// The answer's value for the key, unchanged, or null.
Json copiedValue(const Json &answer, const char *key) {
    const auto it = answer.find(key);
    // A missing key gives JSON null, so the payload always carries both fields.
    return it == answer.end() ? Json(nullptr) : *it;
}

// The text the phone reads from the code. "ws_port" stays a text whatever it holds.
QString pairingPayload(const QString &apiUrl, const Json &answer, const QString &desktopIp,
                       const QString &wsPort) {
    Json payload = Json::object();
    payload["api_url"] = apiUrl.toStdString();
    payload["agent_id"] = copiedValue(answer, "agent_id");
    payload["pairing_secret"] = copiedValue(answer, "pairing_secret");
    payload["desktop_ip"] = desktopIp.toStdString();
    payload["ws_port"] = wsPort.toStdString();
    return QString::fromStdString(payload.dump());
}

} // namespace

QrScreen::QrScreen(AppContext &context, QWidget *parent)
    : QrScreen(context, DesktopWebSocketService::systemAddresses, parent) {}

QrScreen::QrScreen(AppContext &context, AddressLister listAddresses, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_listAddresses(std::move(listAddresses))
    , m_view(new QrScreenView(context.timings().copiedMessage, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setOnReload([this] { loadQr(); });
    loadQr();
}

QCoro::Task<> QrScreen::loadQr() {
    // Replaces the whole state, so every field not named here takes its default while loading.
    publish({.loading = true});

    const SettingsStore &settings = m_context.settings();
    const QString agentId = settings.textOr(QString(settings_keys::agentId));
    const QString storedApiUrl = settings.textOr(QString(settings_keys::apiBaseUrl));
    // Falls back to the default port when none is stored.
    const QString wsPort =
        settings.textOr(QString(settings_keys::wsPort), QString(settings_keys::defaultWsPort));
    if (agentId.isEmpty()) {
        showError(tr("No Agent ID configured. Sign in or open Settings to configure your agent."));
        co_return;
    }
    if (storedApiUrl.isEmpty()) {
        showError(tr("No API URL configured. Open Settings and enter the web admin URL."));
        co_return;
    }

    QPointer self = this;
    ApiService api(m_context.clock(), m_context.timings());
    api.configure(storedApiUrl);
    const std::optional<Json> answer = co_await api.fetchPairingSecret(agentId);
    // Stops if the screen was deleted during the request.
    if (!self)
        co_return;
    if (!answer) {
        showError(api.lastError().value_or(
            tr("Failed to fetch pairing data. Check your Agent ID and API URL in Settings.")));
        co_return;
    }

    const std::optional<QString> lanAddress = co_await getLocalIp();
    if (!self)
        co_return;

    QString apiUrl = storedApiUrl;
    const QUrl parsed(storedApiUrl, QUrl::StrictMode);
    // An invalid URL is left as it was stored, with no rewriting.
    if (parsed.isValid() && isLoopbackHost(parsed.host())) {
        // The phone cannot reach this PC's loopback address: name the PC instead.
        if (!lanAddress) {
            showError(tr("Cannot determine your LAN IP address. Set the API URL in Settings to "
                         "your machine's LAN IP (e.g. http://192.168.1.50:3000) instead of "
                         "localhost."));
            co_return;
        }
        QUrl rewritten = parsed;
        rewritten.setHost(*lanAddress);
        apiUrl = rewritten.toString(QUrl::FullyEncoded);
    }
    // Removes a single trailing slash, so the phone gets the base address without it.
    if (apiUrl.endsWith(u'/'))
        apiUrl.chop(1);
    // Without a LAN address, the URL's own host is used, or an empty text if the URL did not
    // parse.
    const QString desktopIp = lanAddress.value_or(parsed.isValid() ? parsed.host() : QString());

    publish({.payload = pairingPayload(apiUrl, *answer, desktopIp, wsPort),
             .agentId = agentId,
             .apiUrl = apiUrl,
             .loading = false});
}

QCoro::Task<std::optional<QString>> QrScreen::getLocalIp() const {
    // Builds a fresh service for each lookup from the lister given to the constructor.
    const DesktopWebSocketService addresses(m_listAddresses);
    co_return co_await addresses.getLocalAddresses();
}

void QrScreen::publish(QrScreenState state) {
    m_state = std::move(state);
    m_view->setState(m_state);
    emit stateChanged();
}

void QrScreen::showError(const QString &message) {
    publish({.error = message, .loading = false});
}

} // namespace telvane
