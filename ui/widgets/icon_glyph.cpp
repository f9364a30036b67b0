/*
 * Paints one icon-font glyph that fills a fixed square, resolving its theme colour on every paint
 * and letting mouse events pass through to the widget beneath.
 */
#include "icon_glyph.h"

#include <QPainter>

namespace telvane {

IconGlyph::IconGlyph(Icon icon, int size, ColorRole color, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, QRectF(rect()), m_icon, themeColor(m_color));
}

} // namespace telvane
