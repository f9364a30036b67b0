/*
 * Decides which application events count as the agent's own input and runs the stored callback for
 * each one. It observes every event through a filter installed on the application object, from
 * construction until destruction.
 */
#include "input_activity_filter.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace telvane {

namespace {

bool isAgentInput(const QEvent &event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        return true;
    case QEvent::MouseMove:
        // A move counts only as a drag. With no button held it is hovering and is ignored.
        return static_cast<const QMouseEvent &>(event).buttons() != Qt::NoButton;
    default:
        return false;
    }
}

} // namespace

InputActivityFilter::InputActivityFilter(std::function<void()> onActivity, QObject *parent)
    : QObject(parent)
    , m_onActivity(std::move(onActivity)) {
    QCoreApplication::instance()->installEventFilter(this);
}

InputActivityFilter::~InputActivityFilter() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool InputActivityFilter::eventFilter(QObject *watched, QEvent *event) {
    if (isAgentInput(*event))
        m_onActivity();
    // The base implementation returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

} // namespace telvane
