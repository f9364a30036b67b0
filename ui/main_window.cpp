/*
 * Sets the top-level window's title, smallest allowed size and starting size.
 */
#include "main_window.h"

namespace telvane {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Telvane"));
    setMinimumSize(700, 520);
    resize(1040, 700);
}

} // namespace telvane
