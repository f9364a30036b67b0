// Renders the program's views offscreen from fixture states into PNG files, in both themes.
#include "app_context.h"
#include "services/settings_store.h"
#include "shot.h"
#include "theme/dark_mode.h"
#include "theme/fonts.h"
#include "theme/themes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Puts the shared views first, then the sign-in, pairing, shell and settings pictures in that
// order. Each call builds a new vector, so main rebuilds the whole list once per theme pass.
std::vector<Shot> allShots() {
    std::vector<Shot> shots = sharedViewShots();
    for (auto more : {signInShots, pairingShots, shellShots, settingsShots}) {
        std::vector<Shot> page = more();
        shots.insert(shots.end(), page.begin(), page.end());
    }
    return shots;
}

// Returns whether the PNG was written. The built widget belongs to the host through the layout, so
// it is destroyed when the host goes out of scope at return.
bool render(const Shot &shot, AppContext &context, const QString &path) {
    QWidget host;
    // The host is never put on a display, but it is still shown so that polish and layout run
    // before the grab.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shot.build(context));
    // The size is set after the widget is added, so the layout spreads exactly `shot.size` over
    // it.
    host.resize(shot.size);
    host.show();
    // Lay out, but leave other posted work (such as a router's first check) undone so each
    // picture shows the state it was built in.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return host.grab().save(path);
}

} // namespace

int main(int argc, char *argv[]) {
    // Defaults to the offscreen platform so the tool runs without a display. A value already set
    // in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fonts are installed before any widget is built or any theme applied.
    fonts::install();

    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    // Exactly one argument must follow the program name. Any other count exits with 2.
    if (args.size() != 2) {
        err << "usage: telvane-screenshots <output folder>\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << '\n';
        return 1;
    }

    // Settings live in a temporary folder that is removed when main returns, so no stored settings
    // outside it are read or written.
    QTemporaryDir settingsDir;
    AppContext context(std::make_unique<QSettingsStore>(settingsDir.filePath(u"settings.ini"_s)),
                       true);

    int failures = 0;
    // The dark pass runs first, then the light pass. Each pass sets the global flag, the shared
    // context's mode and the applied theme before building any picture.
    for (const bool dark : {true, false}) {
        setDarkMode(dark);
        context.themeMode().setDark(dark);
        applyTheme(dark ? buildDarkTheme() : buildLightTheme());
        for (const Shot &shot : allShots()) {
            const QString path =
                out.filePath(shot.name + (dark ? u"_dark.png"_s : u"_light.png"_s));
            if (!render(shot, context, path)) {
                err << "cannot write " << path << '\n';
                ++failures;
            }
        }
    }
    // Exits with 1 if any picture could not be written.
    return failures == 0 ? 0 : 1;
}
