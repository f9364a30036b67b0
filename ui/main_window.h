/*
 * Declares the top-level window; its constructor sets title and sizes.
 */
#pragma once

#include <QMainWindow>

namespace telvane {

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace telvane
