#pragma once

#include <QWidget>

namespace telvane {

class VisibleAnimation;

// A circular progress indicator in the accent colour; it turns only while shown.
class ProgressSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 32, QWidget *parent = nullptr);

    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VisibleAnimation *m_turn;
};

} // namespace telvane
