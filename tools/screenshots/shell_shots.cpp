/*
 * Renders the main shell's sidebar beside a page in a series of call states, both expanded and
 * collapsed. Each state function builds on an earlier one with copyWith: offline, then waiting,
 * then ready. Away, ringing and in-call all branch from ready, and outbound ringing adds to
 * inbound ringing. shellShots pairs each state with a size, the sidebar width mode and the
 * selected entry. The settings picture puts the real loaded settings page in the page area.
 */
#include "app_context.h"
#include "providers/call_state.h"
#include "shot.h"
#include "sidebar.h"
#include "theme/palette.h"
#include "widgets/app_states.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The shell's page area: the page background behind the given page.
class PageArea final : public QWidget {
public:
    // The layout reparents the page into this area.
    explicit PageArea(QWidget *page) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }

protected:
    // Fills the whole area with the page background before the children paint on top.
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), themeColor(ColorRole::PageBackground));
    }
};

// The sidebar drawn from a fixture state beside a page, laid out as the main shell lays them.
QWidget *shellFrame(const CallState &state, bool expanded, int selected, QWidget *page = nullptr) {
    // The sidebar is parented to the frame before the layout takes it.
    auto *frame = new QWidget;
    auto *sidebar = new Sidebar(frame);
    sidebar->setExpanded(expanded);
    sidebar->setSelectedIndex(selected);
    sidebar->setState(state);
    // With no page given, selected index 2 gets the History empty state and any other index gets
    // Home. For example, index 4 without a page shows Home.
    if (!page) {
        const bool history = selected == 2;
        page = new EmptyState(history ? Icon::History : Icon::Home,
                              history ? u"History"_s : u"Home"_s, u"This page is on its way."_s);
    }
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sidebar);
    layout->addWidget(new PageArea(page), 1);
    return frame;
}

// A default state with no fields set.
CallState offline() {
    return {};
}

// The server is running with an agent, but no gateway is connected yet.
CallState waiting() {
    return CallState{}.copyWith(
        {.serverRunning = true, .agentId = u"agent-7"_s, .agentName = u"Maria Lopez"_s});
}

CallState ready() {
    return waiting().copyWith(
        {.isConnected = true, .gatewayId = u"gw-1"_s, .gatewayPhone = u"+1 555 0100"_s});
}

CallState away() {
    return ready().copyWith({.isAway = true});
}

CallState ringingIn() {
    return ready().copyWith(
        {.isRinging = true, .callerNumber = u"+1 555 0142"_s, .callId = u"call-1"_s});
}

CallState ringingOut() {
    return ringingIn().copyWith({.isOutboundCall = true});
}

// A call 155 seconds long, that is two minutes 35 seconds, on top of the ready state.
CallState inCall() {
    return ready().copyWith({.isInCall = true,
                             .callerNumber = u"+1 555 0142"_s,
                             .callId = u"call-1"_s,
                             .callDuration = 155s});
}

} // namespace

std::vector<Shot> shellShots() {
    const QSize wide{1040, 700};
    const QSize narrow{800, 600};
    // The state is held as a function pointer and only called when the picture is built. The
    // selected entry defaults to 0.
    const auto shot = [](const QString &name, QSize size, CallState (*state)(), bool expanded,
                         int selected = 0) {
        return Shot{name, size, [state, expanded, selected](AppContext &) {
                        return shellFrame(state(), expanded, selected);
                    }};
    };
    return {
        shot(u"shell_expanded_offline"_s, wide, offline, true),
        shot(u"shell_expanded_waiting"_s, wide, waiting, true),
        shot(u"shell_expanded_idle"_s, wide, ready, true),
        shot(u"shell_expanded_away"_s, wide, away, true),
        shot(u"shell_expanded_ringing_in"_s, wide, ringingIn, true),
        shot(u"shell_expanded_ringing_out"_s, wide, ringingOut, true),
        shot(u"shell_expanded_in_call"_s, wide, inCall, true, 2),
        shot(u"shell_collapsed_idle"_s, narrow, ready, false),
        shot(u"shell_collapsed_ringing_in"_s, narrow, ringingIn, false),
        shot(u"shell_collapsed_in_call"_s, narrow, inCall, false, 2),
        {u"shell_expanded_settings"_s, wide,
         [](AppContext &context) {
             // Entry 4 is selected, with the settings page built on a context of its own.
             return shellFrame(ready(), true, 4, loadedSettingsPage(context));
         }},
    };
}

} // namespace telvane
