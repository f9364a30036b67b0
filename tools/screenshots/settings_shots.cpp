#include "app_context.h"
#include "screens/settings_screen.h"
#include "services/settings_store.h"
#include "shot.h"
#include "theme/palette.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// Reads from another store and refuses every write, for the failed-save picture.
class RefusingSettingsStore final : public SettingsStore {
public:
    explicit RefusingSettingsStore(const SettingsStore &reads)
        : m_store(reads) {}

    std::optional<QString> text(QStringView key) const override { return m_store.text(key); }
    std::optional<bool> boolean(QStringView key) const override { return m_store.boolean(key); }
    bool setText(QStringView, const QString &) override { return false; }
    bool setBoolean(QStringView, bool) override { return false; }
    bool remove(QStringView) override { return false; }

private:
    const SettingsStore &m_store;
};

// Keeps a context of its own alive as long as the page that uses it.
class ContextKeeper final : public QObject {
public:
    ContextKeeper(std::unique_ptr<AppContext> context, QObject *parent)
        : QObject(parent)
        , m_context(std::move(context)) {}

private:
    std::unique_ptr<AppContext> m_context;
};

QCoro::Task<> noEngineSignOut() {
    co_return;
}

void storeAgent(AppContext &context) {
    context.settings().setText(u"agent_name", u"Maria Lopez"_s);
    context.settings().setText(u"agent_email", u"maria.lopez@example.com"_s);
    context.settings().remove(u"ws_port");
}

// A loaded settings page.
SettingsScreen *openPage(AppContext &context) {
    auto *page = new SettingsScreen(context, noEngineSignOut);
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    return page;
}

template <typename T>
T *child(QWidget &page, const QString &name) {
    return page.findChild<T *>(name);
}

SettingsScreen *editedPage(AppContext &context) {
    SettingsScreen *page = openPage(context);
    child<QLineEdit>(*page, u"portField"_s)->setText(u"9100"_s);
    return page;
}

SettingsScreen *savedPage(AppContext &context) {
    SettingsScreen *page = editedPage(context);
    child<QAbstractButton>(*page, u"saveButton"_s)->click();
    return page;
}

SettingsScreen *failedPage(AppContext &context) {
    auto refusing = std::make_unique<AppContext>(
        std::make_unique<RefusingSettingsStore>(context.settings()), context.themeMode().isDark());
    SettingsScreen *page = editedPage(*refusing);
    child<QAbstractButton>(*page, u"saveButton"_s)->click();
    new ContextKeeper(std::move(refusing), page);
    return page;
}

// The page dimmed behind the open sign-out dialog, as the agent sees it.
class DialogOverPage final : public QWidget {
public:
    DialogOverPage(const QPixmap &page, const QPixmap &dialog)
        : m_page(page)
        , m_dialog(dialog) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_page);
        painter.fillRect(rect(), QColor(0, 0, 0, 120));
        const QRect frame(QPoint(), m_dialog.deviceIndependentSize().toSize());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeColor(ColorRole::Border), 1));
        painter.drawPixmap(frame.translated(rect().center() - frame.center()), m_dialog);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.translated(rect().center() - frame.center()).adjusted(0, 0, -1, -1));
    }

private:
    QPixmap m_page;
    QPixmap m_dialog;
};

QWidget *signOutDialogShot(AppContext &context, QSize size) {
    SettingsScreen *page = openPage(context);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(size);
    page->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap background = page->grab();
    child<QAbstractButton>(*page, u"signOutButton"_s)->click();
    auto *dialog = child<QDialog>(*page, u"signOutDialog"_s);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->adjustSize();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *shot = new DialogOverPage(background, dialog->grab());
    delete page;
    return shot;
}

} // namespace

std::vector<Shot> settingsShots() {
    const QSize size{820, 760};
    return {
        {u"settings_loading"_s, size,
         [](AppContext &context) { return new SettingsScreen(context, noEngineSignOut); }},
        {u"settings_clean"_s, size,
         [](AppContext &context) {
             storeAgent(context);
             return openPage(context);
         }},
        {u"settings_dirty"_s, size,
         [](AppContext &context) {
             storeAgent(context);
             return editedPage(context);
         }},
        {u"settings_saved"_s, size,
         [](AppContext &context) {
             storeAgent(context);
             return savedPage(context);
         }},
        {u"settings_failed"_s, size,
         [](AppContext &context) {
             storeAgent(context);
             return failedPage(context);
         }},
        {u"settings_no_agent"_s,
         {640, 420},
         [](AppContext &context) {
             context.settings().remove(u"agent_name");
             context.settings().remove(u"agent_email");
             return openPage(context);
         }},
        {u"settings_sign_out_dialog"_s, size,
         [size](AppContext &context) {
             storeAgent(context);
             return signOutDialogShot(context, size);
         }},
    };
}

} // namespace telvane
