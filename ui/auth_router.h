#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace telvane {

class AppContext;

// Builds the two pages the router switches between. The router owns what they return.
struct AuthPages {
    // The sign-in page; it runs `onSignedIn` once the new identity is stored.
    std::function<QWidget *(std::function<void()> onSignedIn)> signIn;
    std::function<QWidget *()> shell;
};

// Shows a progress page until the stored identity has been checked, then the sign-in page or
// the main shell, following every change of the sign-in flag.
class AuthRouter final : public QWidget {
    Q_OBJECT
public:
    AuthRouter(AppContext &context, AuthPages pages, QWidget *parent = nullptr);

private:
    enum class Page { Checking, SignIn, Shell };

    void check();
    void follow();
    void showPage(Page page);
    QWidget *buildPage(Page page);

    AppContext &m_context;
    AuthPages m_pages;
    Page m_shown = Page::Checking;
    QPointer<QWidget> m_page;
};

} // namespace telvane
