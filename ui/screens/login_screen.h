#pragma once

#include <QWidget>
#include <functional>

namespace telvane {

class AppContext;

// The sign-in page. `onSignedIn` runs after a new identity has been stored.
class LoginScreen final : public QWidget {
    Q_OBJECT
public:
    LoginScreen(AppContext &context, std::function<void()> onSignedIn, QWidget *parent = nullptr);
};

} // namespace telvane
