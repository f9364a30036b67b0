#include "main_shell.h"

#include "widgets/app_states.h"

#include <QVBoxLayout>

namespace telvane {

// Stands in until the sidebar and pages exist.
MainShell::MainShell(AppContext &, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new EmptyState(Icon::Home, tr("Telvane"), tr("Not available yet"), this));
}

} // namespace telvane
