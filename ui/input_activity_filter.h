#pragma once

#include <QObject>
#include <functional>

namespace telvane {

// Watches every event of the program for the agent's own input: pointer presses, drags (moves
// with a button held) and key presses, releases and repeats. Each one runs `onActivity`;
// hovering does not. It only observes: every event goes on to its receiver unchanged.
// Installed on the application for as long as it exists.
class InputActivityFilter final : public QObject {
    Q_OBJECT
public:
    explicit InputActivityFilter(std::function<void()> onActivity, QObject *parent = nullptr);
    ~InputActivityFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onActivity;
};

} // namespace telvane
