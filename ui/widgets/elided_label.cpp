/*
 * A single-line label that keeps its full text and elides it at the right to the current width
 * only when painting. It resolves its colour role on every paint, so it follows theme changes.
 */
#include "elided_label.h"

#include <QPainter>

namespace telvane {

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, ColorRole color,
                         Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
    , m_alignment(alignment) {
    setFont(font);
    // A fixed vertical policy keeps it at one line in height, while it may grow or shrink
    // horizontally.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

// Asks for the full text width plus one pixel, so at its preferred size the text is normally shown
// unelided.
QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()};
}

// It can shrink to the width of three ellipsis characters before layouts stop compressing it.
QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(themeColor(m_color));
    painter.drawText(rect(), static_cast<int>(m_alignment | Qt::AlignVCenter), shownText());
}

} // namespace telvane
