/*
 * Shows a snack-bar label at the bottom centre of a host widget. It first removes any message
 * already showing on that host, and deletes itself after the given duration; an event filter on
 * the host re-places it on each resize.
 */
#include "transient_message.h"

#include "theme/themes.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace telvane {

namespace {

constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 16;
// The object name is how showTransientMessage finds earlier messages to remove.
constexpr auto kObjectName = "transientMessage";

// Keeps the message centred at the bottom of its host while the host is resized.
class TransientMessage final : public QLabel {
public:
    TransientMessage(const QString &text, QWidget &host)
        : QLabel(text, &host) {
        setObjectName(QLatin1StringView(kObjectName));
        setStyleClass(*this, StyleClass::SnackBar);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text);
        // The message filters its host's events so that it can re-place itself when the host is
        // resized.
        host.installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }

private:
    void place() {
        const QWidget &host = *parentWidget();
        // The width is capped at the host's width minus both side margins, clamped at 0. For
        // example, with a 400 × 300 host and a 200 × 40 label, it moves to (100, 236). raise keeps
        // it above its sibling widgets.
        setMaximumWidth(qMax(0, host.width() - 2 * kSideMargin));
        adjustSize();
        move((host.width() - width()) / 2, host.height() - height() - kBottomMargin);
        raise();
    }
};

} // namespace

void showTransientMessage(QWidget &host, const QString &text, std::chrono::milliseconds duration) {
    // Only direct children are searched, so messages belonging to nested hosts are left alone.
    const auto showing =
        host.findChildren<QLabel *>(QLatin1StringView(kObjectName), Qt::FindDirectChildrenOnly);
    for (QLabel *old : showing)
        delete old;
    auto *message = new TransientMessage(text, host);
    message->show();
    // The timer uses the message as its context, so if a newer message deletes this one first, the
    // pending deleteLater is dropped with it.
    QTimer::singleShot(duration, message, &QObject::deleteLater);
}

} // namespace telvane
