#include "login_screen.h"

#include "widgets/app_states.h"

#include <QVBoxLayout>

namespace telvane {

// Stands in until the sign-in form exists.
LoginScreen::LoginScreen(AppContext &, std::function<void()>, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new EmptyState(Icon::Person, tr("Sign in"), tr("Not available yet"), this));
}

} // namespace telvane
