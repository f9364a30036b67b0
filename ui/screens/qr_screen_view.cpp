/*
 * Builds the gateway pairing page from one QrScreenState at a time. The constructor lays out the
 * header with its Refresh button and a trailing stretch inside a scroll page, and each setState
 * call throws away the previous body and builds a new one between them. The new body is a skeleton
 * while loading, an error view when an error is set, or else the QR card beside an info column of
 * steps, metadata and the security note, placed by AdaptiveColumns. Refresh and the error view's
 * Retry both go through reload() to the callback given to setOnReload. Copy buttons put a value on
 * the clipboard and show a short message for the duration passed to the constructor.
 */
#include "qr_screen_view.h"

#include "theme/fonts.h"
#include "theme/icon_font.h"
#include "theme/palette.h"
#include "theme/themes.h"
#include "widgets/app_states.h"
#include "widgets/elided_label.h"
#include "widgets/icon_glyph.h"
#include "widgets/qr_code_view.h"
#include "widgets/scroll_page.h"
#include "widgets/skeleton_box.h"
#include "widgets/transient_message.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// At or above this width the two blocks go side by side; below it they stack.
constexpr int kTwoColumnMinWidth = 720;
constexpr int kColumnGap = 24;
constexpr int kStackedGap = 20;
// With the info stretch, splits the shared width 5 : 6 between the QR column and the info column.
constexpr int kQrColumnStretch = 5;
constexpr int kInfoColumnStretch = 6;
constexpr int kBlockGap = 16;
constexpr int kCardPadding = 20;

// A zero letter spacing leaves the font's own spacing untouched, so only overline-style callers
// change it.
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0) {
    QFont font = fonts::make(fonts::ui, pixelSize, weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QLabel *makeLabel(const QString &text, const QFont &font, ColorRole role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextRole(*label, role);
    return label;
}

// Small capitals headings: "PAIRING STEPS", "AGENT ID".
QLabel *makeOverline(const QString &text, QWidget *parent) {
    // 11 px DemiBold with 0.8 px of extra letter spacing, in the muted colour.
    return makeLabel(text, uiFont(11, QFont::DemiBold, 0.8), ColorRole::Muted, parent);
}

QFrame *makeCard(QWidget *parent) {
    auto *card = new QFrame(parent);
    setStyleClass(*card, StyleClass::Card);
    return card;
}

// A filled circle in a theme colour.
class Dot final : public QWidget {
public:
    Dot(int diameter, ColorRole color, QWidget *parent)
        : QWidget(parent)
        , m_color(color) {
        setFixedSize(diameter, diameter);
    }

protected:
    // The circle fills the whole fixed square, so the diameter given to the constructor is the
    // dot's size.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeColor(m_color));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ColorRole m_color;
};

// The white ground the code is drawn on, outlined so it stands out on a white card too.
class QrTile final : public QWidget {
public:
    explicit QrTile(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"qrTile"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeColor(ColorRole::Border), 1));
        painter.setBrush(Qt::white);
        // Moving the rectangle in by half a pixel puts the 1 px outline on pixel centres, so it
        // stays crisp instead of blurring over two rows of pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A step's number in white on an accent circle.
class StepNumber final : public QWidget {
public:
    StepNumber(int number, QWidget *parent)
        : QWidget(parent)
        , m_number(number) {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeColor(ColorRole::Accent));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(uiFont(12, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

// Outlined "Refresh" with its icon; accent-tinted while the pointer is over it.
class RefreshButton final : public QAbstractButton {
public:
    struct Style {
        QColor foreground;
        QColor outline;
        QColor fill;
        QColor focusRing;
        QFont font;
        int iconSize;
        int padding;
        int spacing;
        int height;
        qreal radius;

        // Only the colours depend on hover; font, sizes and padding are the same in both states,
        // so the button keeps its size when the pointer enters or leaves.
        static Style current(bool hovered) {
            return {hovered ? themeColor(ColorRole::Accent) : themeColor(ColorRole::TextPrimary),
                    hovered ? themeTint(ColorRole::Accent, 0.6) : themeColor(ColorRole::Border),
                    hovered ? themeTint(ColorRole::Accent, 0.1) : QColor(Qt::transparent),
                    themeColor(ColorRole::Accent),
                    uiFont(13, QFont::DemiBold),
                    18,
                    14,
                    6,
                    36,
                    8};
        }
    };

    explicit RefreshButton(QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(u"refreshButton"_s);
        setText(tr("Refresh"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

    // Width is padding on both sides plus icon, gap and text: 14 + 14 + 18 + 6 + text width, at a
    // fixed height of 36.
    QSize sizeHint() const override {
        const Style style = Style::current(false);
        const int textWidth = QFontMetrics(style.font).horizontalAdvance(text());
        return {style.padding * 2 + style.iconSize + style.spacing + textWidth, style.height};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // underMouse() is read on each paint; WA_Hover, set in the constructor, makes Qt repaint
        // when the pointer enters and leaves.
        const Style style = Style::current(underMouse());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The focus ring replaces the outline rather than adding a second line.
        painter.setPen(QPen(hasFocus() ? style.focusRing : style.outline, 1));
        painter.setBrush(style.fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style.radius,
                                style.radius);
        // The icon sits at the left padding, centred vertically; the text starts one gap to its
        // right and runs to the right edge.
        const QRectF iconRect(style.padding, (height() - style.iconSize) / 2.0, style.iconSize,
                              style.iconSize);
        paintIcon(painter, iconRect, Icon::Refresh, style.foreground);
        painter.setFont(style.font);
        painter.setPen(style.foreground);
        painter.drawText(QRectF(iconRect.right() + style.spacing, 0,
                                width() - iconRect.right() - style.spacing, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// An icon-only button; accent-tinted while the pointer is over it.
class IconAction final : public QAbstractButton {
public:
    IconAction(Icon icon, const QString &tooltip, const QString &accessibleName, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon) {
        setToolTip(tooltip);
        setAccessibleName(accessibleName);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setFixedSize(32, 32);
    }

protected:
    // With the fixed 32 × 32 size and an 8 px inset on every side, the icon is drawn 16 px square.
    void paintEvent(QPaintEvent *) override {
        const bool hovered = underMouse();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(themeColor(ColorRole::Accent), 1) : QPen(Qt::NoPen));
        painter.setBrush(hovered ? themeTint(ColorRole::Accent, 0.12) : QColor(Qt::transparent));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        paintIcon(painter, QRectF(rect()).adjusted(8, 8, -8, -8), m_icon,
                  hovered ? themeColor(ColorRole::Accent) : themeColor(ColorRole::Muted));
    }

private:
    Icon m_icon;
};

// Two blocks side by side (5 : 6) when there is room, stacked otherwise.
class AdaptiveColumns final : public QWidget {
public:
    // The first block goes at index 0 and the second at index 1; arrange() depends on that order
    // when it sets the stretches.
    AdaptiveColumns(QWidget *first, QWidget *second, QWidget *parent)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        setObjectName(u"pairingColumns"_s);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(first, 0, Qt::AlignTop);
        m_layout->addWidget(second, 0, Qt::AlignTop);
        // Starts stacked; the first resizeEvent picks the real arrangement from the width.
        arrange(false);
    }

    bool isWide() const { return m_wide; }

protected:
    // The arrangement is picked again on every resize, so crossing 720 px in either direction
    // flips it.
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        arrange(width() >= kTwoColumnMinWidth);
    }

private:
    // Example: at 900 px wide the gap is 24 and the remaining 876 px split 5 : 6, about 398 px and
    // 478 px. At 700 px the blocks stack with a 20 px gap and no stretch.
    void arrange(bool wide) {
        m_wide = wide;
        m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_layout->setSpacing(wide ? kColumnGap : kStackedGap);
        const int stretches[] = {kQrColumnStretch, kInfoColumnStretch};
        for (int i = 0; i < 2; ++i) {
            QWidget *block = m_layout->itemAt(i)->widget();
            // Side by side the width is shared by the stretch alone, whatever the contents.
            block->setSizePolicy(wide ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                                 QSizePolicy::Preferred);
            // Stacked, the stretch is cleared so each block keeps its own preferred height.
            m_layout->setStretch(i, wide ? stretches[i] : 0);
        }
    }

    QBoxLayout *m_layout;
    bool m_wide = false;
};

// Every card on the page uses the same 20 px padding; only the spacing between items differs.
QVBoxLayout *cardLayout(QWidget *card, int spacing) {
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(spacing);
    return layout;
}

// The column is created without a parent; adding it to a layout later gives it one.
QWidget *infoColumn(std::initializer_list<QWidget *> blocks) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBlockGap);
    for (QWidget *block : blocks)
        layout->addWidget(block);
    return column;
}

// The code on a white tile, and "Ready to scan" under it.
QWidget *qrCard(const QString &payload) {
    // The card has no parent here; it is adopted when the caller puts it into AdaptiveColumns.
    QFrame *card = makeCard(nullptr);
    card->setObjectName(u"qrCard"_s);
    auto *tile = new QrTile(card);
    auto *tileLayout = new QVBoxLayout(tile);
    // These 6 px margins on each side are the 12 px that qrCardSkeleton adds to
    // QrCodeView::kWidth, so the placeholder tile matches the real one.
    tileLayout->setContentsMargins(6, 6, 6, 6);
    // The payload text is encoded as UTF-8 bytes before it is drawn as a code.
    auto *code = new QrCodeView(payload.toUtf8(), tile);
    code->setObjectName(u"qrCode"_s);
    tileLayout->addWidget(code);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    // A stretch on both sides centres the dot and its label under the tile.
    status->addStretch();
    status->addWidget(new Dot(8, ColorRole::Success, card));
    status->addWidget(makeLabel(QObject::tr("Ready to scan"), uiFont(13, QFont::Medium),
                                ColorRole::TextSecondary, card));
    status->addStretch();

    QVBoxLayout *layout = cardLayout(card, 16);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    layout->addLayout(status);
    return card;
}

// A number in an accent circle, the step's title and its detail line.
QWidget *stepRow(int index, const QString &title, const QString &detail) {
    auto *row = new QWidget;
    auto *number = new StepNumber(index, row);
    auto *titleLabel = makeLabel(title, uiFont(14, QFont::DemiBold), ColorRole::TextPrimary, row);
    titleLabel->setWordWrap(true);
    auto *detailLabel = makeLabel(detail, uiFont(13), ColorRole::TextSecondary, row);
    detailLabel->setWordWrap(true);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(titleLabel);
    text->addWidget(detailLabel);

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(number, 0, Qt::AlignTop);
    // Stretch 1 gives the text all the width left after the number, so the wrapped labels use the
    // full row.
    layout->addLayout(text, 1);
    return row;
}

QWidget *pairingSteps() {
    QFrame *card = makeCard(nullptr);
    card->setObjectName(u"pairingSteps"_s);
    QVBoxLayout *layout = cardLayout(card, 14);
    layout->addWidget(makeOverline(QObject::tr("PAIRING STEPS"), card));
    layout->addWidget(stepRow(1, QObject::tr("Open the Android app"),
                              QObject::tr("Launch Telvane on the phone that holds the SIM card.")));
    layout->addWidget(stepRow(2, QObject::tr("Tap “Scan QR”"),
                              QObject::tr("Point the camera at this code. The phone "
                                          "auto-detects the SIM.")));
    layout->addWidget(stepRow(3, QObject::tr("Wait for the connection"),
                              QObject::tr("The desktop status turns green when the gateway is "
                                          "online.")));
    return card;
}

// The security note: shield and warning on a warning-tinted box.
class SecurityNote final : public QWidget {
public:
    explicit SecurityNote(QWidget *parent = nullptr)
        : QWidget(parent) {
        setObjectName(u"securityNote"_s);
        // Sits on a warning tint because the payload in the code holds the pairing secret.
        auto *text = makeLabel(tr("This QR contains your pairing secret. Don’t share screenshots "
                                  "— anyone scanning it can register a SIM as your gateway."),
                               uiFont(13), ColorRole::TextPrimary, this);
        text->setObjectName(u"securityNoteText"_s);
        text->setWordWrap(true);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(10);
        // Aligned to the top so the shield stays beside the first line when the text wraps.
        layout->addWidget(new IconGlyph(Icon::Shield, 20, ColorRole::Warning, this), 0,
                          Qt::AlignTop);
        layout->addWidget(text, 1);
    }

protected:
    // The tinted box is painted by hand, so it follows the theme colours each time it is
    // repainted.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeTint(ColorRole::Warning, 0.35), 1));
        painter.setBrush(themeColor(ColorRole::WarningTint));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QWidget *skeletonRow(std::initializer_list<QWidget *> items, int spacing) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignTop);
    return row;
}

QWidget *skeletonLines(int firstWidth, int secondWidth) {
    auto *lines = new QWidget;
    auto *layout = new QVBoxLayout(lines);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SkeletonBox(firstWidth, 12, 4));
    layout->addWidget(new SkeletonBox(secondWidth, 10, 4));
    lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return lines;
}

QWidget *qrCardSkeleton() {
    QFrame *card = makeCard(nullptr);
    card->setObjectName(u"qrCardSkeleton"_s);
    QVBoxLayout *layout = cardLayout(card, 16);
    // The tile is the code's width plus the 6 px margins on each side that qrCard sets, so the
    // page does not jump when the real code replaces the skeleton.
    const int tile = QrCodeView::kWidth + 12;
    layout->addWidget(new SkeletonBox(tile, tile, 12), 0, Qt::AlignHCenter);
    layout->addWidget(new SkeletonBox(110, 12, 6), 0, Qt::AlignHCenter);
    return card;
}

QWidget *stepsSkeleton() {
    QFrame *card = makeCard(nullptr);
    card->setObjectName(u"stepsSkeleton"_s);
    QVBoxLayout *layout = cardLayout(card, 14);
    layout->addWidget(new SkeletonBox(110, 10, 4));
    for (int i = 0; i < 3; ++i)
        layout->addWidget(skeletonRow({new SkeletonBox(24, 24, 12), skeletonLines(150, -1)}, 12));
    return card;
}

QWidget *metadataSkeleton() {
    QFrame *card = makeCard(nullptr);
    card->setObjectName(u"metadataSkeleton"_s);
    QVBoxLayout *layout = cardLayout(card, 14);
    for (int i = 0; i < 2; ++i) {
        // Mirrors the metadata card: an icon-sized box, two lines, and a 32 px box where the copy
        // button goes.
        layout->addWidget(skeletonRow(
            {new SkeletonBox(20, 20, 6), skeletonLines(70, -1), new SkeletonBox(32, 32, 8)}, 12));
    }
    return card;
}

} // namespace

// The duration is kept and handed to every copy message this view shows.
QrScreenView::QrScreenView(std::chrono::milliseconds copiedMessageDuration, QWidget *parent)
    : QWidget(parent)
    , m_copiedMessageDuration(copiedMessageDuration) {
    // Created without a parent; SectionHeader is given it and places it in the header.
    auto *refresh = new RefreshButton(nullptr);
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, &QrScreenView::reload);

    auto *content = new QWidget;
    content->setObjectName(u"pairingContent"_s);
    m_page = new QVBoxLayout(content);
    m_page->setContentsMargins(28, 28, 28, 28);
    m_page->setSpacing(24);
    m_page->addWidget(new SectionHeader(tr("Gateway Pairing"),
                                        tr("Scan with the Telvane Android app to pair the SIM"),
                                        refresh, content));
    // The stretch keeps the header and body at the top; bodies are always inserted at index 1,
    // between the header and this stretch.
    m_page->addStretch();

    installScrollPage(*this, content);

    // Starts in the default state, which has loading set, so a skeleton is shown before any data
    // arrives.
    setState(QrScreenState{});
}

void QrScreenView::setOnReload(std::function<void()> onReload) {
    m_onReload = std::move(onReload);
}

void QrScreenView::setState(const QrScreenState &state) {
    // Refresh is hidden while loading, so no reload can be asked for while one is shown as
    // running.
    m_refresh->setVisible(!state.loading);
    QWidget *body = buildBody(state);
    // On later calls the old body is swapped out in place and deleted, together with all the
    // widgets and connections it holds.
    if (m_body) {
        m_page->replaceWidget(m_body, body);
        delete m_body;
    } else {
        m_page->insertWidget(1, body);
    }
    m_body = body;
    // The body is added to an already built page, so it has to be shown explicitly.
    body->show();
    // The body is built after the header: chain its controls behind Refresh in reading order.
    QWidget *previous = m_refresh;
    // Each button in the new body, in the order findChildren returns them, is chained after the
    // previous one, starting from Refresh.
    for (QAbstractButton *button : body->findChildren<QAbstractButton *>()) {
        setTabOrder(previous, button);
        previous = button;
    }
}

QWidget *QrScreenView::buildBody(const QrScreenState &state) {
    // Loading wins over an error, and an error wins over loaded data; only one of the three bodies
    // is ever built.
    if (state.loading) {
        auto *skeleton = new AdaptiveColumns(
            qrCardSkeleton(), infoColumn({stepsSkeleton(), metadataSkeleton()}), nullptr);
        skeleton->setObjectName(u"pairSkeleton"_s);
        return skeleton;
    }
    if (state.error) {
        // The Retry callback goes through reload(), so it does nothing until setOnReload has been
        // called.
        auto *error =
            new ErrorStateView(tr("Could not generate QR"), *state.error, [this] { reload(); });
        error->setObjectName(u"pairingError"_s);
        return error;
    }

    // Missing values show as empty text rather than leaving a row out.
    const QString agentId = state.agentId.value_or(QString());
    const QString apiUrl = state.apiUrl.value_or(QString());
    QFrame *metadata = makeCard(nullptr);
    metadata->setObjectName(u"metadataPanel"_s);
    QVBoxLayout *metaLayout = cardLayout(metadata, 12);
    // Builds one labelled row: icon, overline caption over the elided monospaced value, and a copy
    // button.
    const auto metaRow = [&](Icon icon, const QString &caption, const QString &value,
                             const QString &label, const QString &name) {
        auto *row = new QWidget(metadata);
        row->setObjectName(name);
        QFont mono = fonts::make(fonts::monospace, 13);
        mono.setStyleHint(QFont::Monospace);
        auto *valueLabel = new ElidedLabel(value, mono, ColorRole::TextPrimary, Qt::AlignLeft, row);
        valueLabel->setObjectName(u"metaValue"_s);
        // The accessible name joins "Copy" with the row's label, for example "Copy Agent ID".
        auto *copy = new IconAction(Icon::ContentCopy, tr("Copy"), tr("Copy %1").arg(label), row);
        copy->setObjectName(u"copyButton"_s);
        // The value and label are captured by value, so the button copies what was shown when this
        // body was built.
        connect(copy, &QAbstractButton::clicked, this,
                [this, value, label] { this->copy(value, label); });

        auto *text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(makeOverline(caption, row));
        text->addWidget(valueLabel);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new IconGlyph(icon, 20, ColorRole::Muted, row));
        layout->addLayout(text, 1);
        layout->addWidget(copy);
        return row;
    };
    metaLayout->addWidget(
        metaRow(Icon::Fingerprint, tr("AGENT ID"), agentId, tr("Agent ID"), u"agentIdRow"_s));
    // A 1 px divider between the Agent ID and API URL rows.
    auto *divider = new QFrame(metadata);
    divider->setFixedHeight(1);
    setStyleClass(*divider, StyleClass::Divider);
    metaLayout->addWidget(divider);
    metaLayout->addWidget(
        metaRow(Icon::Language, tr("API URL"), apiUrl, tr("API URL"), u"apiUrlRow"_s));

    // The metadata card goes second in the info column, between the steps and the security note.
    auto *loaded =
        new AdaptiveColumns(qrCard(state.payload.value_or(QString())),
                            infoColumn({pairingSteps(), metadata, new SecurityNote}), nullptr);
    return loaded;
}

void QrScreenView::copy(const QString &value, const QString &label) {
    QGuiApplication::clipboard()->setText(value);
    // The message is the label followed by " copied", for example "API URL copied".
    showTransientMessage(*this, label + tr(" copied"), m_copiedMessageDuration);
}

// Does nothing when no callback has been set.
void QrScreenView::reload() {
    if (m_onReload)
        m_onReload();
}

} // namespace telvane
