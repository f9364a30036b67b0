/*
 * Tests the theming layer: colour tokens keyed by ColorRole, each with a dark and a light value;
 * the process-wide dark flag that picks between them; and the palettes and style sheets built from
 * those tokens. It also checks how the stored dark_mode choice is read and toggled through
 * AppContext. init sets the flag back to dark before each test because it is global state that
 * tests change. A full app window shows that toggling recolours widgets already on screen, and a
 * last test checks the icon font against each Icon value.
 */
#include "app.h"
#include "app_context.h"
#include "services/settings_store.h"
#include "theme/dark_mode.h"
#include "theme/icon_font.h"
#include "theme/palette.h"
#include "theme/themes.h"
#include "widgets/skeleton_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

// Registering ColorRole lets it be used as a Qt Test data column.
Q_DECLARE_METATYPE(telvane::ColorRole)

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void init();
    void tokensHoldBothValues_data();
    void tokensHoldBothValues();
    void themesStyleStandardControlsFromTokens();
    void storedDarkModeDefaultsToDark_data();
    void storedDarkModeDefaultsToDark();
    void toggleThemeFlipsFlagNotifierAndStore();
    void themeChangeRecoloursVisibleViewsAtOnce();
    void iconFontHoldsEveryIcon();

private:
    // Shared by all tests in this object, so each test uses its own file name in it.
    QTemporaryDir m_dir;
};

void TestTheme::init() {
    setDarkMode(true);
}

void TestTheme::tokensHoldBothValues_data() {
    QTest::addColumn<ColorRole>("role");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");

    // The last six roles use the same value in both modes.
    QTest::newRow("page background") << ColorRole::PageBackground << u"#0f1117"_s << u"#f5f6f8"_s;
    QTest::newRow("card surface") << ColorRole::CardSurface << u"#161821"_s << u"#ffffff"_s;
    QTest::newRow("raised surface") << ColorRole::RaisedSurface << u"#1c1f2b"_s << u"#f0f1f4"_s;
    QTest::newRow("border") << ColorRole::Border << u"#2a2d3a"_s << u"#e0e3ea"_s;
    QTest::newRow("primary text") << ColorRole::TextPrimary << u"#f0f0f3"_s << u"#111318"_s;
    QTest::newRow("secondary text") << ColorRole::TextSecondary << u"#a1a5b8"_s << u"#5f6578"_s;
    QTest::newRow("muted") << ColorRole::Muted << u"#7b7f94"_s << u"#8086a0"_s;
    QTest::newRow("accent container") << ColorRole::AccentContainer << u"#1e3a5f"_s << u"#e8f0fe"_s;
    QTest::newRow("danger tint") << ColorRole::DangerTint << u"#3b1c1c"_s << u"#fde8e8"_s;
    QTest::newRow("warning tint") << ColorRole::WarningTint << u"#3b2e10"_s << u"#fef3d7"_s;
    QTest::newRow("outline") << ColorRole::Outline << u"#8b8fa3"_s << u"#5f6578"_s;
    QTest::newRow("hint") << ColorRole::Hint << u"#5c6078"_s << u"#9096a8"_s;
    QTest::newRow("accent") << ColorRole::Accent << u"#3b82f6"_s << u"#3b82f6"_s;
    QTest::newRow("light accent") << ColorRole::AccentLight << u"#60a5fa"_s << u"#60a5fa"_s;
    QTest::newRow("success") << ColorRole::Success << u"#22c55e"_s << u"#22c55e"_s;
    QTest::newRow("warning") << ColorRole::Warning << u"#f59e0b"_s << u"#f59e0b"_s;
    QTest::newRow("missed") << ColorRole::Missed << u"#f97316"_s << u"#f97316"_s;
    QTest::newRow("danger") << ColorRole::Danger << u"#ef4444"_s << u"#ef4444"_s;
}

void TestTheme::tokensHoldBothValues() {
    QFETCH(ColorRole, role);
    QFETCH(QString, dark);
    QFETCH(QString, light);

    // QColor::name() gives lowercase #rrggbb, which is why the data is written that way.
    QCOMPARE(themeColor(role, true).name(), dark);
    QCOMPARE(themeColor(role, false).name(), light);
    // Without an explicit brightness the process-wide flag decides.
    setDarkMode(false);
    QCOMPARE(themeColor(role).name(), light);
    setDarkMode(true);
    QCOMPARE(themeColor(role).name(), dark);
}

void TestTheme::themesStyleStandardControlsFromTokens() {
    for (const Theme &theme : {buildDarkTheme(), buildLightTheme()}) {
        const bool dark = theme.dark;
        QCOMPARE(theme.palette.color(QPalette::Window),
                 themeColor(ColorRole::PageBackground, dark));
        QCOMPARE(theme.palette.color(QPalette::Text), themeColor(ColorRole::TextPrimary, dark));
        QCOMPARE(theme.palette.color(QPalette::Highlight), themeColor(ColorRole::Accent, dark));
        QCOMPARE(theme.palette.color(QPalette::PlaceholderText), themeColor(ColorRole::Hint, dark));
        QCOMPARE(theme.font.family(), u"Segoe UI"_s);
        // The rule is built from the token, so the style sheet must contain the exact colour for
        // that text role.
        const QString primaryRule = u"*[textRole=\"textPrimary\"] { color: %1; }"_s.arg(
            themeColor(ColorRole::TextPrimary, dark).name());
        QVERIFY2(theme.styleSheet.contains(primaryRule), qPrintable(primaryRule));
        // No '%' left means every placeholder in the sheet was filled in.
        QVERIFY(!theme.styleSheet.contains(u'%'));
    }
}

void TestTheme::storedDarkModeDefaultsToDark_data() {
    QTest::addColumn<std::optional<bool>>("stored");
    QTest::addColumn<bool>("dark");
    // A missing value counts as dark; only a stored false gives light.
    QTest::newRow("missing") << std::optional<bool>() << true;
    QTest::newRow("false") << std::optional<bool>(false) << false;
    QTest::newRow("true") << std::optional<bool>(true) << true;
}

void TestTheme::storedDarkModeDefaultsToDark() {
    QFETCH(std::optional<bool>, stored);
    QFETCH(bool, dark);
    // Naming the file after the data tag gives each row a fresh file.
    QSettingsStore store(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".ini"));
    if (stored)
        QVERIFY(store.setBoolean(u"dark_mode", *stored));
    QCOMPARE(storedDarkMode(store), dark);
}

void TestTheme::toggleThemeFlipsFlagNotifierAndStore() {
    const QString path = m_dir.filePath(u"toggle.ini"_s);
    AppContext context(std::make_unique<QSettingsStore>(path), true);
    QSignalSpy spy(&context.themeMode(), &ThemeModeNotifier::changed);

    // init left the flag dark, so this first toggle switches to light.
    toggleTheme(context);
    QVERIFY(!isDarkMode());
    QVERIFY(!context.themeMode().isDark());
    QCOMPARE(spy.count(), 1);
    // The changed signal carries the new value as its first argument.
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // The next start reads the stored choice.
    QCOMPARE(storedDarkMode(QSettingsStore(path)), false);

    toggleTheme(context);
    QVERIFY(isDarkMode());
    QVERIFY(context.themeMode().isDark());
    QCOMPARE(storedDarkMode(QSettingsStore(path)), true);
}

void TestTheme::themeChangeRecoloursVisibleViewsAtOnce() {
    AppContext context(std::make_unique<QSettingsStore>(m_dir.filePath(u"recolour.ini"_s)), true);
    QPointer<QLabel> label;
    QPointer<SkeletonBox> skeleton;
    // The sign-in factory builds the test's page and keeps QPointers to its label and skeleton;
    // its callback argument is ignored.
    AuthPages pages{
        .signIn =
            [&](std::function<void()>) {
                auto *page = new QWidget;
                auto *layout = new QVBoxLayout(page);
                label = new QLabel(u"Title"_s);
                // Giving the label a text role means its palette has to follow the theme.
                setTextRole(*label, ColorRole::TextPrimary);
                skeleton = new SkeletonBox(80, 40, 6);
                layout->addWidget(label);
                layout->addWidget(skeleton);
                return page;
            },
        .shell = [] { return new QWidget; },
    };
    TelvaneDesktopApp app(context, pages);
    app.resize(400, 300);
    app.show();
    // Waiting for the skeleton to become visible also shows that the sign-in page is the one on
    // screen.
    QTRY_VERIFY(skeleton && skeleton->isVisible());
    QCOMPARE(label->palette().color(label->foregroundRole()),
             themeColor(ColorRole::TextPrimary, true));
    // A pixel from a grab of the skeleton is dark in dark mode; after the toggle the same pixel
    // must be light.
    QVERIFY(skeleton->grab().toImage().pixelColor(40, 20).lightness() < 80);

    toggleTheme(context);
    // Checked straight after the toggle without QTRY, so recolouring happens at once.
    QCOMPARE(label->palette().color(label->foregroundRole()),
             themeColor(ColorRole::TextPrimary, false));
    QVERIFY(skeleton->grab().toImage().pixelColor(40, 20).lightness() > 180);
    // The application-wide palette is switched as well.
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             themeColor(ColorRole::PageBackground, false));
}

void TestTheme::iconFontHoldsEveryIcon() {
    loadIconFont();
    const QFontMetrics metrics(iconFont(24));
    // Checks each Icon value from 0 through Icon::LightMode against the loaded font.
    for (int i = 0; i <= static_cast<int>(Icon::LightMode); ++i) {
        const auto icon = static_cast<Icon>(i);
        // On failure the message is the icon's name.
        QVERIFY2(metrics.inFontUcs4(iconCodepoint(icon)), iconName(icon).data());
    }
    // iconText gives a one-character string holding the icon's code point.
    QCOMPARE(iconText(Icon::Refresh), QString(QChar(0xe5d5)));
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
