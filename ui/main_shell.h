#pragma once

#include <QWidget>

namespace telvane {

class AppContext;

// The signed-in agent's main window: sidebar and the selected page.
class MainShell final : public QWidget {
    Q_OBJECT
public:
    explicit MainShell(AppContext &context, QWidget *parent = nullptr);
};

} // namespace telvane
