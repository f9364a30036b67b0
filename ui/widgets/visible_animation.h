#pragma once

#include <QEasingCurve>
#include <QObject>
#include <chrono>

class QVariantAnimation;
class QWidget;

namespace telvane {

// An endless animation value that runs only while its widget is shown; each frame repaints that
// widget alone. Cycle runs 0 -> 1 and starts again; Swing runs 0 -> 1 -> 0, each way over the
// period and eased by the curve.
class VisibleAnimation final : public QObject {
    Q_OBJECT
public:
    enum class Shape { Cycle, Swing };

    VisibleAnimation(QWidget &widget, std::chrono::milliseconds period, Shape shape,
                     QEasingCurve curve = QEasingCurve::Linear);

    qreal progress() const;
    bool isRunning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void stop();

    QWidget &m_widget;
    Shape m_shape;
    QEasingCurve m_curve;
    QVariantAnimation *m_animation;
};

} // namespace telvane
