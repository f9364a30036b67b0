#pragma once

#include <QWidget>

namespace telvane {

class VisibleAnimation;

// A placeholder block that pulses while shown. A negative width takes the width it is given.
class SkeletonBox final : public QWidget {
    Q_OBJECT
public:
    SkeletonBox(int width, int height, qreal radius = 6, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_size;
    qreal m_radius;
    VisibleAnimation *m_pulse;
};

} // namespace telvane
