/*
 * Sets up the root window: reads and toggles the stored theme, places the main window, supplies
 * the standard sign-in and shell pages, and builds the root widget that follows the theme.
 * toggleTheme flips the global dark flag, then the context's mode notifier, then the stored value.
 * The notifier's changed signal reaches followThemeMode, which applies the new theme and, while
 * the window is visible, fades out a snapshot of the old look over it.
 */
#include "app.h"

#include "app_context.h"
#include "main_shell.h"
#include "screens/login_screen.h"
#include "services/settings_keys.h"
#include "theme/dark_mode.h"
#include "theme/themes.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace telvane {

namespace {

using namespace std::chrono_literals;

constexpr QSize kWindowSize{1040, 700};
constexpr QSize kWindowMinimumSize{700, 520};
constexpr auto kThemeFade = 200ms;

// Lays the outgoing look over the window and fades it out, so a theme change blends in.
class ThemeFade final : public QWidget {
public:
    // Covers the host's rectangle as it is at construction. Mouse events pass through to the
    // window beneath, and the widget deletes itself when the fade finishes.
    ThemeFade(const QPixmap &outgoing, QWidget &host)
        : QWidget(&host)
        , m_outgoing(outgoing)
        , m_fade(new QVariantAnimation(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host.rect());
        // Opacity runs from 1 down to 0 over 200 ms.
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        m_fade->setDuration(static_cast<int>(kThemeFade.count()));
        m_fade->setEasingCurve(QEasingCurve::InOutCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
        connect(m_fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        show();
        m_fade->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Each repaint draws the snapshot at the animation's current value.
        painter.setOpacity(m_fade->currentValue().toReal());
        painter.drawPixmap(rect(), m_outgoing);
    }

private:
    QPixmap m_outgoing;
    QVariantAnimation *m_fade;
};

} // namespace

bool storedDarkMode(const SettingsStore &settings) {
    // When no value is stored, the theme is dark.
    return settings.boolean(QString(settings_keys::darkMode)).value_or(true);
}

void toggleTheme(AppContext &context) {
    const bool wasDark = context.themeMode().isDark();
    // The global flag is set before the notifier, so listeners of the notifier read the new flag.
    // The choice is stored last.
    setDarkMode(!wasDark);
    context.themeMode().setDark(!wasDark);
    context.settings().setBoolean(QString(settings_keys::darkMode), !wasDark);
}

void showMainWindow(QWidget &window) {
    window.setWindowTitle(QStringLiteral("Telvane"));
    window.setMinimumSize(kWindowMinimumSize);
    window.resize(kWindowSize);
    // Uses the screen under the pointer, or else the primary screen. If there is neither, the
    // window keeps its position.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // For example, a 1920×1080 area at the origin has its centre at (959, 539), which puts the
        // 1040×700 frame's top left at (440, 190).
        QRect frame({}, kWindowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
}

AuthPages standardAuthPages(AppContext &context) {
    return {
        .signIn = [&context](std::function<void()> onSignedIn) -> QWidget * {
            return new LoginScreen(context, std::move(onSignedIn));
        },
        .shell = [&context]() -> QWidget * { return new MainShell(context); },
    };
}

// Delegates to the other constructor with the standard pages.
TelvaneDesktopApp::TelvaneDesktopApp(AppContext &context, QWidget *parent)
    : TelvaneDesktopApp(context, standardAuthPages(context), parent) {}

TelvaneDesktopApp::TelvaneDesktopApp(AppContext &context, AuthPages pages, QWidget *parent)
    : QWidget(parent)
    , m_dark(context.themeMode().isDark()) {
    setWindowTitle(QStringLiteral("Telvane"));
    setAutoFillBackground(true);
    // The theme is applied before the router and its pages are built.
    applyTheme(m_dark ? buildDarkTheme() : buildLightTheme());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthRouter(context, std::move(pages), this));

    connect(&context.themeMode(), &ThemeModeNotifier::changed, this,
            &TelvaneDesktopApp::followThemeMode);
}

void TelvaneDesktopApp::followThemeMode(bool dark) {
    // Fades only when the window is visible and the mode really changes. Otherwise it just records
    // the mode and applies the theme.
    if (isVisible() && dark != m_dark) {
        // The flag already holds the new mode; draw the outgoing frame with the old one.
        setDarkMode(m_dark);
        const QPixmap outgoing = grab();
        setDarkMode(dark);
        // The fade is parented to this window and deletes itself when done.
        new ThemeFade(outgoing, *this);
    }
    m_dark = dark;
    // The new theme is applied after the snapshot, so the snapshot keeps the old colours.
    applyTheme(dark ? buildDarkTheme() : buildLightTheme());
}

} // namespace telvane
