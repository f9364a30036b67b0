/*
 * Builds the shared page states: a section header, plus empty, loading and error views. The empty,
 * loading and error views each get a width-capped column, centred both ways, from centredColumn.
 * Into it they stack a badge or spinner, a title or caption, and, for errors, a Retry button, with
 * fixed spacing between them. IconBadge and RetryButton paint themselves and fetch their colours
 * through style functions on every paint, so they follow a theme change without being rebuilt.
 */
#include "app_states.h"

#include "progress_spinner.h"
#include "theme/app_text.h"
#include "theme/fonts.h"
#include "theme/themes.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// This is the column's maximum width including its 24-pixel margins, so the text inside wraps
// within 372 pixels.
constexpr int kStateColumnMaxWidth = 420;

// A circle holding an icon.
class IconBadge final : public QWidget {
public:
    // When outline is empty, the circle is drawn without a border.
    struct Style {
        QColor fill;
        std::optional<QColor> outline;
        QColor icon;
    };
    using StyleFn = Style (*)();

    // style is a plain function pointer that is called on every paint, so it must not be null.
    IconBadge(Icon icon, StyleFn style, int diameter, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_style(style) {
        setFixedSize(diameter, diameter);
    }

protected:
    // The half-pixel inset keeps the 1-pixel outline inside the widget. The icon square is 45% of
    // the width, so a 72-pixel badge holds a 32.4-pixel icon centred in the circle.
    void paintEvent(QPaintEvent *) override {
        const Style style = m_style();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(style.outline ? QPen(*style.outline, 1) : QPen(Qt::NoPen));
        painter.setBrush(style.fill);
        painter.drawEllipse(circle);
        const qreal iconSize = width() * 0.45;
        paintIcon(painter,
                  QRectF(0, 0, iconSize, iconSize)
                      .translated(circle.center() - QPointF(iconSize, iconSize) / 2),
                  m_icon, style.icon);
    }

private:
    Icon m_icon;
    StyleFn m_style;
};

// For the empty state: a raised-surface fill with a border-colour outline and a muted icon.
IconBadge::Style emptyBadgeStyle() {
    return {themeColor(ColorRole::RaisedSurface), themeColor(ColorRole::Border),
            themeColor(ColorRole::Muted)};
}

// For the error state: a danger-tinted fill with no outline and a danger-coloured icon.
IconBadge::Style errorBadgeStyle() {
    return {themeColor(ColorRole::DangerTint), std::nullopt, themeColor(ColorRole::Danger)};
}

// The "Retry" action of an error view.
class RetryButton final : public QAbstractButton {
public:
    struct Style {
        QColor foreground;
        QColor background;
        QColor focusRing;
        QFont font;
        int iconSize;
        int padding;
        int spacing;
        int height;
        qreal radius;

        // The hover state only changes the background tint, from 10% to 20% accent. The font and
        // all metrics are the same in both states, so sizeHint can use either.
        static Style current(bool hovered) {
            return {themeColor(ColorRole::Accent),
                    themeTint(ColorRole::Accent, hovered ? 0.2 : 0.1),
                    themeColor(ColorRole::Accent),
                    fonts::make(fonts::ui, 13, QFont::DemiBold),
                    18,
                    14,
                    6,
                    36,
                    8};
        }
    };

    // onRetry may be empty; the click handler checks it before calling.
    RetryButton(std::function<void()> onRetry, QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(u"retryButton"_s);
        setText(tr("Retry"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] {
            if (onRetry)
                onRetry();
        });
    }

    // Width is both paddings, plus the icon, the spacing and the text. For a 40-pixel-wide text
    // that is 28 + 18 + 6 + 40 = 92, with a height of 36.
    QSize sizeHint() const override {
        const Style style = Style::current(false);
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        return {style.padding * 2 + style.iconSize + style.spacing + textWidth, style.height};
    }

protected:
    // Entering and leaving toggle m_hovered and repaint, because the background tint depends on
    // it.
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

    // The icon and text are centred as one block: with a width of 92 and content of 64, left is
    // 14. The focus ring replaces the missing pen only while the button has focus.
    void paintEvent(QPaintEvent *) override {
        const Style style = Style::current(m_hovered);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(hasFocus() ? QPen(style.focusRing, 1) : QPen(Qt::NoPen));
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);

        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        const qreal contentWidth = style.iconSize + style.spacing + textWidth;
        const qreal left = (width() - contentWidth) / 2;
        const QRectF iconRect(left, (height() - style.iconSize) / 2.0, style.iconSize,
                              style.iconSize);
        paintIcon(painter, iconRect, Icon::Refresh, style.foreground);
        painter.setFont(style.font);
        painter.setPen(style.foreground);
        // The text starts at the icon's right edge plus the spacing, and is vertically centred
        // over the full height.
        painter.drawText(QRectF(iconRect.right() + style.spacing, 0, textWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool m_hovered = false;
};

QLabel *makeLabel(const QString &text, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

// Titles and captions both wrap and are centred, so long text stays inside the capped column.
QLabel *makeStateTitle(const QString &text, const QString &objectName, QWidget *parent) {
    QLabel *label = makeLabel(text, objectName, parent);
    label->setFont(fonts::make(fonts::ui, 15, QFont::DemiBold));
    setTextRole(*label, ColorRole::TextPrimary);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel *makeCaption(const QString &text, const QString &objectName, QWidget *parent) {
    QLabel *label = makeLabel(text, objectName, parent);
    applyTextStyle(*label, AppText::caption());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A column of at most kStateColumnMaxWidth, centred in `outer`.
QVBoxLayout *centredColumn(QWidget *outer) {
    auto *column = new QWidget(outer);
    column->setMaximumWidth(kStateColumnMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->setSpacing(0);

    // The stretches on either side centre the column horizontally, and its stretch factor of 1
    // lets it grow up to its maximum width.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();

    // The stretches above and below centre the row vertically. The inner layout is returned, so
    // widgets the caller adds are laid out inside the capped column rather than directly in outer.
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addStretch();
    outerLayout->addLayout(row);
    outerLayout->addStretch();
    return columnLayout;
}

} // namespace

// The title column has stretch factor 1, which pushes the trailing widget to the right edge; when
// trailing is null, the row holds only the title column.
SectionHeader::SectionHeader(const QString &title, const QString &subtitle, QWidget *trailing,
                             QWidget *parent)
    : QWidget(parent) {
    auto *titleLabel = makeLabel(title, u"sectionTitle"_s, this);
    applyTextStyle(*titleLabel, AppText::pageTitle());
    auto *subtitleLabel = makeLabel(subtitle, u"sectionSubtitle"_s, this);
    applyTextStyle(*subtitleLabel, AppText::pageSubtitle());
    subtitleLabel->setWordWrap(true);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addLayout(column, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// A 72-pixel outlined badge, then the title, then the caption. The caption is added even when its
// text is empty.
EmptyState::EmptyState(Icon icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent) {
    QVBoxLayout *column = centredColumn(this);
    column->addWidget(new IconBadge(icon, emptyBadgeStyle, 72, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(makeStateTitle(title, u"emptyTitle"_s, this));
    column->addSpacing(6);
    column->addWidget(makeCaption(subtitle, u"emptySubtitle"_s, this));
}

// With an empty message, only the 32-pixel spinner is shown, without the spacing.
LoadingState::LoadingState(const QString &message, QWidget *parent)
    : QWidget(parent) {
    QVBoxLayout *column = centredColumn(this);
    column->addWidget(new ProgressSpinner(32, this), 0, Qt::AlignHCenter);
    if (!message.isEmpty()) {
        column->addSpacing(14);
        column->addWidget(makeCaption(message, u"loadingMessage"_s, this));
    }
}

// A 64-pixel badge with no outline, and the message only when it is not empty. The Retry button is
// always added, even when onRetry is empty.
ErrorStateView::ErrorStateView(const QString &title, const QString &message,
                               std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent) {
    QVBoxLayout *column = centredColumn(this);
    column->addWidget(new IconBadge(Icon::ErrorOutline, errorBadgeStyle, 64, this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(makeStateTitle(title, u"errorTitle"_s, this));
    if (!message.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(makeCaption(message, u"errorMessage"_s, this));
    }
    column->addSpacing(18);
    column->addWidget(new RetryButton(std::move(onRetry), this), 0, Qt::AlignHCenter);
}

} // namespace telvane
