/*
 * Chooses the page the window shows from the auth notifier: a checking page, the sign-in page or
 * the main shell. The constructor shows the checking page and queues check, which reads the stored
 * agent id and publishes the result. follow maps each published value onto a page, and showPage
 * swaps pages only when that changes.
 */
#include "auth_router.h"

#include "app_context.h"
#include "services/settings_keys.h"
#include "widgets/app_states.h"

#include <QVBoxLayout>

namespace telvane {

using namespace Qt::Literals::StringLiterals;

AuthRouter::AuthRouter(AppContext &context, AuthPages pages, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_pages(std::move(pages)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = buildPage(Page::Checking);
    layout->addWidget(m_page);

    connect(&m_context.auth(), &AuthNotifier::changed, this, &AuthRouter::follow);
    // Queued, so check runs only once the event loop runs after construction; until then the
    // checking page stays up.
    QMetaObject::invokeMethod(this, &AuthRouter::check, Qt::QueuedConnection);
}

void AuthRouter::check() {
    // Signed in exactly when the stored agent id is not empty.
    m_context.auth().set(!m_context.settings().textOr(QString(settings_keys::agentId)).isEmpty());
}

void AuthRouter::follow() {
    const std::optional<bool> signedIn = m_context.auth().value();
    // With no value published yet, the checking page is shown.
    if (!signedIn)
        showPage(Page::Checking);
    else
        showPage(*signedIn ? Page::Shell : Page::SignIn);
}

void AuthRouter::showPage(Page page) {
    // Another publish of the same value keeps the page and its state.
    if (page == m_shown)
        return;
    m_shown = page;
    // The old page may be the one running this (sign-in's callback), so it goes later.
    if (m_page) {
        layout()->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = buildPage(page);
    layout()->addWidget(m_page);
}

QWidget *AuthRouter::buildPage(Page page) {
    QWidget *widget = nullptr;
    switch (page) {
    case Page::Checking:
        // The checking page is built with the router as its parent and returned before the shared
        // setParent.
        widget = new LoadingState({}, this);
        widget->setObjectName(u"authCheckingPage"_s);
        return widget;
    case Page::SignIn:
        // Sign-in's callback publishes true, and follow then swaps in the shell.
        widget = m_pages.signIn([&auth = m_context.auth()] { auth.set(true); });
        break;
    case Page::Shell:
        widget = m_pages.shell();
        break;
    }
    // Pages from the supplied builders are reparented to the router.
    widget->setParent(this);
    return widget;
}

} // namespace telvane
