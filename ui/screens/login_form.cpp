/*
 * Builds the sign-in column from small widgets that paint themselves, and centres it inside a
 * scroll page. LoginForm keeps pointers to the email edit, the error wrapper and its label, and
 * the button. It exposes them only through email, setError and setLoading, while its owner
 * supplies the submit callback and decides what happens. Colours are looked up from the theme at
 * each paint through the Style helpers rather than stored. The loading flag lives both in the form
 * and in the button, and the click handler checks the form's copy.
 */
#include "login_form.h"

#include "theme/app_text.h"
#include "theme/fonts.h"
#include "theme/icon_font.h"
#include "theme/palette.h"
#include "theme/themes.h"
#include "widgets/elided_label.h"
#include "widgets/icon_glyph.h"
#include "widgets/progress_spinner.h"
#include "widgets/scroll_page.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// Caps the column's width. The stretches on either side share whatever width is left, which keeps
// the column centred.
constexpr int kColumnMaxWidth = 400;

QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    return fonts::make(fonts::ui, pixelSize, weight);
}

QLabel *makeLabel(const QString &text, const QFont &font, ColorRole role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextRole(*label, role);
    return label;
}

// The phone-in-talk icon on an accent-tinted rounded square.
class AppMark final : public QWidget {
public:
    struct Style {
        QColor fill;
        QColor icon;
        int size;
        int iconSize;
        qreal radius;

        // Built on every call, so each paint reads the theme's current colours. The square is 64
        // pixels and the icon 32.
        static Style current() {
            return {themeTint(ColorRole::Accent, 0.14), themeColor(ColorRole::Accent), 64, 32, 18};
        }
    };

    explicit AppMark(QWidget *parent)
        : QWidget(parent) {
        // Takes the size from the style, so the fixed widget size and the painted square always
        // agree.
        const int size = Style::current().size;
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.fill);
        painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
        // Centres the icon: with a 64-pixel square and a 32-pixel icon, its top-left corner lands
        // at (16, 16).
        const QRectF iconRect((width() - style.iconSize) / 2.0, (height() - style.iconSize) / 2.0,
                              style.iconSize, style.iconSize);
        paintIcon(painter, iconRect, Icon::PhoneInTalk, style.icon);
    }
};

// "Email" over a filled text field with an envelope at its start.
class LoginField final : public QWidget {
public:
    explicit LoginField(QWidget *parent)
        : QWidget(parent)
        , m_edit(new QLineEdit(this)) {
        auto *label = makeLabel(tr("Email"), uiFont(13, QFont::DemiBold), ColorRole::Outline, this);
        label->setBuddy(m_edit);

        m_edit->setObjectName(u"emailField"_s);
        m_edit->setAccessibleName(tr("Email"));
        m_edit->setPlaceholderText(u"agent@example.com"_s);
        // Asks input methods, such as on-screen keyboards, for email characters, with no automatic
        // capitals and no prediction.
        m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                    Qt::ImhNoPredictiveText);
        m_edit->setFont(uiFont(14));
        m_edit->setMinimumHeight(44);
        // Pushes the text 18 + 8 = 26 pixels to the right, so it starts past the envelope drawn
        // over the edit.
        m_edit->setTextMargins(kIconSize + kIconGap, 0, 0, 0);
        // The icon is a child of the edit and sits outside any layout, so resizeEvent has to
        // position it.
        m_icon = new IconGlyph(Icon::Email, kIconSize, ColorRole::Hint, m_edit);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(label);
        layout->addWidget(m_edit);
    }

    QLineEdit *edit() const { return m_edit; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        // Re-centres the icon vertically on each resize. For example, in a 44-pixel-tall edit it
        // sits (44 - 18) / 2 = 13 pixels down and 12 pixels in.
        m_icon->move(kIconInset, (m_edit->height() - kIconSize) / 2);
    }

private:
    static constexpr int kIconSize = 18;
    static constexpr int kIconInset = 12;
    static constexpr int kIconGap = 8;

    QLineEdit *m_edit;
    IconGlyph *m_icon;
};

// Information only: which backend this program signs in to.
class ApiUrlBadge final : public QWidget {
public:
    // The full address also goes to the tooltip and the accessible description, not only to the
    // label in the row.
    ApiUrlBadge(const QString &url, QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"serverBadge"_s);
        setAccessibleName(tr("Server"));
        setAccessibleDescription(url);
        setToolTip(url);

        auto *label =
            makeLabel(tr("Server"), uiFont(12, QFont::DemiBold), ColorRole::TextSecondary, this);
        QFont mono = fonts::make(fonts::monospace, 12);
        // The style hint lets font matching fall back to some monospace family if the named one is
        // unavailable.
        mono.setStyleHint(QFont::Monospace);
        auto *value = new ElidedLabel(url, mono, ColorRole::TextPrimary, Qt::AlignRight, this);
        value->setObjectName(u"serverUrl"_s);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        row->addWidget(new IconGlyph(Icon::Link, 16, ColorRole::Muted, this));
        row->addWidget(label);
        row->addSpacing(8);
        // The value takes the stretch, so the address gets all the width left after the icon and
        // the label.
        row->addWidget(value, 1);
        setFixedHeight(38);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeColor(ColorRole::Border), 1));
        painter.setBrush(themeColor(ColorRole::RaisedSurface));
        // Insetting by half a pixel puts the one-pixel antialiased border on whole pixels, so it
        // is not clipped at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The message in the danger colour on a danger-tinted box.
class ErrorBox final : public QWidget {
public:
    explicit ErrorBox(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"errorBox"_s);
        // Starts empty; setError fills it in later.
        m_text = makeLabel({}, uiFont(13), ColorRole::Danger, this);
        m_text->setObjectName(u"errorMessage"_s);
        m_text->setWordWrap(true);
        // Selectable, so the agent can copy the message.
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        // Top alignment keeps the icon beside the first line when the message wraps onto several
        // lines.
        row->addWidget(new IconGlyph(Icon::ErrorOutline, 18, ColorRole::Danger, this), 0,
                       Qt::AlignTop);
        row->addWidget(m_text, 1);
    }

    QLabel *text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeTint(ColorRole::Danger, 0.35), 1));
        painter.setBrush(themeColor(ColorRole::DangerTint));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QLabel *m_text;
};

// "Sign In" on the accent colour; a spinner on the neutral surface while loading.
class SignInButton final : public QAbstractButton {
public:
    struct Style {
        QColor fill;
        QColor outline;
        QColor text;
        QColor focusRing;
        QFont font;
        int height;
        qreal radius;

        // Picks the fill by state: the raised surface while loading, the plain accent when
        // hovered, and otherwise the accent 12% lighter. The outline is visible only while
        // loading.
        static Style current(bool hovered, bool loading) {
            const QColor accent = themeColor(ColorRole::Accent);
            return {loading   ? themeColor(ColorRole::RaisedSurface)
                    : hovered ? accent
                              : accent.lighter(112),
                    loading ? themeColor(ColorRole::Border) : Qt::transparent,
                    Qt::white,
                    themeColor(ColorRole::AccentLight),
                    uiFont(14, QFont::DemiBold),
                    46,
                    10};
        }
    };

    explicit SignInButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_spinner(new ProgressSpinner(20, this)) {
        setObjectName(u"signInButton"_s);
        setText(tr("Sign In"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Uses the style's height of 46. The hover and loading flags do not affect it, so false,
        // false is enough here.
        setFixedHeight(Style::current(false, false).height);
        m_spinner->hide();
    }

    // Disabling the button blocks clicks and keyboard activation while loading, and the cursor
    // returns to an arrow to match.
    void setLoading(bool loading) {
        m_loading = loading;
        m_spinner->setVisible(loading);
        setEnabled(!loading);
        setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }

    // Only the width of 200 is a hint; the expanding size policy lets the layout stretch the
    // button across the column.
    QSize sizeHint() const override { return {200, height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        // Keeps the spinner centred. For example, a 20 by 20 spinner in a 300 by 46 button sits at
        // (140, 13).
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }

    void paintEvent(QPaintEvent *) override {
        // underMouse drives the hover look. The WA_Hover attribute set in the constructor makes
        // the widget repaint when the pointer enters or leaves.
        const Style style = Style::current(underMouse(), m_loading);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Keyboard focus swaps the thin outline for a 2-pixel ring in the focus colour.
        painter.setPen(hasFocus() ? QPen(style.focusRing, 2) : QPen(style.outline, 1));
        painter.setBrush(style.fill);
        painter.drawRoundedRect(box, style.radius, style.radius);
        // While loading, only the box is painted. The spinner child draws on top of it and the
        // label is left out.
        if (m_loading)
            return;
        painter.setFont(style.font);
        painter.setPen(style.text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ProgressSpinner *m_spinner;
    bool m_loading = false;
};

} // namespace

// Builds the column, places it between stretches in both directions, and passes the result to
// installScrollPage. It then routes both ways of submitting to submit.
LoginForm::LoginForm(const QString &apiBaseUrl, QWidget *parent)
    : QWidget(parent) {
    // Created without a parent. Adding it to the row, which ends up in content's layout, gives it
    // a parent.
    auto *column = new QWidget;
    column->setMaximumWidth(kColumnMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *title = makeLabel(u"Telvane"_s, uiFont(26, QFont::Bold), ColorRole::TextPrimary, column);
    title->setObjectName(u"loginTitle"_s);
    title->setAlignment(Qt::AlignHCenter);
    auto *subtitle = new QLabel(tr("Sign in with your agent email"), column);
    applyTextStyle(*subtitle, AppText::pageSubtitle());
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);

    auto *field = new LoginField(column);
    m_email = field->edit();
    // The box carries its own gap to the button so that nothing is left over while it is hidden.
    m_errorBox = new QWidget(column);
    auto *errorBox = new ErrorBox(m_errorBox);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(0, 0, 0, 14);
    errorLayout->addWidget(errorBox);
    // Only the label is kept: setError writes the text into it, while the wrapper's visibility
    // shows or hides the whole box.
    m_errorText = errorBox->text();
    // Hidden at first, so the badge's 20-pixel gap leads straight to the button.
    m_errorBox->hide();
    auto *button = new SignInButton(column);
    m_button = button;

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(0);
    layout->addWidget(new AppMark(column), 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(subtitle);
    layout->addSpacing(32);
    layout->addWidget(field);
    layout->addSpacing(14);
    layout->addWidget(new ApiUrlBadge(apiBaseUrl, column));
    layout->addSpacing(20);
    layout->addWidget(m_errorBox);
    layout->addWidget(m_button);

    // Stretches on all four sides centre the column both ways. The column has stretch factor 1, so
    // it grows up to its 400-pixel limit before the side stretches take the rest.
    auto *content = new QWidget;
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    auto *centring = new QVBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    centring->addLayout(row);
    centring->addStretch();

    installScrollPage(*this, content);

    // Giving focus to the form moves it to the email field; LoginScreen relies on this when it
    // focuses its form.
    setFocusProxy(m_email);
    connect(m_email, &QLineEdit::returnPressed, this, &LoginForm::submit);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Checks the form's own flag, so a click while loading never submits.
        if (!m_loading)
            submit();
    });
}

QString LoginForm::email() const {
    return m_email->text();
}

void LoginForm::setOnSubmit(std::function<void()> onSubmit) {
    m_onSubmit = std::move(onSubmit);
}

void LoginForm::setError(const std::optional<QString> &message) {
    // nullopt clears the label and hides the box. An empty string still shows the box, with no
    // text in it.
    m_errorText->setText(message.value_or(QString()));
    m_errorBox->setVisible(message.has_value());
}

void LoginForm::setLoading(bool loading) {
    m_loading = loading;
    // m_button was created as a SignInButton in the constructor, which is what makes this cast
    // valid.
    static_cast<SignInButton *>(m_button)->setLoading(loading);
}

void LoginForm::submit() {
    // Does nothing until setOnSubmit has been called.
    if (m_onSubmit)
        m_onSubmit();
}

} // namespace telvane
