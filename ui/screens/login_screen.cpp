/*
 * Runs one sign-in as a coroutine. It checks the address and asks the backend through a fresh
 * ApiService. It then reads id and name from the answer, writes them to the settings together with
 * the address and backend URL, and runs the callback. Refusals and failed requests show their
 * message in the form and end loading. Malformed answers and failed writes throw SignInError,
 * which the catch turns into a "Network error: " message. A QPointer guards the code after each
 * suspension, because the page may be deleted while it waits.
 */
#include "login_screen.h"

#include "app_context.h"
#include "build_config.h"
#include "login_form.h"
#include "services/api_service.h"
#include "services/settings_keys.h"

#include <QPointer>
#include <QVBoxLayout>
#include <stdexcept>

namespace telvane {

namespace {

using Json = ApiService::Json;

// A failure after the request, shown after "Network error: ".
class SignInError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws instead of returning empty, so a missing id or name ends the sign-in before anything is
// stored.
QString requiredText(const Json &answer, const char *key) {
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string())
        throw SignInError(std::string("the answer's \"") + key + "\" is missing or not a text");
    return QString::fromStdString(it->get<std::string>());
}

// The value when it is a non-empty text.
std::optional<QString> nonEmptyText(const Json &object, const char *key) {
    const auto it = object.find(key);
    // A missing, non-text or empty value all give nullopt, so none of them replaces a stored
    // credential.
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void store(SettingsStore &settings, QLatin1StringView key, const QString &value) {
    // A refused write throws and jumps to the catch, which removes the identity keys.
    if (!settings.setText(QString(key), value))
        throw SignInError("could not save \"" + key.toString().toStdString() + '"');
}

} // namespace

LoginScreen::LoginScreen(AppContext &context, std::function<void()> onSignedIn, QWidget *parent)
    : LoginScreen(context, std::move(onSignedIn), QString::fromUtf8(kProductionApiBaseUrl),
                  parent) {}

LoginScreen::LoginScreen(AppContext &context, std::function<void()> onSignedIn, QString apiBaseUrl,
                         QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_onSignedIn(std::move(onSignedIn))
    , m_apiBaseUrl(std::move(apiBaseUrl))
    , m_form(new LoginForm(m_apiBaseUrl, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    setFocusProxy(m_form);
    m_form->setFocus();
    m_form->setOnSubmit([this] { signIn(); });
}

QCoro::Task<> LoginScreen::signIn() {
    // Surrounding spaces are dropped before the check, so an entry of only spaces counts as empty,
    // and the address is stored trimmed.
    const QString email = m_form->email().trimmed();
    if (email.isEmpty()) {
        m_form->setError(tr("Please enter your email."));
        co_return;
    }
    m_form->setLoading(true);
    m_form->setError(std::nullopt);

    QPointer self = this;
    // Set just before the first write, so the catch removes keys only when this attempt may have
    // written some.
    bool writing = false;
    try {
        ApiService api(m_context.clock(), m_context.timings());
        api.configure(m_apiBaseUrl);
        const std::optional<Json> answer = co_await api.signIn(email);
        // The coroutine resumes even if the page was deleted while waiting; in that case it
        // touches nothing.
        if (!self)
            co_return;
        if (!answer) {
            fail(api.lastError().value_or(tr("Sign-in failed. Check your email and API URL.")));
            co_return;
        }
        // A null "error" counts as no refusal; any other value that is not text is treated as a
        // malformed answer.
        if (const auto refusal = answer->find("error");
            refusal != answer->end() && !refusal->is_null()) {
            if (!refusal->is_string())
                throw SignInError("the answer's \"error\" is not a text");
            fail(QString::fromStdString(refusal->get<std::string>()));
            co_return;
        }
        const QString id = requiredText(*answer, "id");
        const QString name = requiredText(*answer, "name");

        SettingsStore &settings = m_context.settings();
        writing = true;
        store(settings, settings_keys::agentId, id);
        store(settings, settings_keys::agentName, name);
        store(settings, settings_keys::agentEmail, email);
        store(settings, settings_keys::apiBaseUrl, m_apiBaseUrl);
        // An answer without presence credentials keeps the ones stored before.
        if (const auto supabase = answer->find("supabase");
            supabase != answer->end() && supabase->is_object()) {
            if (const auto url = nonEmptyText(*supabase, "url"))
                store(settings, settings_keys::supabaseUrl, *url);
            if (const auto anonKey = nonEmptyText(*supabase, "anon_key"))
                store(settings, settings_keys::supabaseAnonKey, *anonKey);
        }
        // The router replaces this page; it stays in its loading look until then.
        if (m_onSignedIn)
            m_onSignedIn();
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        // A half-written identity would open the main window at the next start.
        if (writing) {
            // Only the identity keys are removed. The API URL and presence credentials written by
            // this attempt stay stored.
            for (const QLatin1StringView key :
                 {settings_keys::agentId, settings_keys::agentName, settings_keys::agentEmail})
                m_context.settings().remove(QString(key));
        }
        fail(tr("Network error: ") + QString::fromUtf8(failure.what()));
    }
}

void LoginScreen::fail(const QString &message) {
    m_form->setError(message);
    m_form->setLoading(false);
}

} // namespace telvane
