#pragma once

#include <QPointer>
#include <QWidget>

namespace telvane {

class AppContext;
struct CallState;
class CallStateNotifier;
class Sidebar;

// The signed-in agent's main window: the sidebar and the selected page. It follows the call
// engine's state, jumps to Home when a call starts ringing, and reports the agent's input to the
// engine while it is open.
class MainShell final : public QWidget {
    Q_OBJECT
public:
    // The sidebar is expanded from this window width up.
    static constexpr int kExpandedFromWidth = 860;

    explicit MainShell(AppContext &context, QWidget *parent = nullptr);
    ~MainShell() override;

    int selectedIndex() const { return m_selectedIndex; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followState(const CallState &state);
    void select(int index);
    QWidget *buildPage(int index);

    AppContext &m_context;
    CallStateNotifier &m_engine;
    Sidebar *m_sidebar;
    QWidget *m_pageArea;
    QPointer<QWidget> m_page;
    int m_selectedIndex = 0;
    bool m_wasRinging = false;
};

} // namespace telvane
