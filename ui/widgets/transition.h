#pragma once

#include <QColor>
#include <QObject>
#include <chrono>

class QVariantAnimation;
class QWidget;

namespace telvane {

// A value between 0 and 1 that eases to each new target and repaints its widget on every step;
// painted controls use it to blend their colours when their state or hover changes. While the
// widget is hidden the value jumps straight to the target.
class Transition final : public QObject {
    Q_OBJECT
public:
    Transition(QWidget &widget, std::chrono::milliseconds duration, qreal initial = 0);

    qreal value() const { return m_value; }
    void setTarget(qreal target);

private:
    QWidget &m_widget;
    QVariantAnimation *m_animation;
    qreal m_value;
    qreal m_target;
};

// `from` blended towards `to` by t (0 gives `from`, 1 gives `to`), alpha included.
QColor mixColors(const QColor &from, const QColor &to, qreal t);

} // namespace telvane
