/*
 * Wraps the content in a resizable, frameless scroll area that fills the page with no margin.
 * Horizontal scrolling is off, and neither the viewport nor the content fills its background.
 */
#include "scroll_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace telvane {

void installScrollPage(QWidget &page, QWidget *content) {
    auto *scroll = new QScrollArea(&page);
    // With a resizable widget, the content is sized to the viewport's width, so only vertical
    // scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

} // namespace telvane
