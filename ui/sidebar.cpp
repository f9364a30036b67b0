/*
 * Builds the navigation column: a header with the agent name and status, five navigation entries,
 * an end-call button shown only while a call rings or runs, and a link-status pill at the foot.
 * setState turns one CallState into a small View value for each child widget, and each child
 * compares it with its last View to skip needless repaints. setExpanded passes the flag to every
 * child first, then animates the sidebar's own fixed width, or jumps to it while hidden. Each
 * child paints itself by hand, reading colours and fonts from the theme on every paint through its
 * Style::current.
 */
#include "sidebar.h"

#include "theme/fonts.h"
#include "theme/icon_font.h"
#include "theme/palette.h"
#include "widgets/visible_animation.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Length of the width animation in setExpanded; the count is passed as whole milliseconds to
// QVariantAnimation::setDuration.
constexpr auto kWidthChange = 200ms;
// Period handed to the end-call button's pulse animation, whose progress drives the background
// tint in EndCallButton::Style::current.
constexpr auto kPulsePeriod = 900ms;

// The standard ease-in-out curve (cubic 0.42, 0, 0.58, 1).
QEasingCurve easeInOut() {
    // A BezierSpline curve starts at (0,0) implicitly, so one segment with two control points and
    // the end point (1,1) defines the whole curve; the width animation and the pulse both use it.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment({0.42, 0.0}, {0.58, 1.0}, {1.0, 1.0});
    return curve;
}

// selectedIcon is drawn instead of icon while the entry is selected; only Home has a different
// one.
struct Entry {
    QString label;
    QString objectName;
    Icon icon;
    Icon selectedIcon;
};

// The array order fixes each entry's index: entryClicked emits it, setSelectedIndex takes it, and
// index 0 (Home) carries the incoming-call badge and is selected at construction.
std::array<Entry, Sidebar::kEntryCount> entries() {
    return {{
        {QObject::tr("Home"), u"navHome"_s, Icon::Home, Icon::HomeFilled},
        {QObject::tr("Contacts"), u"navContacts"_s, Icon::Contacts, Icon::Contacts},
        {QObject::tr("History"), u"navHistory"_s, Icon::History, Icon::History},
        {QObject::tr("Pair"), u"navPair"_s, Icon::QrCode, Icon::QrCode},
        {QObject::tr("Settings"), u"navSettings"_s, Icon::Settings, Icon::Settings},
    }};
}

// A status text with the colour role it is drawn in.
struct StatusText {
    QString text;
    ColorRole color;

    // The defaulted comparison lets Header and Status compare whole views in setView and skip
    // repaints when nothing changed.
    bool operator==(const StatusText &) const = default;
};

// Checks run in priority order, so a state that is both in a call and away shows "In call"; only a
// running server with no call and not away shows "Online".
StatusText headerStatus(const CallState &state) {
    if (state.isInCall)
        return {QObject::tr("In call"), ColorRole::Success};
    if (state.isAway)
        return {QObject::tr("Away"), ColorRole::Warning};
    if (state.serverRunning)
        return {QObject::tr("Online"), ColorRole::Success};
    return {QObject::tr("Offline"), ColorRole::Muted};
}

// Same precedence as headerStatus, with a connection step added: connected and idle gives "Ready",
// while a running server that is not connected gives "Waiting" in the Missed colour.
StatusText linkStatus(const CallState &state) {
    if (state.isInCall)
        return {QObject::tr("In call"), ColorRole::Success};
    if (state.isAway)
        return {QObject::tr("Away"), ColorRole::Warning};
    if (state.isConnected)
        return {QObject::tr("Ready"), ColorRole::Success};
    if (state.serverRunning)
        return {QObject::tr("Waiting"), ColorRole::Missed};
    return {QObject::tr("Offline"), ColorRole::Muted};
}

// The ring is a larger disc painted first and covered by the fill, so it shows as a band ringWidth
// wide; for example diameter 10 with ring 2 gives an outer radius of 7 and an inner radius of 5.
void paintDot(QPainter &painter, const QPointF &centre, qreal diameter, const QColor &fill,
              const std::optional<QColor> &ring = std::nullopt, qreal ringWidth = 2) {
    if (ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*ring);
        const qreal outer = diameter / 2 + ringWidth;
        painter.drawEllipse(centre, outer, outer);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius) {
    painter.setPen(QPen(themeColor(ColorRole::Accent), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset of 0.75 is half the 1.5 pen width, which keeps the whole stroke inside the widget
    // instead of clipped at its edges.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
}

// A live call hangs up, an outgoing call not yet answered is cancelled, and any other state is
// treated as a ringing inbound call to reject; Sidebar only asks while the button is shown.
EndCallAction endCallActionFor(const CallState &state) {
    if (state.isInCall)
        return EndCallAction::Hangup;
    if (state.isOutboundCall)
        return EndCallAction::CancelOutbound;
    return EndCallAction::Reject;
}

// The running time while connected (hours left out), else who is calling.
QString endCallDetail(const CallState &state) {
    if (state.isInCall) {
        // The count is treated as seconds: 3725 gives minutes (3725/60)%60 = 2 and seconds 5,
        // shown as "02:05", with the hour dropped.
        const auto total = state.callDuration.count();
        return u"%1:%2"_s.arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(total % 60, 2, 10, QLatin1Char('0'));
    }
    return state.isOutboundCall ? QObject::tr("Calling...") : QObject::tr("Incoming call");
}

} // namespace

// The agent's name and status beside the brand mark; the mark alone when collapsed.
class Sidebar::Header final : public QWidget {
public:
    // Everything the header draws; setView stores it and paintEvent reads it.
    struct View {
        QString name;
        StatusText status;

        bool operator==(const View &) const = default;
    };

    struct Style {
        QColor brandFill;
        QColor brandIcon;
        QColor status;
        QColor ring;
        QColor name;
        QFont nameFont;
        QFont statusFont;
        int brandSize;
        qreal brandRadius;
        int brandIconSize;
        int dotSize;
        int gap;

        // Only the status colour depends on the argument; sizes and the other colours are fixed,
        // which is why the constructor can pass any role just to read brandSize.
        static Style current(ColorRole status) {
            return {themeColor(ColorRole::AccentContainer),
                    themeColor(ColorRole::AccentLight),
                    themeColor(status),
                    themeColor(ColorRole::CardSurface),
                    themeColor(ColorRole::TextPrimary),
                    fonts::make(fonts::ui, 14, QFont::Bold),
                    fonts::make(fonts::ui, 12, QFont::Medium),
                    40,
                    10,
                    22,
                    10,
                    12};
        }
    };

    explicit Header(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"sidebarHeader"_s);
        // Height is the 40 px brand mark plus 4, giving 44, with the mark centred vertically.
        setFixedHeight(Style::current(ColorRole::Muted).brandSize + 4);
    }

    void setView(const View &view) {
        // The first call always stores its view because m_view starts empty; later equal views
        // return without touching accessibility text or repainting.
        if (m_view && *m_view == view)
            return;
        m_view = view;
        setAccessibleName(view.name);
        setAccessibleDescription(view.status.text);
        update();
    }

    void setExpanded(bool expanded) {
        m_expanded = expanded;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Nothing is drawn until setView has run; the Sidebar constructor calls setState, which
        // supplies the first view.
        if (!m_view)
            return;
        const Style style = Style::current(m_view->status.color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);

        const qreal size = style.brandSize;
        // Collapsed, the mark is centred in the narrower width; expanded, it sits flush left so
        // the text fits beside it.
        const qreal left = m_expanded ? 0 : (width() - size) / 2;
        const QRectF brand(left, (height() - size) / 2, size, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.brandFill);
        painter.drawRoundedRect(brand, style.brandRadius, style.brandRadius);
        const qreal iconSize = style.brandIconSize;
        paintIcon(
            painter,
            QRectF(brand.center() - QPointF(iconSize, iconSize) / 2, QSizeF(iconSize, iconSize)),
            Icon::PhoneInTalk, style.brandIcon);
        // The status dot sits 3 px inside the mark's bottom-right corner so it overlaps the
        // corner, and its ring in the card colour separates it from the mark.
        paintDot(painter, brand.bottomRight() - QPointF(3, 3), style.dotSize, style.status,
                 style.ring);

        if (!m_expanded)
            return;
        const qreal textLeft = brand.right() + style.gap;
        const qreal textWidth = width() - textLeft;
        const QFontMetricsF nameMetrics(style.nameFont);
        const QFontMetricsF statusMetrics(style.statusFont);
        // Name and status are stacked with a 2 px gap and the block is centred vertically; only
        // the name is elided to the remaining width.
        const qreal block = nameMetrics.height() + 2 + statusMetrics.height();
        const qreal top = (height() - block) / 2;
        painter.setFont(style.nameFont);
        painter.setPen(style.name);
        painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(m_view->name, Qt::ElideRight, textWidth));
        painter.setFont(style.statusFont);
        painter.setPen(style.status);
        painter.drawText(
            QRectF(textLeft, top + nameMetrics.height() + 2, textWidth, statusMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_view->status.text);
    }

private:
    std::optional<View> m_view;
    bool m_expanded = true;
};

// One navigation entry.
class Sidebar::NavItem final : public QAbstractButton {
public:
    struct Style {
        QColor background;
        QColor icon;
        QColor label;
        QColor badge;
        QColor badgeRing;
        QFont labelFont;
        int iconSize;
        int padding;
        int gap;
        qreal radius;
        int badgeSize;

        // Selection wins over hover: selected fills with the accent container and bolds the label,
        // hover only changes the background and label colour, and the icon stays muted unless
        // selected.
        static Style current(bool selected, bool hovered) {
            const QColor none = Qt::transparent;
            Style style{none,
                        themeColor(ColorRole::Muted),
                        themeColor(ColorRole::Muted),
                        themeColor(ColorRole::Danger),
                        themeColor(ColorRole::CardSurface),
                        fonts::make(fonts::ui, 14, QFont::Normal),
                        22,
                        12,
                        12,
                        10,
                        8};
            if (selected) {
                style.background = themeColor(ColorRole::AccentContainer);
                style.icon = themeColor(ColorRole::Accent);
                style.label = themeColor(ColorRole::TextPrimary);
                style.labelFont.setWeight(QFont::DemiBold);
            } else if (hovered) {
                style.background = themeColor(ColorRole::RaisedSurface);
                style.label = themeColor(ColorRole::TextSecondary);
            }
            return style;
        }
    };

    // The entry is copied into m_entry, and paintEvent reads its icons from that copy on each
    // paint.
    NavItem(const Entry &entry, QWidget *parent)
        : QAbstractButton(parent)
        , m_entry(entry) {
        setObjectName(entry.objectName);
        setText(entry.label);
        setAccessibleName(entry.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(44);
    }

    void setSelected(bool selected) {
        if (selected == m_selected)
            return;
        m_selected = selected;
        update();
    }

    void setBadge(bool badge) {
        if (badge == m_badge)
            return;
        m_badge = badge;
        // The accessible description announces the incoming call only while the badge is set, and
        // is cleared when it goes.
        setAccessibleDescription(badge ? tr("Incoming call") : QString());
        update();
    }

    void setExpanded(bool expanded) {
        m_expanded = expanded;
        update();
    }

protected:
    // Hover is tracked by hand because Style::current takes it as an argument; the base handler
    // still runs afterwards.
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
        const Style style = Style::current(m_selected, m_hovered);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);
        if (hasFocus())
            paintFocusRing(painter, box, style.radius);

        const qreal iconSize = style.iconSize;
        // Expanded, the icon sits 12 px from the left; collapsed, it is centred and the label is
        // not drawn.
        const qreal iconLeft = m_expanded ? style.padding : (width() - iconSize) / 2;
        const QRectF iconRect(iconLeft, (height() - iconSize) / 2, iconSize, iconSize);
        paintIcon(painter, iconRect, m_selected ? m_entry.selectedIcon : m_entry.icon, style.icon);
        if (m_badge) {
            // The badge dot overlaps the icon's top-right corner; its ring takes the selected
            // background while selected so it blends with the pill, otherwise the card colour.
            paintDot(painter, iconRect.topRight() + QPointF(-1, 2), style.badgeSize, style.badge,
                     m_selected ? style.background : style.badgeRing, 1.5);
        }
        if (!m_expanded)
            return;
        const qreal textLeft = iconRect.right() + style.gap;
        // The label rect stops 12 px short of the right edge and the text is elided to that width.
        const QRectF textRect(textLeft, 0, width() - textLeft - style.padding, height());
        painter.setFont(style.labelFont);
        painter.setPen(style.label);
        painter.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(style.labelFont).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    Entry m_entry;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_badge = false;
    bool m_expanded = true;
};

// Declines a ringing call or ends a live one; its background pulses while shown.
class Sidebar::EndCallButton final : public QAbstractButton {
public:
    // detailIsTime picks the bold courier font for the running time instead of the plain UI font
    // used for caller text.
    struct View {
        QString label;
        QString detail;
        bool detailIsTime;
        EndCallAction action;

        bool operator==(const View &) const = default;
    };

    struct Style {
        QColor foreground;
        QColor background;
        QColor badge;
        QFont labelFont;
        QFont detailFont;
        int expandedHeight;
        int collapsedHeight;
        int badgeSize;
        int iconSize;
        int padding;
        int gap;
        qreal radius;

        static Style current(bool hovered, qreal pulse, bool detailIsTime) {
            // Unhovered, the tint moves between kLow and kHigh with the pulse: progress 0.5 gives
            // 0.08 + 0.14 × 0.5 = 0.15; hovering fixes it at 0.28.
            constexpr qreal kLow = 0.08;
            constexpr qreal kHigh = 0.22;
            constexpr qreal kHover = 0.28;
            return {themeColor(ColorRole::Danger),
                    themeTint(ColorRole::Danger, hovered ? kHover : kLow + (kHigh - kLow) * pulse),
                    themeTint(ColorRole::Danger, 0.18),
                    fonts::make(fonts::ui, 13, QFont::DemiBold),
                    detailIsTime ? fonts::make(fonts::courier, 12, QFont::Bold)
                                 : fonts::make(fonts::ui, 11),
                    56,
                    44,
                    32,
                    18,
                    10,
                    10,
                    12};
        }
    };

    explicit EndCallButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_pulse(new VisibleAnimation(*this, kPulsePeriod, VisibleAnimation::Shape::Swing,
                                       easeInOut())) {
        setObjectName(u"endCallButton"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // Sets the initial fixed height of 56 px through the same path later toggles use.
        setExpanded(true);
    }

    void setView(const View &view) {
        // m_view starts as an empty Reject view, so a view equal to that is skipped like any
        // unchanged view.
        if (m_view == view)
            return;
        m_view = view;
        setText(view.label);
        setAccessibleName(view.label);
        setAccessibleDescription(view.detail);
        applyTooltip();
        update();
    }

    // Read by Sidebar's click handler at click time, so it reflects the latest setView.
    EndCallAction action() const { return m_view.action; }

    void setExpanded(bool expanded) {
        m_expanded = expanded;
        // Placeholder arguments are enough here because the heights do not depend on hover, pulse
        // or detail type.
        const Style style = Style::current(false, 0, false);
        setFixedHeight(expanded ? style.expandedHeight : style.collapsedHeight);
        applyTooltip();
        update();
    }

protected:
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
        const Style style = Style::current(m_hovered, m_pulse->progress(), m_view.detailIsTime);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.background);
        painter.drawRoundedRect(box, style.radius, style.radius);
        if (hasFocus())
            paintFocusRing(painter, box, style.radius);

        const qreal iconSize = style.iconSize;
        // Collapsed, only the end-call icon is drawn, centred; the label reaches the user through
        // the tooltip instead.
        if (!m_expanded) {
            paintIcon(
                painter,
                QRectF(box.center() - QPointF(iconSize, iconSize) / 2, QSizeF(iconSize, iconSize)),
                Icon::CallEnd, style.foreground);
            return;
        }
        const qreal badgeSize = style.badgeSize;
        const QRectF badge(style.padding, (height() - badgeSize) / 2, badgeSize, badgeSize);
        painter.setBrush(style.badge);
        painter.drawEllipse(badge);
        paintIcon(
            painter,
            QRectF(badge.center() - QPointF(iconSize, iconSize) / 2, QSizeF(iconSize, iconSize)),
            Icon::CallEnd, style.foreground);

        const qreal textLeft = badge.right() + style.gap;
        const qreal textWidth = width() - textLeft - style.padding;
        const QFontMetricsF labelMetrics(style.labelFont);
        const QFontMetricsF detailMetrics(style.detailFont);
        // Label and detail are stacked with no gap, centred as a block, and both are elided to the
        // width left after the badge.
        const qreal block = labelMetrics.height() + detailMetrics.height();
        const qreal top = (height() - block) / 2;
        painter.setPen(style.foreground);
        painter.setFont(style.labelFont);
        painter.drawText(QRectF(textLeft, top, textWidth, labelMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         labelMetrics.elidedText(m_view.label, Qt::ElideRight, textWidth));
        painter.setFont(style.detailFont);
        painter.drawText(
            QRectF(textLeft, top + labelMetrics.height(), textWidth, detailMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            detailMetrics.elidedText(m_view.detail, Qt::ElideRight, textWidth));
    }

private:
    // The tooltip is set only while collapsed, when the label text is not painted.
    void applyTooltip() { setToolTip(m_expanded ? QString() : m_view.label); }

    // The initial view keeps action() well defined before the first setView.
    View m_view{{}, {}, false, EndCallAction::Reject};
    VisibleAnimation *m_pulse;
    bool m_hovered = false;
    bool m_expanded = true;
};

// The phone link status at the foot of the sidebar.
class Sidebar::Status final : public QWidget {
public:
    struct View {
        StatusText status;
        bool hasSim;

        bool operator==(const View &) const = default;
    };

    struct Style {
        QColor color;
        QColor background;
        QFont font;
        int height;
        int dotSize;
        int simSize;
        int padding;
        int gap;
        qreal radius;

        // The pill background is the status colour tinted at 0.12, so text, dot and background all
        // follow one role.
        static Style current(ColorRole role) {
            return {themeColor(role),
                    themeTint(role, 0.12),
                    fonts::make(fonts::ui, 13, QFont::DemiBold),
                    36,
                    8,
                    16,
                    12,
                    8,
                    10};
        }
    };

    explicit Status(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"sidebarStatus"_s);
        // The height is 36 px for every role, so any role will do here.
        setFixedHeight(Style::current(ColorRole::Muted).height);
    }

    void setView(const View &view) {
        if (m_view && *m_view == view)
            return;
        m_view = view;
        setAccessibleName(view.status.text);
        applyTooltip();
        update();
    }

    void setExpanded(bool expanded) {
        m_expanded = expanded;
        applyTooltip();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_view)
            return;
        const Style style = Style::current(m_view->status.color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Collapsed, the pill is replaced by a single dot 2 px larger than the expanded one,
        // centred.
        if (!m_expanded) {
            paintDot(painter, QRectF(rect()).center(), style.dotSize + 2, style.color);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.background);
        painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
        const qreal dot = style.dotSize;
        paintDot(painter, QPointF(style.padding + dot / 2, height() / 2.0), dot, style.color);

        // The text's right edge starts 12 px from the border and moves a further 16 + 8 px left
        // when the SIM icon is drawn.
        qreal right = width() - style.padding;
        if (m_view->hasSim) {
            const qreal sim = style.simSize;
            paintIcon(painter, QRectF(right - sim, (height() - sim) / 2, sim, sim), Icon::SimCard,
                      style.color);
            right -= sim + style.gap;
        }
        // Text starts after the padding, the 8 px dot and the gap: 12 + 8 + 8 = 28 px.
        const qreal textLeft = style.padding + dot + style.gap;
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(QRectF(textLeft, 0, right - textLeft, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_view->status.text);
    }

private:
    // No tooltip until a view exists, and none while expanded, when the status text is visible.
    void applyTooltip() { setToolTip(m_expanded || !m_view ? QString() : m_view->status.text); }

    std::optional<View> m_view;
    bool m_expanded = true;
};

Sidebar::Sidebar(QWidget *parent)
    : QWidget(parent)
    , m_header(new Header(this))
    , m_widthAnimation(new QVariantAnimation(this)) {
    setObjectName(u"sidebar"_s);
    setAccessibleName(tr("Navigation"));
    setFixedWidth(kExpandedWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 20, 12, 16);
    layout->setSpacing(4);
    layout->addWidget(m_header);
    layout->addSpacing(20);
    const auto list = entries();
    for (int index = 0; index < kEntryCount; ++index) {
        auto *item = new NavItem(list.at(static_cast<std::size_t>(index)), this);
        // The index is captured by value, so each item emits its own position in entries().
        connect(item, &QAbstractButton::clicked, this, [this, index] { emit entryClicked(index); });
        layout->addWidget(item);
        m_entries.at(static_cast<std::size_t>(index)) = item;
    }
    layout->addStretch(1);
    // Created after the entries so that Tab goes down the column in the order it is drawn.
    m_endCall = new EndCallButton(this);
    m_status = new Status(this);
    layout->addWidget(m_endCall);
    layout->addSpacing(8);
    layout->addWidget(m_status);

    // Stays hidden until setState reports a ringing or live call.
    m_endCall->hide();
    connect(m_endCall, &QAbstractButton::clicked, this,
            [this] { emit endCallClicked(m_endCall->action()); });

    m_widthAnimation->setDuration(static_cast<int>(kWidthChange.count()));
    m_widthAnimation->setEasingCurve(easeInOut());
    // Each animation step sets the fixed width directly and the layout follows it.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedWidth(value.toInt()); });

    // Home starts selected, and a default CallState gives the header and status their first views
    // so they paint something.
    m_entries.front()->setSelected(true);
    setState(CallState{});
}

void Sidebar::setState(const CallState &state) {
    // The header falls back to the "Telvane" label when the state has no agent name.
    m_header->setView({state.agentName.value_or(tr("Telvane")), headerStatus(state)});
    // Only the first entry shows the ringing badge.
    m_entries.front()->setBadge(state.isRinging);
    const bool callShown = state.isInCall || state.isRinging;
    // The view is updated only while the button is shown; once hidden it keeps its last view.
    if (callShown) {
        m_endCall->setView({state.isRinging ? tr("Decline") : tr("End Call"), endCallDetail(state),
                            state.isInCall, endCallActionFor(state)});
    }
    m_endCall->setVisible(callShown);
    m_status->setView({linkStatus(state), state.gatewayPhone.has_value()});
}

// An index outside 0 to kEntryCount - 1 leaves every entry deselected.
void Sidebar::setSelectedIndex(int index) {
    for (int i = 0; i < kEntryCount; ++i)
        m_entries.at(static_cast<std::size_t>(i))->setSelected(i == index);
}

void Sidebar::setExpanded(bool expanded) {
    // Repeating the current value returns early, so an animation in progress is not restarted.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_header->setExpanded(expanded);
    for (NavItem *item : m_entries)
        item->setExpanded(expanded);
    m_endCall->setExpanded(expanded);
    m_status->setExpanded(expanded);

    const int target = expanded ? kExpandedWidth : kCollapsedWidth;
    // Stopping first lets a toggle in mid-animation restart from the current width rather than
    // finish the old run.
    m_widthAnimation->stop();
    // While hidden there is nothing to animate, so the width jumps straight to its target.
    if (!isVisible()) {
        setFixedWidth(target);
        return;
    }
    // Starting from width() instead of the other preset keeps a reversed toggle smooth.
    m_widthAnimation->setStartValue(width());
    m_widthAnimation->setEndValue(target);
    m_widthAnimation->start();
}

void Sidebar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(ColorRole::CardSurface));
    // A 1 px border-coloured line along the right edge divides the sidebar from the content beside
    // it.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), themeColor(ColorRole::Border));
}

} // namespace telvane
