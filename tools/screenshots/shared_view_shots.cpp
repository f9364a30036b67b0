/*
 * Builds the pictures of the shared building blocks: every colour token, the text styles and
 * controls, section headers, skeletons, the empty, loading and error states, and the router's
 * first page. Each picture comes from the real widget in the current theme. Every builder but the
 * router's ignores the context. Each helper returns a new widget with no parent, which render()
 * takes into its host.
 */
#include "auth_router.h"
#include "shot.h"
#include "theme/app_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/themes.h"
#include "widgets/app_states.h"
#include "widgets/skeleton_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// Each colour token with its dark and light value.
class TokenSwatches final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Lays out a table: names at x 16, the dark column at x 170 and the light column at x 330 (170
    // + 160), each 150 wide. The header sits at y 12 and token rows start at y 36, 30 apart, so
    // the third token row is at y 36 + 60 = 96. Swatch fills use both stored token values whatever
    // the active theme; only the labels and borders follow it.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(fonts::make(fonts::ui, 12));
        const int rowHeight = 30;
        int y = 12;
        painter.setPen(themeColor(ColorRole::TextSecondary));
        painter.drawText(QRect(170, y, 150, 20), Qt::AlignCenter, u"dark"_s);
        painter.drawText(QRect(330, y, 150, 20), Qt::AlignCenter, u"light"_s);
        y += 24;
        for (const ColorToken &token : colorTokens()) {
            painter.setPen(themeColor(ColorRole::TextPrimary));
            painter.drawText(QRect(16, y, 150, rowHeight - 6), Qt::AlignVCenter, token.name);
            int x = 170;
            for (const QRgb rgb : {token.dark, token.light}) {
                const QColor color = QColor::fromRgb(rgb);
                painter.setPen(QPen(themeColor(ColorRole::Border), 1));
                painter.setBrush(color);
                painter.drawRoundedRect(QRectF(x, y, 150, rowHeight - 6), 5, 5);
                // Picks black text on swatches lighter than 0.55 and white otherwise; a white
                // swatch, with lightness 1.0, gets black text.
                painter.setPen(color.lightnessF() > 0.55 ? Qt::black : Qt::white);
                painter.drawText(QRect(x, y, 150, rowHeight - 6), Qt::AlignCenter,
                                 color.name().toUpper());
                x += 160;
            }
            y += rowHeight;
        }
    }
};

// Wraps content in a plain widget with the same margin on all four sides, 24 by default.
QWidget *padded(QWidget *content, int margin = 24) {
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    return host;
}

// One header with an action button and one without, stacked with a stretch below them.
QWidget *sectionHeaders() {
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(28);
    auto *refresh = new QPushButton(u"Refresh"_s);
    setStyleClass(*refresh, StyleClass::OutlinedButton);
    layout->addWidget(
        new SectionHeader(u"Call History"_s, u"Every call handled on this desktop"_s, refresh));
    layout->addWidget(new SectionHeader(u"Contacts"_s,
                                        u"Saved numbers stay on this PC; a long subtitle wraps "
                                        u"across the whole width when no action is given"_s));
    layout->addStretch();
    return host;
}

// A tall block spans rows 0 to 3 in column 0. Column 1 takes all the spare width, so its boxes
// widen with the window.
QWidget *skeletons() {
    auto *host = new QWidget;
    auto *layout = new QGridLayout(host);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new SkeletonBox(200, 200, 12), 0, 0, 4, 1, Qt::AlignTop);
    layout->addWidget(new SkeletonBox(-1, 18), 0, 1);
    layout->addWidget(new SkeletonBox(160, 14), 1, 1);
    layout->addWidget(new SkeletonBox(-1, 44, 10), 2, 1);
    layout->addWidget(new SkeletonBox(-1, 44, 10), 3, 1);
    layout->setColumnStretch(1, 1);
    return host;
}

// A card holding each text style, a divider, two line fields, five kinds of button and a snack
// bar, padded by 24.
QWidget *controls() {
    auto *card = new QFrame;
    setStyleClass(*card, StyleClass::Card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(u"Page title"_s);
    applyTextStyle(*title, AppText::pageTitle());
    auto *subtitle = new QLabel(u"Page subtitle in the secondary colour"_s);
    applyTextStyle(*subtitle, AppText::pageSubtitle());
    auto *caption = new QLabel(u"Caption in the muted colour"_s);
    applyTextStyle(*caption, AppText::caption());
    auto *mono = new QLabel(u"+1 555 0100 · 04:27"_s);
    mono->setFont(fonts::make(fonts::monospace, 13));
    setTextRole(*mono, ColorRole::TextPrimary);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addWidget(caption);
    layout->addWidget(mono);

    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    setStyleClass(*divider, StyleClass::Divider);
    layout->addWidget(divider);

    auto *email = new QLineEdit;
    email->setPlaceholderText(u"you@example.com"_s);
    layout->addWidget(email);
    auto *focused = new QLineEdit(u"8765"_s);
    layout->addWidget(focused);
    // Asks for focus on the second field so that it can be drawn in its focused look once the host
    // is shown.
    focused->setFocus();

    auto *buttons = new QHBoxLayout;
    auto *filled = new QPushButton(u"Sign In"_s);
    auto *outlined = new QPushButton(u"Cancel"_s);
    setStyleClass(*outlined, StyleClass::OutlinedButton);
    auto *text = new QPushButton(u"Copy"_s);
    setStyleClass(*text, StyleClass::TextButton);
    auto *disabled = new QPushButton(u"Save"_s);
    // An ordinary button, disabled to show the disabled look.
    disabled->setEnabled(false);
    auto *icon = new QToolButton;
    icon->setText(u"⋯"_s);
    icon->setAccessibleName(u"More"_s);
    // The casts give the braced list a single element type, so the loop can deduce it.
    for (QWidget *button : {static_cast<QWidget *>(filled), static_cast<QWidget *>(outlined),
                            static_cast<QWidget *>(text), static_cast<QWidget *>(disabled),
                            static_cast<QWidget *>(icon)})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto *snack = new QLabel(u"Agent ID copied"_s);
    setStyleClass(*snack, StyleClass::SnackBar);
    // Left alignment keeps the snack bar at its own width instead of the card's.
    layout->addWidget(snack, 0, Qt::AlignLeft);
    layout->addStretch();
    return padded(card);
}

} // namespace

// Each entry gives a name, a window size and a builder. The router picture shows the router's
// checking page, because render() delivers only layout events and the router's queued check never
// runs. Its empty page builders are never called.
std::vector<Shot> sharedViewShots() {
    return {
        {u"theme_tokens"_s, {500, 600}, [](AppContext &) { return new TokenSwatches; }},
        {u"theme_controls"_s, {560, 520}, [](AppContext &) { return controls(); }},
        {u"section_header"_s, {640, 220}, [](AppContext &) { return sectionHeaders(); }},
        {u"empty_state"_s,
         {520, 340},
         [](AppContext &) {
             // The empty state with an icon, a title and a line of help.
             return new EmptyState(Icon::Inbox, u"No calls yet"_s,
                                   u"Calls handled on this desktop show up here."_s);
         }},
        {u"loading_state"_s,
         {520, 260},
         [](AppContext &) { return new LoadingState(u"Loading call history..."_s); }},
        {u"loading_state_plain"_s, {520, 260}, [](AppContext &) { return new LoadingState; }},
        {u"error_state"_s,
         {560, 360},
         [](AppContext &) {
             // The error state with a detail line and a retry action that does nothing.
             return new ErrorStateView(u"Could not load the call history"_s,
                                       u"API request failed: Connection refused. Check that the "
                                       u"backend is running and try again."_s,
                                       [] {});
         }},
        {u"error_state_plain"_s,
         {560, 320},
         [](AppContext &) {
             // The same error with an empty detail.
             return new ErrorStateView(u"Could not load the call history"_s, {}, [] {});
         }},
        {u"skeleton_box"_s, {560, 260}, [](AppContext &) { return skeletons(); }},
        {u"router_progress"_s,
         {1040, 700},
         [](AppContext &context) { return new AuthRouter(context, {.signIn = {}, .shell = {}}); }},
    };
}

} // namespace telvane
