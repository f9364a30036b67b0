#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

namespace telvane {

class AppContext;
class LoginForm;

// The sign-in page: signs the agent in by e-mail address against the backend, stores the
// identity and the presence credentials, then runs `onSignedIn`.
class LoginScreen final : public QWidget {
    Q_OBJECT
public:
    // Signs in to the production backend.
    LoginScreen(AppContext &context, std::function<void()> onSignedIn, QWidget *parent = nullptr);
    // Signs in to the backend at `apiBaseUrl` instead, and stores that address.
    LoginScreen(AppContext &context, std::function<void()> onSignedIn, QString apiBaseUrl,
                QWidget *parent = nullptr);

private:
    QCoro::Task<> signIn();
    void fail(const QString &message);

    AppContext &m_context;
    std::function<void()> m_onSignedIn;
    QString m_apiBaseUrl;
    LoginForm *m_form;
};

} // namespace telvane
