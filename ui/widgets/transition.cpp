/*
 * Implements the eased Transition value and a colour blend helper. Each animation step stores the
 * new value and repaints the widget. setTarget restarts the animation from wherever the value
 * currently sits, so a target change mid-way turns back smoothly.
 */
#include "transition.h"

#include <QVariantAnimation>
#include <QWidget>

namespace telvane {

Transition::Transition(QWidget &widget, std::chrono::milliseconds duration, qreal initial)
    : QObject(&widget)
    , m_widget(widget)
    , m_animation(new QVariantAnimation(this))
    , m_value(initial)
    , m_target(initial) {
    m_animation->setDuration(static_cast<int>(duration.count()));
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        m_widget.update();
    });
}

void Transition::setTarget(qreal target) {
    // An unchanged target returns early, so repeated calls for the same state don't restart the
    // easing.
    if (target == m_target)
        return;
    m_target = target;
    m_animation->stop();
    // A hidden widget has nothing to show, so the value snaps to the target instead of animating.
    if (!m_widget.isVisible()) {
        m_value = target;
        m_widget.update();
        return;
    }
    // Starting from the current value rather than the old target avoids a jump when interrupting.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

QColor mixColors(const QColor &from, const QColor &to, qreal t) {
    // For example, a = 0.2, b = 1 and t = 0.5 give 0.6.
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

} // namespace telvane
