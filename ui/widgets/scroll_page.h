#pragma once

class QWidget;

namespace telvane {

// Fills `page` with a frameless, vertically scrolling view of `content` that lets the page
// background show through and stays out of the Tab order.
void installScrollPage(QWidget &page, QWidget *content);

} // namespace telvane
