/*
 * Builds the sign-in and pairing pictures from the real LoginForm and QrScreenView set to fixed
 * states. Sign-in pictures fill the email field by object name, then mark the form as loading or
 * give it an error. Pairing pictures hand the view a QrScreenState. A default-constructed state is
 * used for the loading pictures, and a filled one for the loaded pictures.
 */
#include "build_config.h"
#include "screens/login_form.h"
#include "screens/qr_screen_view.h"
#include "shot.h"

#include <QLineEdit>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// These match the main window's default and minimum sizes in ui/app.cpp.
constexpr QSize kWindow{1040, 700};
constexpr QSize kShortWindow{700, 520};
// The page area of the main window beside the expanded sidebar.
constexpr QSize kPage{820, 700};

// The base URL from the build configuration, so the error text names the same URL the form was
// built with.
QString productionUrl() {
    return QString::fromUtf8(kProductionApiBaseUrl);
}

// The form must have a child named emailField. An empty email leaves the field blank.
LoginForm *signInForm(const QString &email) {
    auto *form = new LoginForm(productionUrl());
    form->findChild<QLineEdit *>(u"emailField"_s)->setText(email);
    return form;
}

// A state with loading off and the payload, agent id and API URL filled in.
QrScreenState loadedPairing() {
    return {.payload = uR"({"api_url":"https://api.telvane.example","agent_id":)"
                       uR"("3f6c2a9e-8b1d-4c52-9a7e-0d4b6f1e2c83","pairing_secret":)"
                       uR"("screenshot-fixture-not-a-secret-0000000000","desktop_ip":)"
                       uR"("192.168.1.20","ws_port":"8765"})"_s,
            .agentId = u"3f6c2a9e-8b1d-4c52-9a7e-0d4b6f1e2c83"_s,
            .apiUrl = u"https://api.telvane.example"_s,
            .loading = false};
}

QrScreenView *pairingView(const QrScreenState &state) {
    // The state is set before the view is handed to render().
    auto *view = new QrScreenView(2s);
    view->setState(state);
    return view;
}

} // namespace

// Four pictures: idle with an empty field, loading and a server error with an email filled in, and
// a missing-email error in the minimum-size window.
std::vector<Shot> signInShots() {
    return {
        {u"sign_in_idle"_s, kWindow, [](AppContext &) { return signInForm({}); }},
        {u"sign_in_loading"_s, kWindow,
         [](AppContext &) {
             LoginForm *form = signInForm(u"ada.lovelace@example.com"_s);
             form->setLoading(true);
             return form;
         }},
        {u"sign_in_error"_s, kWindow,
         [](AppContext &) {
             LoginForm *form = signInForm(u"ada.lovelace@example.com"_s);
             form->setError(u"HTTP 404 from %1/api/agents/signin — No agent with that email"_s.arg(
                 productionUrl()));
             return form;
         }},
        {u"sign_in_error_short_window"_s, kShortWindow,
         [](AppContext &) {
             LoginForm *form = signInForm({});
             form->setError(u"Please enter your email."_s);
             return form;
         }},
    };
}

std::vector<Shot> pairingShots() {
    // The pairing pictures use the page area beside the expanded sidebar, plus taller sizes for
    // the loaded and narrow layouts.
    return {
        {u"pairing_loading"_s, kPage, [](AppContext &) { return pairingView({}); }},
        {u"pairing_error"_s, kPage,
         [](AppContext &) {
             return pairingView(
                 {.error = u"HTTP 500 from https://api.telvane.example/api/agents/3f6c2a9e/"
                           u"pairing-secret — Internal Server Error"_s,
                  .loading = false});
         }},
        {u"pairing_loaded_wide"_s, QSize(kPage.width(), 860),
         [](AppContext &) { return pairingView(loadedPairing()); }},
        {u"pairing_loaded_narrow"_s, QSize(600, 1240),
         [](AppContext &) { return pairingView(loadedPairing()); }},
        {u"pairing_loading_narrow"_s, QSize(600, 1000),
         [](AppContext &) { return pairingView({}); }},
    };
}

} // namespace telvane
