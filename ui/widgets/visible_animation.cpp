/*
 * Drives a looping QVariantAnimation that follows the widget's visibility through an event filter
 * on Show and Hide. progress folds the raw value into a single phase and applies the easing curve
 * to it.
 */
#include "visible_animation.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace telvane {

VisibleAnimation::VisibleAnimation(QWidget &widget, std::chrono::milliseconds period, Shape shape,
                                   QEasingCurve curve)
    : QObject(&widget)
    , m_widget(widget)
    , m_shape(shape)
    , m_curve(curve)
    , m_animation(new QVariantAnimation(this)) {
    // Swing runs from 0 to 2 over two periods, so each direction takes one full period; progress
    // folds the second half back.
    const int cycles = shape == Shape::Swing ? 2 : 1;
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(static_cast<double>(cycles));
    m_animation->setDuration(static_cast<int>(period.count()) * cycles);
    // A loop count of -1 repeats until stopped.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, &m_widget,
            [this] { m_widget.update(); });
    // A widget that is already visible sends no further Show event, so the animation is started
    // here.
    widget.installEventFilter(this);
    if (widget.isVisible())
        start();
}

qreal VisibleAnimation::progress() const {
    // When stopped or paused, progress reports 0.
    if (m_animation->state() != QAbstractAnimation::Running)
        return 0;
    const qreal raw = m_animation->currentValue().toReal();
    // For example, a raw value of 1.5 gives phase 0.5 on the way back; Cycle never exceeds 1, so
    // its value passes through unchanged.
    const qreal phase = raw <= 1 ? raw : 2 - raw;
    return m_curve.valueForProgress(phase);
}

bool VisibleAnimation::isRunning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

bool VisibleAnimation::eventFilter(QObject *watched, QEvent *event) {
    if (watched == &m_widget) {
        if (event->type() == QEvent::Show)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    // The filter only watches events and never consumes them.
    return QObject::eventFilter(watched, event);
}

void VisibleAnimation::start() {
    // The guard keeps a repeated Show from restarting a running animation at 0.
    if (!isRunning())
        m_animation->start();
}

void VisibleAnimation::stop() {
    m_animation->stop();
}

} // namespace telvane
