#pragma once

#include "auth_router.h"

#include <QWidget>

namespace telvane {

class AppContext;
class SettingsStore;

// The stored theme choice; dark when none is stored.
bool storedDarkMode(const SettingsStore &settings);

// Switches between the dark and the light look and stores the choice.
void toggleTheme(AppContext &context);

// Sizes, centres on the screen under the pointer, titles, shows and focuses the main window.
void showMainWindow(QWidget &window);

// The root view: applies the theme of the current mode, follows every change of it, and hosts
// the router between sign-in and the main shell.
class TelvaneDesktopApp final : public QWidget {
    Q_OBJECT
public:
    explicit TelvaneDesktopApp(AppContext &context, QWidget *parent = nullptr);
    TelvaneDesktopApp(AppContext &context, AuthPages pages, QWidget *parent = nullptr);

private:
    void followThemeMode(bool dark);

    bool m_dark;
};

// The sign-in page and the main shell of the program.
AuthPages standardAuthPages(AppContext &context);

} // namespace telvane
