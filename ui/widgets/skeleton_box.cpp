/*
 * Draws a rounded placeholder block whose raised-surface colour fades between 60% and 100%
 * opacity, following a VisibleAnimation swinging over 1.5 seconds. The colour is re-read on every
 * paint.
 */
#include "skeleton_box.h"

#include "theme/palette.h"
#include "visible_animation.h"

#include <QPainter>

namespace telvane {

namespace {

using namespace std::chrono_literals;

struct SkeletonStyle {
    QColor color;
    qreal minOpacity;
    qreal maxOpacity;

    static SkeletonStyle current() { return {themeColor(ColorRole::RaisedSurface), 0.6, 1.0}; }
};

constexpr auto kPulsePeriod = 1500ms;

} // namespace

SkeletonBox::SkeletonBox(int width, int height, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_size(width, height)
    , m_radius(radius)
    , m_pulse(new VisibleAnimation(*this, kPulsePeriod, VisibleAnimation::Shape::Swing)) {
    // A negative width leaves the width free and expanding; a width of zero or more is fixed. The
    // height is always fixed.
    setSizePolicy(width < 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (width >= 0)
        setFixedWidth(width);
    setFixedHeight(height);
    setAccessibleName(tr("Loading"));
}

QSize SkeletonBox::sizeHint() const {
    // A negative width is reported as 0, so the hint never asks for a negative size.
    return {qMax(m_size.width(), 0), m_size.height()};
}

bool SkeletonBox::isPulsing() const {
    return m_pulse->isRunning();
}

void SkeletonBox::paintEvent(QPaintEvent *) {
    const SkeletonStyle style = SkeletonStyle::current();
    const qreal t = m_pulse->progress();
    QColor color = style.color;
    // Opacity is 0.6 + 0.4 × t; for example, t = 0.5 gives 0.8.
    color.setAlphaF(
        static_cast<float>(style.minOpacity + (style.maxOpacity - style.minOpacity) * t));

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace telvane
