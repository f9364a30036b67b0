/*
 * Builds the settings-page pictures, each on a settings file of its own in a temporary folder, so
 * nothing one page saves reaches another. settingsPage drives the real page step by step: it
 * delivers the page's queued calls, edits the port field and clicks Save, all through named
 * children. A store that refuses writes gives the failed-save state. The sign-out picture grabs
 * the loaded page, opens its dialog, grabs that too, and composes both pixmaps into a painted
 * widget before deleting the page.
 */
#include "app_context.h"
#include "screens/settings_screen.h"
#include "services/settings_store.h"
#include "shot.h"
#include "theme/palette.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// Reads an INI file and refuses every write, for the failed-save picture.
class RefusingSettingsStore final : public SettingsStore {
public:
    // Every read goes to a QSettingsStore on the same file.
    explicit RefusingSettingsStore(const QString &path)
        : m_store(path) {}

    std::optional<QString> text(QStringView key) const override { return m_store.text(key); }
    std::optional<bool> boolean(QStringView key) const override { return m_store.boolean(key); }
    // Each write returns false and leaves the file untouched.
    bool setText(QStringView, const QString &) override { return false; }
    bool setBoolean(QStringView, bool) override { return false; }
    bool remove(QStringView) override { return false; }

private:
    QSettingsStore m_store;
};

enum class Agent { Stored, None };
enum class Writes { Kept, Refused };

// A context of the picture's own, so that what one page writes reaches no other picture. It
// lives as long as the page it is handed to.
class PageContext final : public QObject {
public:
    // With a stored agent, the file is seeded through a short-lived store that is gone before the
    // page's store opens the same path. The dark flag is copied from the shared context.
    PageContext(AppContext &shared, Agent agent, Writes writes) {
        const QString path = m_dir.filePath(u"settings.ini"_s);
        if (agent == Agent::Stored) {
            QSettingsStore store(path);
            store.setText(u"agent_name", u"Maria Lopez"_s);
            store.setText(u"agent_email", u"maria.lopez@example.com"_s);
        }
        std::unique_ptr<SettingsStore> store;
        if (writes == Writes::Refused)
            store = std::make_unique<RefusingSettingsStore>(path);
        else
            store = std::make_unique<QSettingsStore>(path);
        m_context = std::make_unique<AppContext>(std::move(store), shared.themeMode().isDark());
    }

    AppContext &context() { return *m_context; }

private:
    // m_dir is declared before m_context, so the context and its store are destroyed before the
    // folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<AppContext> m_context;
};

// The sign-out action handed to the page; it finishes at once and does nothing.
QCoro::Task<> noEngineSignOut() {
    co_return;
}

// Finds a descendant by object name, or returns null. Callers use the result unchecked, so each
// name they pass must exist on the page.
template <typename T>
T *child(QWidget &page, const QString &name) {
    return page.findChild<T *>(name);
}

// Each step includes the work of the ones before it. SaveFailed does the same work as Saved, but
// on a store that refuses writes.
enum class Step { Loading, Loaded, Edited, Saved, SaveFailed };

// The settings page after `step`, on a context of its own.
SettingsScreen *settingsPage(AppContext &shared, Step step, Agent agent = Agent::Stored) {
    // The context is parented to the page after the page is built. Deleting the page therefore
    // deletes its context as well.
    auto *own =
        new PageContext(shared, agent, step == Step::SaveFailed ? Writes::Refused : Writes::Kept);
    auto *page = new SettingsScreen(own->context(), noEngineSignOut);
    own->setParent(page);
    if (step == Step::Loading)
        return page;
    // Delivers only the calls this page queued on itself. Without this the page stays in its
    // Loading look.
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    if (step == Step::Loaded)
        return page;
    // Edited, Saved and SaveFailed all set the port to 9100. Only Saved and SaveFailed go on to
    // click Save.
    child<QLineEdit>(*page, u"portField"_s)->setText(u"9100"_s);
    if (step != Step::Edited)
        child<QAbstractButton>(*page, u"saveButton"_s)->click();
    return page;
}

// The page dimmed behind the open sign-out dialog, as the agent sees it.
class DialogOverPage final : public QWidget {
public:
    DialogOverPage(const QPixmap &page, const QPixmap &dialog)
        : m_page(page)
        , m_dialog(dialog) {}

protected:
    // Black at alpha 120 of 255 dims the page, then the dialog is centred. For example, an 820×760
    // page with a 400×200 dialog at scale 1 puts the dialog's top left at (410−200, 380−100) =
    // (210, 280).
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_page);
        painter.fillRect(rect(), QColor(0, 0, 0, 120));
        const QRect frame =
            QRect(QPoint(), m_dialog.deviceIndependentSize().toSize())
                .translated(rect().center() - QPoint(m_dialog.width() / 2, m_dialog.height() / 2));
        painter.drawPixmap(frame, m_dialog);
        painter.setPen(QPen(themeColor(ColorRole::Border), 1));
        painter.setBrush(Qt::NoBrush);
        // Shrinking the rectangle by one pixel keeps the right and bottom border lines inside the
        // dialog's area.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }

private:
    QPixmap m_page;
    QPixmap m_dialog;
};

// The background is grabbed before Save or sign-out is clicked, so the dialog is not in it. The
// dialog is grabbed on its own after layout. Deleting the page also deletes the dialog, since
// findChild found it beneath the page; the returned widget keeps only the two pixmaps.
QWidget *signOutDialogShot(AppContext &shared, QSize size) {
    SettingsScreen *page = settingsPage(shared, Step::Loaded);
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

// Used by the shell picture that shows settings inside the main shell.
QWidget *loadedSettingsPage(AppContext &shared) {
    return settingsPage(shared, Step::Loaded);
}

std::vector<Shot> settingsShots() {
    const QSize size{820, 760};
    // Turns a step into a picture builder that takes the shared context.
    const auto at = [](Step step) {
        return [step](AppContext &shared) -> QWidget * { return settingsPage(shared, step); };
    };
    return {
        {u"settings_loading"_s, size, at(Step::Loading)},
        {u"settings_clean"_s, size, at(Step::Loaded)},
        {u"settings_dirty"_s, size, at(Step::Edited)},
        {u"settings_saved"_s, size, at(Step::Saved)},
        {u"settings_failed"_s, size, at(Step::SaveFailed)},
        {u"settings_no_agent"_s,
         {640, 420},
         [](AppContext &shared) -> QWidget * {
             // A smaller window, loaded with no agent stored.
             return settingsPage(shared, Step::Loaded, Agent::None);
         }},
        {u"settings_sign_out_dialog"_s, size,
         [size](AppContext &shared) { return signOutDialogShot(shared, size); }},
    };
}

} // namespace telvane
