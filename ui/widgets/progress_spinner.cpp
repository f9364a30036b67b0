/*
 * Draws a 100-degree accent arc turning over a faint accent-tinted track ring. The angle comes
 * from a VisibleAnimation's progress on a one-second cycle, and the colours are re-read on every
 * paint.
 */
#include "progress_spinner.h"

#include "theme/palette.h"
#include "visible_animation.h"

#include <QPainter>

namespace telvane {

namespace {

using namespace std::chrono_literals;

struct SpinnerStyle {
    QColor arc;
    QColor track;
    qreal strokeRatio; // stroke width as a share of the diameter
    int arcSpanDegrees;

    static SpinnerStyle current() {
        return {themeColor(ColorRole::Accent), themeTint(ColorRole::Accent, 0.15), 0.11, 100};
    }
};

constexpr auto kTurnPeriod = 1000ms;

} // namespace

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_turn(new VisibleAnimation(*this, kTurnPeriod, VisibleAnimation::Shape::Cycle)) {
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("Loading"));
}

bool ProgressSpinner::isSpinning() const {
    return m_turn->isRunning();
}

void ProgressSpinner::paintEvent(QPaintEvent *) {
    const SpinnerStyle style = SpinnerStyle::current();
    const qreal t = m_turn->progress();
    // The stroke is 11% of the diameter but never thinner than 2 pixels; a 32-pixel spinner gets
    // 3.52.
    const qreal stroke = qMax(2.0, width() * style.strokeRatio);
    // Insetting by half the stroke keeps the whole pen inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(style.arc, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counter-clockwise from 3 o'clock. Starting at 90
    // degrees and subtracting t turns moves the arc clockwise from 12 o'clock: at t = 0.25 the
    // start is 0, at 3 o'clock. The negative span also extends the arc clockwise.
    const int startAngle = static_cast<int>(90 * 16 - t * 360 * 16);
    painter.drawArc(ring, startAngle, -style.arcSpanDegrees * 16);
}

} // namespace telvane
