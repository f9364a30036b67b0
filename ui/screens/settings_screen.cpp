/*
 * Runs the settings page: a stacked layout shows a loading view until a queued loadSettings fills
 * in the port and the account card and switches to the content. Any touch of the port field marks
 * the page dirty, and showSaveRow turns m_dirty, m_saving and m_saveMessage into the banner or
 * status text and the Save button's state. saveSettings writes the trimmed port to the settings
 * store and records success or failure as a message. The theme toggle asks the context to switch
 * themes and follows its ThemeModeNotifier back. Sign out passes through a confirm dialog to a
 * coroutine that awaits the engine's sign-out, clears the stored agent keys and sets auth to
 * signed out.
 */
#include "settings_screen.h"

#include "app.h"
#include "app_context.h"
#include "build_config.h"
#include "services/settings_keys.h"
#include "theme/app_text.h"
#include "theme/fonts.h"
#include "theme/icon_font.h"
#include "theme/palette.h"
#include "theme/themes.h"
#include "widgets/app_states.h"
#include "widgets/progress_spinner.h"
#include "widgets/transition.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QValidator>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The content column never grows wider than this; the rest of the page width is empty space on
// both sides.
constexpr int kColumnMaxWidth = 640;
constexpr int kPortFieldWidth = 100;
// The backend address box stops growing here and cuts the text with an ellipsis instead.
constexpr int kReadOnlyMaxWidth = 280;
// Duration of the colour transitions used by the theme options, the danger button and the save
// button.
constexpr auto kColourChange = 150ms;

// An empty objectName leaves the label unnamed.
QLabel *makeLabel(const QString &text, const QFont &font, ColorRole role, QWidget *parent,
                  const QString &objectName = {}) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextRole(*label, role);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// A small upper-case, letter-spaced heading above a group.
QLabel *groupLabel(const QString &text, ColorRole role, QWidget *parent) {
    QFont font = fonts::make(fonts::ui, 11, QFont::DemiBold);
    // Upper case comes from the font, so the text can be passed in any case.
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return makeLabel(text, font, role, parent);
}

QFrame *card(QWidget *parent) {
    auto *frame = new QFrame(parent);
    setStyleClass(*frame, StyleClass::Card);
    return frame;
}

QFrame *rowDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    setStyleClass(*line, StyleClass::Divider);
    return line;
}

// A title over a subtitle on the left and a control on the right.
QWidget *settingsRow(const QString &title, const QString &subtitle, QWidget *trailing,
                     QWidget *parent, QLabel **subtitleLabel = nullptr) {
    // The row is 20 px in from the sides and 16 px from top and bottom, with the text column
    // taking the spare width.
    auto *row = new QWidget(parent);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    text->addWidget(
        makeLabel(title, fonts::make(fonts::ui, 14, QFont::DemiBold), ColorRole::TextPrimary, row));
    QLabel *sub = makeLabel(subtitle, fonts::make(fonts::ui, 12), ColorRole::TextSecondary, row);
    sub->setWordWrap(true);
    text->addWidget(sub);
    // Hands back the subtitle label to callers that need to change it later, as the theme row
    // does.
    if (subtitleLabel)
        *subtitleLabel = sub;

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(16);
    layout->addLayout(text, 1);
    // Reparenting the control here lets callers create it without a parent.
    trailing->setParent(row);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

// Keeps only the ASCII digits of whatever is typed or pasted, so mixed text still inserts
// its digits instead of being refused whole.
class DigitsValidator final : public QValidator {
public:
    using QValidator::QValidator;

    // Walks the input once, keeping digits and counting how many of them stood before the cursor,
    // then puts the cursor after that many digits. Example: "8a0b8" with the cursor at 3 becomes
    // "808" with the cursor at 2. Empty input stays empty, and the state is always Acceptable.
    State validate(QString &input, int &pos) const override {
        QString digits;
        int digitsBeforeCursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c >= u'0' && c <= u'9') {
                digits += c;
                if (i < pos)
                    ++digitsBeforeCursor;
            }
        }
        input = digits;
        pos = digitsBeforeCursor;
        return Acceptable;
    }
};

// One of the two theme choices.
class ThemeOption final : public QAbstractButton {
public:
    struct Style {
        QColor background;
        QColor border;
        QColor icon;
        QColor label;
        QFont font;
        int iconSize;
        int padding;
        int gap;
        int height;
        qreal radius;

        // raised runs from 0 to 1 as the transition moves: at 0 the background and border are
        // transparent and the icon muted, at 1 they take the card surface, border and accent
        // colours. Hover only lifts the label of an option that is not raised.
        static Style current(qreal raised, bool hovered) {
            const QColor flat = Qt::transparent;
            const QColor plainLabel =
                themeColor(hovered ? ColorRole::TextPrimary : ColorRole::TextSecondary);
            return {mixColors(flat, themeColor(ColorRole::CardSurface), raised),
                    mixColors(flat, themeColor(ColorRole::Border), raised),
                    mixColors(themeColor(ColorRole::Muted), themeColor(ColorRole::Accent), raised),
                    mixColors(plainLabel, themeColor(ColorRole::TextPrimary), raised),
                    fonts::make(fonts::ui, 13, QFont::Medium),
                    16,
                    12,
                    6,
                    30,
                    7};
        }
    };

    ThemeOption(Icon icon, const QString &label, bool raised, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_raised(new Transition(*this, kColourChange, raised ? 1 : 0)) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setChecked(raised);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

    // The check state and the colour transition are changed together; nothing else sets the check
    // state.
    void setRaised(bool raised) {
        setChecked(raised);
        m_raised->setTarget(raised ? 1 : 0);
    }

    // Measured at raised 0 and no hover; the font is fixed, so the hint does not depend on state.
    QSize sizeHint() const override {
        const Style style = Style::current(0, false);
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        return {style.padding * 2 + style.iconSize + style.gap + textWidth, style.height};
    }

protected:
    // The choice follows the program's theme, not the clicks: a click only asks for it.
    void nextCheckState() override {}

    // Hover is tracked by hand because Style::current takes it as an argument; update() repaints
    // with the new label colour.
    void enterEvent(QEnterEvent *event) override {
        m_hovered = true;
        update();
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override {
        m_hovered = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current(m_raised->value(), m_hovered);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so the 1 px border falls on pixel centres.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(hasFocus() ? QPen(themeColor(ColorRole::Accent), 1.5)
                                  : QPen(style.border, 1));
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);

        const qreal iconSize = style.iconSize;
        const qreal textWidth = QFontMetricsF(style.font).horizontalAdvance(text());
        // Centres icon, gap and text as one group. Example: width 100, icon 16, gap 6 and text 40
        // give a left edge of (100 - 62) / 2 = 19.
        const qreal left = (width() - (iconSize + style.gap + textWidth)) / 2;
        paintIcon(painter, QRectF(left, (height() - iconSize) / 2, iconSize, iconSize), m_icon,
                  style.icon);
        painter.setFont(style.font);
        painter.setPen(style.label);
        painter.drawText(QRectF(left + iconSize + style.gap, 0, textWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    Icon m_icon;
    Transition *m_raised;
    bool m_hovered = false;
};

// Light and Dark side by side on a recessed track; follows the program's theme mode.
class ThemeToggle final : public QWidget {
public:
    ThemeToggle(AppContext &context, QWidget *parent)
        : QWidget(parent) {
        // Each option starts raised or not from the theme mode that is current when the toggle is
        // built.
        const bool dark = context.themeMode().isDark();
        m_light = new ThemeOption(Icon::LightMode, tr("Light"), !dark, this);
        m_light->setObjectName(u"themeLight"_s);
        m_dark = new ThemeOption(Icon::DarkMode, tr("Dark"), dark, this);
        m_dark->setObjectName(u"themeDark"_s);

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(3, 3, 3, 3);
        layout->setSpacing(2);
        layout->addWidget(m_light);
        layout->addWidget(m_dark);

        // Toggles only when the click asks for the other mode, so clicking the option that is
        // already chosen changes nothing.
        const auto choose = [&context](bool wantDark) {
            if (context.themeMode().isDark() != wantDark)
                toggleTheme(context);
        };
        connect(m_light, &QAbstractButton::clicked, this, [choose] { choose(false); });
        connect(m_dark, &QAbstractButton::clicked, this, [choose] { choose(true); });
        // The options are raised only from this signal, so the toggle follows theme changes made
        // anywhere in the program, not just its own clicks.
        connect(&context.themeMode(), &ThemeModeNotifier::changed, this, [this](bool isDark) {
            m_light->setRaised(!isDark);
            m_dark->setRaised(isDark);
        });
    }

protected:
    // The recessed track is drawn under both options; the 3 px layout margins leave a rim of it
    // showing around them.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeColor(ColorRole::RaisedSurface));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }

private:
    ThemeOption *m_light;
    ThemeOption *m_dark;
};

// The backend address: read-only, monospaced, cut with an ellipsis when too long.
class ReadOnlyValue final : public QWidget {
public:
    struct Style {
        QColor background;
        QColor border;
        QColor text;
        QFont font;
        int padding;
        int height;
        qreal radius;

        static Style current() {
            return {themeColor(ColorRole::RaisedSurface),
                    themeColor(ColorRole::Border),
                    themeColor(ColorRole::TextSecondary),
                    fonts::make(fonts::monospace, 12),
                    10,
                    32,
                    8};
        }
    };

    ReadOnlyValue(const QString &value, QWidget *parent)
        : QWidget(parent)
        , m_value(value) {
        setObjectName(u"apiBaseUrl"_s);
        setAccessibleName(tr("API base URL"));
        // The full value stays in the tooltip and the accessible description even when the painted
        // text is cut.
        setAccessibleDescription(value);
        setToolTip(value);
        setMaximumWidth(kReadOnlyMaxWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Text width plus 10 px padding on each side and 2 px for the border, capped at 280. Example:
    // 200 px of text asks for 222; 300 px asks for 280 and is drawn elided.
    QSize sizeHint() const override {
        const Style style = Style::current();
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(m_value);
        return {std::min(kReadOnlyMaxWidth, textWidth + style.padding * 2 + 2), style.height};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style.border, 1));
        painter.setBrush(style.background);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style.radius,
                                style.radius);
        const QRectF textRect = QRectF(rect()).adjusted(style.padding, 0, -style.padding, 0);
        painter.setFont(style.font);
        painter.setPen(style.text);
        // Elides to the width inside the padding, so the ellipsis appears at whatever width the
        // layout gives.
        painter.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(style.font).elidedText(m_value, Qt::ElideRight, textRect.width()));
    }

private:
    QString m_value;
};

// The "Signed in" pill of the account card.
class SignedInPill final : public QWidget {
public:
    struct Style {
        QColor color;
        QColor background;
        QFont font;
        int dotSize;
        int padding;
        int gap;
        int height;

        static Style current() {
            return {themeColor(ColorRole::Success),
                    themeTint(ColorRole::Success, 0.12),
                    fonts::make(fonts::ui, 12, QFont::DemiBold),
                    6,
                    10,
                    6,
                    24};
        }
    };

    explicit SignedInPill(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"signedInPill"_s);
        setAccessibleName(text());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Static so the constructor and the paint code read the same translated string.
    static QString text() { return tr("Signed in"); }

    QSize sizeHint() const override {
        const Style style = Style::current();
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        // 10 + 10 padding, a 6 px dot, a 6 px gap and the text, plus 1 px so the last glyph is not
        // clipped by rounding.
        return {style.padding * 2 + style.dotSize + style.gap + textWidth + 1, style.height};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.background);
        // A corner radius of half the height makes both ends fully round.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        const qreal dot = style.dotSize;
        painter.setBrush(style.color);
        painter.drawEllipse(QRectF(style.padding, (height() - dot) / 2, dot, dot));
        painter.setFont(style.font);
        painter.setPen(style.color);
        // The text starts one gap to the right of the dot and runs to the right edge.
        painter.drawText(QRectF(style.padding + dot + style.gap, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A circle holding the first letter of the agent's name.
class Avatar final : public QWidget {
public:
    explicit Avatar(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"accountAvatar"_s);
        setFixedSize(48, 48);
    }

    void setLetter(const QString &letter) {
        m_letter = letter;
        setAccessibleName(letter);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeColor(ColorRole::AccentContainer));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(fonts::make(fonts::ui, 20, QFont::Bold));
        painter.setPen(themeColor(ColorRole::AccentLight));
        // Draws whatever setLetter last set; nothing is drawn before the first call.
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// Logs the agent out; its faint danger tint deepens under the pointer.
class DangerButton final : public QAbstractButton {
public:
    struct Style {
        QColor foreground;
        QColor background;
        QFont font;
        int iconSize;
        int padding;
        int gap;
        int height;
        qreal radius;

        // hover runs from 0 to 1 with the transition, taking the danger tint from 0.10 to 0.20.
        static Style current(qreal hover) {
            return {themeColor(ColorRole::Danger),
                    themeTint(ColorRole::Danger, 0.10 + 0.10 * hover),
                    fonts::make(fonts::ui, 13, QFont::DemiBold),
                    18,
                    16,
                    8,
                    38,
                    8};
        }
    };

    explicit DangerButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_hover(new Transition(*this, kColourChange)) {
        setObjectName(u"signOutButton"_s);
        setText(tr("Sign out"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override {
        const Style style = Style::current(0);
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        return {style.padding * 2 + style.iconSize + style.gap + textWidth + 1, style.height};
    }

protected:
    // Enter and leave only set the transition's target.
    void enterEvent(QEnterEvent *event) override {
        m_hover->setTarget(1);
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override {
        m_hover->setTarget(0);
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current(m_hover->value());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Without focus there is no outline at all, only the tinted fill.
        painter.setPen(hasFocus() ? QPen(style.foreground, 1.5) : QPen(Qt::NoPen));
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);
        const qreal iconSize = style.iconSize;
        const qreal textWidth = QFontMetricsF(style.font).horizontalAdvance(text());
        // Icon and text are centred as one group, the same way as in ThemeOption.
        const qreal left = (width() - (iconSize + style.gap + textWidth)) / 2;
        paintIcon(painter, QRectF(left, (height() - iconSize) / 2, iconSize, iconSize),
                  Icon::Logout, style.foreground);
        painter.setFont(style.font);
        painter.setPen(style.foreground);
        painter.drawText(QRectF(left + iconSize + style.gap, 0, textWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    Transition *m_hover;
};

// Asks before signing out; accepted only by its "Sign out" button.
class SignOutDialog final : public QDialog {
public:
    explicit SignOutDialog(QWidget *parent)
        : QDialog(parent) {
        setObjectName(u"signOutDialog"_s);
        setWindowTitle(tr("Sign out?"));
        setModal(true);
        // The dialog deletes itself once it is closed, whichever button closed it.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(420);

        auto *title = makeLabel(tr("Sign out?"), fonts::make(fonts::ui, 18, QFont::DemiBold),
                                ColorRole::TextPrimary, this);
        auto *text =
            makeLabel(tr("You'll be returned to the login screen. The phone gateway stays paired."),
                      fonts::make(fonts::ui, 13), ColorRole::TextSecondary, this);
        text->setWordWrap(true);

        auto *cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName(u"signOutCancel"_s);
        setStyleClass(*cancel, StyleClass::TextButton);
        // Cancel is the default button and confirm is not auto-default, so pressing Enter cancels
        // instead of signing out.
        cancel->setDefault(true);
        auto *confirm = new QPushButton(tr("Sign out"), this);
        confirm->setObjectName(u"signOutConfirm"_s);
        confirm->setAutoDefault(false);
        // The danger colour is the same in both looks.
        confirm->setStyleSheet(
            u"QPushButton { background: %1; color: white; }"
            u"QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }"_s.arg(
                themeColor(ColorRole::Danger).name(),
                themeColor(ColorRole::Danger).lighter(110).name(),
                themeColor(ColorRole::Danger).darker(112).name()));
        confirm->setCursor(Qt::PointingHandCursor);
        cancel->setCursor(Qt::PointingHandCursor);
        // Reject and accept are the only two outcomes; only accept leads on to the sign-out.
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(10);
        layout->addWidget(title);
        layout->addWidget(text);
        layout->addSpacing(12);
        layout->addLayout(buttons);
    }
};

} // namespace

// The agent's avatar, name, e-mail address and the "Signed in" pill.
class SettingsScreen::AccountCard final : public QFrame {
public:
    explicit AccountCard(QWidget *parent)
        : QFrame(parent)
        , m_avatar(new Avatar(this))
        , m_name(makeLabel({}, fonts::make(fonts::ui, 16, QFont::DemiBold), ColorRole::TextPrimary,
                           this, u"accountName"_s))
        , m_email(makeLabel({}, fonts::make(fonts::ui, 13), ColorRole::TextSecondary, this,
                            u"accountEmail"_s)) {
        setObjectName(u"accountCard"_s);
        setStyleClass(*this, StyleClass::Card);
        m_name->setTextInteractionFlags(Qt::NoTextInteraction);

        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        text->addStretch(1);
        text->addWidget(m_name);
        text->addWidget(m_email);
        text->addStretch(1);

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 18);
        layout->setSpacing(14);
        layout->addWidget(m_avatar);
        layout->addLayout(text, 1);
        layout->addWidget(new SignedInPill(this), 0, Qt::AlignVCenter);
    }

    void setAgent(const std::optional<QString> &name, const std::optional<QString> &email) {
        // The first character of the name, upper-cased, or "?" when there is no name or it is
        // empty. Example: "ops" gives "O".
        m_avatar->setLetter(name && !name->isEmpty() ? name->left(1).toUpper() : u"?"_s);
        // "Agent" replaces only a missing name; an empty name is shown as empty text.
        m_name->setText(name.value_or(tr("Agent")));
        m_email->setText(email.value_or(QString()));
        // The e-mail line is hidden when the address is missing or empty, and the stretches around
        // the text keep the name centred.
        m_email->setVisible(email && !email->isEmpty());
    }

private:
    Avatar *m_avatar;
    QLabel *m_name;
    QLabel *m_email;
};

// The port: digits only, monospaced, right-aligned. Any change of its text, cursor or
// selection, and taking the focus, counts as touching it.
class SettingsScreen::PortField final : public QLineEdit {
public:
    explicit PortField(std::function<void()> onTouched, QWidget *parent)
        : QLineEdit(parent)
        , m_onTouched(std::move(onTouched)) {
        setObjectName(u"portField"_s);
        setAccessibleName(tr("WebSocket port"));
        // The placeholder shows the default port while the field is empty.
        setPlaceholderText(QString(settings_keys::defaultWsPort));
        setFont(fonts::make(fonts::monospace, 13));
        setAlignment(Qt::AlignRight);
        setFixedWidth(kPortFieldWidth);
        setInputMethodHints(Qt::ImhDigitsOnly);
        // The validator is parented to the field, which deletes it.
        setValidator(new DigitsValidator(this));
        // Text, cursor and selection changes all count as touching the field, so just moving the
        // cursor marks the page dirty.
        connect(this, &QLineEdit::textChanged, this, [this] { m_onTouched(); });
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { m_onTouched(); });
        connect(this, &QLineEdit::selectionChanged, this, [this] { m_onTouched(); });
    }

protected:
    // Focus runs the base handler first, then reports the touch.
    void focusInEvent(QFocusEvent *event) override {
        QLineEdit::focusInEvent(event);
        m_onTouched();
    }

private:
    std::function<void()> m_onTouched;
};

// The result of the last save: success green, or danger red when it failed.
class SettingsScreen::SaveBanner final : public QWidget {
public:
    struct Style {
        QColor color;
        QFont font;
        int iconSize;
        int gap;

        static Style current(bool failed) {
            return {themeColor(failed ? ColorRole::Danger : ColorRole::Success),
                    fonts::make(fonts::ui, 13, QFont::Medium), 16, 6};
        }
    };

    explicit SaveBanner(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"saveBanner"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setMessage(const QString &message) {
        m_message = message;
        // Failure is read from the text: any message holding "failed" in any case is drawn in
        // danger red with the error icon. saveSettings' failure text starts with "Failed to
        // save:", so it is caught.
        m_failed = message.toLower().contains("failed"_L1);
        setAccessibleName(message);
        // Exposes the flag as a dynamic property, so a style sheet can select on it.
        setProperty("failed", m_failed);
        // The width hint depends on the message, so the layout is told the geometry changed.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const Style style = Style::current(m_failed);
        const QFontMetrics metrics(style.font);
        // Icon, gap and text, plus 1 px; the height is the taller of the 16 px icon and a line of
        // text.
        return {style.iconSize + style.gap + metrics.horizontalAdvance(m_message) + 1,
                std::max(style.iconSize, metrics.height())};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current(m_failed);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal iconSize = style.iconSize;
        paintIcon(painter, QRectF(0, (height() - iconSize) / 2, iconSize, iconSize),
                  m_failed ? Icon::ErrorOutline : Icon::CheckCircle, style.color);
        // The text starts after the icon and gap and is elided to the width the layout gives.
        const QRectF textRect(iconSize + style.gap, 0, width() - iconSize - style.gap, height());
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(style.font).elidedText(m_message, Qt::ElideRight, textRect.width()));
    }

private:
    QString m_message;
    bool m_failed = false;
};

// "Save changes": accent while there is something to save, neutral and inert otherwise; a
// spinner and "Saving" while a save runs.
class SettingsScreen::SaveButton final : public QAbstractButton {
public:
    struct Style {
        QColor background;
        QColor foreground;
        QFont font;
        int iconSize;
        int padding;
        int gap;
        int height;
        qreal radius;

        // active runs from 0 to 1 with the transition: the fill goes from the raised surface to
        // accent and the text from muted to white.
        static Style current(qreal active) {
            return {mixColors(themeColor(ColorRole::RaisedSurface), themeColor(ColorRole::Accent),
                              active),
                    mixColors(themeColor(ColorRole::Muted), Qt::white, active),
                    fonts::make(fonts::ui, 13, QFont::DemiBold),
                    16,
                    16,
                    8,
                    38,
                    8};
        }
    };

    explicit SaveButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_active(new Transition(*this, kColourChange))
        , m_spinner(new ProgressSpinner(Style::current(0).iconSize, this)) {
        setObjectName(u"saveButton"_s);
        m_spinner->hide();
        // Starts inert and not saving; showSaveRow sets the real state.
        setState(false, false);
    }

    void setState(bool active, bool saving) {
        setText(saving ? tr("Saving") : tr("Save changes"));
        setAccessibleName(text());
        // Kept enabled while inert: a disabled widget cannot show the forbidden cursor.
        m_isActive = active;
        // Inert means no pointer cursor, no keyboard focus and a "Nothing to save" description.
        setCursor(active ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
        setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
        setAccessibleDescription(active ? QString() : tr("Nothing to save"));
        m_active->setTarget(active ? 1 : 0);
        // A visible spinner also stops the paint code from drawing the check icon.
        m_spinner->setVisible(saving);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const Style style = Style::current(0);
        const QFontMetrics metrics(style.font);
        // Sized for the wider of the two texts, so the button does not change width when "Saving"
        // replaces "Save changes".
        const int textWidth = std::max(metrics.horizontalAdvance(tr("Save changes")),
                                       metrics.horizontalAdvance(tr("Saving")));
        return {style.padding * 2 + style.iconSize + style.gap + textWidth + 1, style.height};
    }

protected:
    // An inert button takes no clicks.
    bool hitButton(const QPoint &pos) const override {
        // Returning false for every point means presses on an inert button never reach clicked.
        return m_isActive && QAbstractButton::hitButton(pos);
    }

    // The spinner is a child widget, not painted, so it is moved to the icon's spot whenever the
    // size changes.
    void resizeEvent(QResizeEvent *) override { placeSpinner(); }

    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current(m_active->value());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(hasFocus() ? QPen(themeColor(ColorRole::TextPrimary), 1.5)
                                  : QPen(Qt::NoPen));
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);
        const QRectF icon = iconRect(style);
        // The icon and the spinner share one spot; only one of them shows.
        if (!m_spinner->isVisible())
            paintIcon(painter, icon, Icon::CheckCircle, style.foreground);
        painter.setFont(style.font);
        painter.setPen(style.foreground);
        painter.drawText(QRectF(icon.right() + style.gap, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QRectF iconRect(const Style &style) const {
        const qreal textWidth = QFontMetricsF(style.font).horizontalAdvance(text());
        // Centres icon, gap and the current text as one group, the same way ThemeOption does.
        const qreal left = (width() - (style.iconSize + style.gap + textWidth)) / 2;
        return {left, (height() - style.iconSize) / 2.0, qreal(style.iconSize),
                qreal(style.iconSize)};
    }

    // Style::current(0) is used because the spinner's position depends only on sizes, which do not
    // change with the active value.
    void placeSpinner() { m_spinner->move(iconRect(Style::current(0)).topLeft().toPoint()); }

    Transition *m_active;
    ProgressSpinner *m_spinner;
    bool m_isActive = false;
};

SettingsScreen::SettingsScreen(AppContext &context, std::function<QCoro::Task<>()> engineSignOut,
                               QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_engineSignOut(std::move(engineSignOut))
    , m_stack(new QStackedLayout(this)) {
    setObjectName(u"settingsScreen"_s);
    // Index 0 is the loading view and index 1 the content; loadSettings switches between them by
    // index.
    auto *loading = new LoadingState({}, this);
    loading->setObjectName(u"settingsLoading"_s);
    m_stack->addWidget(loading);
    m_stack->addWidget(buildContent());
    m_stack->setCurrentIndex(0);
    // Queued, so loadSettings runs from the event loop after the constructor has returned, and the
    // loading view is current until then.
    QMetaObject::invokeMethod(this, &SettingsScreen::loadSettings, Qt::QueuedConnection);
}

// Defaulted here, where the nested card, field, banner and button types are complete.
SettingsScreen::~SettingsScreen() = default;

QWidget *SettingsScreen::buildContent() {
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"settingsContent"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);

    auto *page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto *column = new QWidget(page);
    column->setMaximumWidth(kColumnMaxWidth);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(32, 28, 32, 32);
    // Zero-stretch spacers on both sides take up the width the column cannot use once it reaches
    // its 640 px maximum.
    pageLayout->addStretch(0);
    pageLayout->addWidget(column, 1);
    pageLayout->addStretch(0);
    scroll->setWidget(page);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new SectionHeader(
        tr("Settings"), tr("Account, appearance, and connection preferences"), nullptr, column));
    layout->addSpacing(24);
    m_account = new AccountCard(column);
    layout->addWidget(m_account);

    layout->addSpacing(28);
    layout->addWidget(groupLabel(tr("Appearance"), ColorRole::Muted, column));
    layout->addSpacing(8);
    QFrame *appearance = card(column);
    auto *appearanceLayout = new QVBoxLayout(appearance);
    appearanceLayout->setContentsMargins(0, 0, 0, 0);
    const auto themeSubtitle = [](bool dark) {
        return dark ? tr("Currently dark") : tr("Currently light");
    };
    QLabel *themeSubtitleLabel = nullptr;
    // settingsRow writes the subtitle label through the last argument, so it is set before the
    // next line uses it.
    appearanceLayout->addWidget(
        settingsRow(tr("Theme"), themeSubtitle(m_context.themeMode().isDark()),
                    new ThemeToggle(m_context, nullptr), appearance, &themeSubtitleLabel));
    themeSubtitleLabel->setObjectName(u"themeSubtitle"_s);
    // The label is the connection's context, so the connection ends when the label is deleted.
    connect(&m_context.themeMode(), &ThemeModeNotifier::changed, themeSubtitleLabel,
            [themeSubtitleLabel, themeSubtitle](bool dark) {
                themeSubtitleLabel->setText(themeSubtitle(dark));
            });
    layout->addWidget(appearance);

    layout->addSpacing(28);
    layout->addWidget(groupLabel(tr("Connection"), ColorRole::Muted, column));
    layout->addSpacing(8);
    QFrame *connection = card(column);
    auto *connectionLayout = new QVBoxLayout(connection);
    connectionLayout->setContentsMargins(0, 0, 0, 0);
    connectionLayout->setSpacing(0);
    // Every touch of the port field goes to markDirty.
    m_portField = new PortField([this] { markDirty(); }, nullptr);
    connectionLayout->addWidget(settingsRow(
        tr("WebSocket port"), tr("Port the desktop server listens on"), m_portField, connection));
    connectionLayout->addWidget(rowDivider(connection));
    connectionLayout->addWidget(settingsRow(
        tr("API base URL"),
        tr("Pinned at build time — change build mode (debug/release) to switch environments"),
        new ReadOnlyValue(QString::fromUtf8(kProductionApiBaseUrl), nullptr), connection));
    layout->addWidget(connection);

    layout->addSpacing(16);
    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(16);
    m_saveBanner = new SaveBanner(column);
    m_saveStatus = new QLabel(column);
    m_saveStatus->setObjectName(u"saveStatus"_s);
    m_saveStatus->setFont(fonts::make(fonts::ui, 13));
    m_saveButton = new SaveButton(column);
    // The banner and the status label share one slot; showSaveRow shows one of them at a time.
    saveRow->addWidget(m_saveBanner, 1);
    saveRow->addWidget(m_saveStatus, 1);
    saveRow->addWidget(m_saveButton);
    layout->addLayout(saveRow);
    connect(m_saveButton, &QAbstractButton::clicked, this, &SettingsScreen::saveSettings);

    layout->addSpacing(32);
    layout->addWidget(groupLabel(tr("Danger zone"), ColorRole::Danger, column));
    layout->addSpacing(8);
    QFrame *danger = card(column);
    danger->setObjectName(u"dangerCard"_s);
    auto *dangerText = new QVBoxLayout;
    dangerText->setSpacing(3);
    dangerText->addWidget(makeLabel(tr("Sign out"), fonts::make(fonts::ui, 14, QFont::DemiBold),
                                    ColorRole::TextPrimary, danger));
    QLabel *dangerNote = makeLabel(tr("Sign out of this device. The mobile gateway stays paired."),
                                   fonts::make(fonts::ui, 12), ColorRole::TextSecondary, danger);
    dangerNote->setWordWrap(true);
    dangerText->addWidget(dangerNote);
    auto *dangerButton = new DangerButton(danger);
    connect(dangerButton, &QAbstractButton::clicked, this, &SettingsScreen::signOut);
    auto *dangerLayout = new QHBoxLayout(danger);
    dangerLayout->setContentsMargins(20, 16, 20, 16);
    dangerLayout->setSpacing(16);
    dangerLayout->addLayout(dangerText, 1);
    dangerLayout->addWidget(dangerButton, 0, Qt::AlignVCenter);
    layout->addWidget(danger);
    layout->addStretch(1);

    // Sets the save row up before any settings are loaded, showing "All changes saved." and an
    // inert button.
    showSaveRow();
    return scroll;
}

void SettingsScreen::loadSettings() {
    SettingsStore &settings = m_context.settings();
    // Falls back to the default port when none is stored. Setting the text fires the field's
    // change signals and so marks the page dirty.
    m_portField->setText(
        settings.textOr(QString(settings_keys::wsPort), QString(settings_keys::defaultWsPort)));
    // The stored API base URL is overwritten with the build-time value on each load.
    settings.setText(QString(settings_keys::apiBaseUrl), QString::fromUtf8(kProductionApiBaseUrl));
    m_account->setAgent(settings.text(QString(settings_keys::agentName)),
                        settings.text(QString(settings_keys::agentEmail)));
    // Cleared after setText, so the dirty mark that setText caused does not survive the load.
    m_dirty = false;
    showSaveRow();
    m_stack->setCurrentIndex(1);
}

void SettingsScreen::markDirty() {
    // Returns early once dirty, so the stream of cursor and text changes redraws the save row only
    // on the first touch.
    if (m_dirty)
        return;
    m_dirty = true;
    showSaveRow();
}

void SettingsScreen::saveSettings() {
    m_saving = true;
    // Clearing the last message brings back the status line while the save runs.
    m_saveMessage.reset();
    showSaveRow();
    if (m_context.settings().setText(QString(settings_keys::wsPort),
                                     m_portField->text().trimmed())) {
        m_saveMessage = tr("Settings saved");
        m_dirty = false;
    } else {
        // On failure m_dirty stays set, so the Save button remains active for another try.
        m_saveMessage = tr("Failed to save: ") + tr("the settings store did not accept the port");
    }
    m_saving = false;
    showSaveRow();
}

// With a message, the banner shows it; without one, the status line tells whether there are
// unsaved changes, in warning or muted colour.
void SettingsScreen::showSaveRow() {
    m_saveBanner->setVisible(m_saveMessage.has_value());
    m_saveStatus->setVisible(!m_saveMessage);
    if (m_saveMessage) {
        m_saveBanner->setMessage(*m_saveMessage);
    } else {
        m_saveStatus->setText(m_dirty ? tr("You have unsaved changes.") : tr("All changes saved."));
        setTextRole(*m_saveStatus, m_dirty ? ColorRole::Warning : ColorRole::Muted);
    }
    // The button is active only when there is something to save and no save is running.
    m_saveButton->setState(m_dirty && !m_saving, m_saving);
}

void SettingsScreen::signOut() {
    // Parented to this screen; the dialog deletes itself when it closes.
    auto *dialog = new SignOutDialog(this);
    // Only the dialog's "Sign out" goes on, and only while this page is open.
    connect(dialog, &QDialog::accepted, this, [this] { signOutConfirmed(); });
    // open() shows the dialog window-modal and returns at once, without waiting for an answer.
    dialog->open();
}

QCoro::Task<> SettingsScreen::signOutConfirmed() {
    // Tracks whether this screen still exists after the await.
    QPointer self = this;
    // Settings and auth are taken before the await, so the code after it does not reach them
    // through this.
    SettingsStore &settings = m_context.settings();
    AuthNotifier &auth = m_context.auth();
    try {
        // When the engine's sign-out throws, the error is logged and nothing is cleared, so the
        // agent stays signed in.
        co_await m_engineSignOut();
    } catch (const std::exception &error) {
        qDebug().noquote() << u"Sign-out failed: "_s + QString::fromUtf8(error.what());
        co_return;
    }
    // The agent's id, name and e-mail keys are removed even if this screen was deleted during the
    // await.
    settings.remove(QString(settings_keys::agentId));
    settings.remove(QString(settings_keys::agentName));
    settings.remove(QString(settings_keys::agentEmail));
    // Auth is set to signed out only while this screen still exists.
    if (self)
        auth.set(false);
}

} // namespace telvane
