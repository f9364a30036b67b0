/*
 * Starts the program: fixes the locale and fonts, applies the stored look before the settings
 * store moves into the shared context, then shows the main window and runs the event loop.
 */
#include "app.h"
#include "app_context.h"
#include "services/settings_store.h"
#include "theme/dark_mode.h"
#include "theme/fonts.h"

#include <QApplication>
#include <QLocale>
#include <memory>

int main(int argc, char *argv[]) {
    using namespace telvane;

    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fonts::install();

    auto settings = std::make_unique<QSettingsStore>();
    const bool dark = storedDarkMode(*settings);
    setDarkMode(dark);
    AppContext context(std::move(settings), dark);

    TelvaneDesktopApp root(context);
    showMainWindow(root);
    return app.exec();
}
