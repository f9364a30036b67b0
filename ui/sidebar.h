#pragma once

#include "providers/call_state.h"

#include <QWidget>
#include <array>

class QVariantAnimation;

namespace telvane {

// What the end-call button asks for: hang up a live call, cancel a call-out, decline a ring.
enum class EndCallAction { Hangup, CancelOutbound, Reject };

// The main window's navigation column: the agent and their status, the five entries, the
// end-call button while a call rings or is live, and the phone link status.
class Sidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 220;
    static constexpr int kCollapsedWidth = 68;
    static constexpr int kEntryCount = 5;

    explicit Sidebar(QWidget *parent = nullptr);

    // Redraws only the parts whose content changed.
    void setState(const CallState &state);
    void setSelectedIndex(int index);
    // Expanded shows labels at full width; collapsed shows icons alone. Once the sidebar is
    // shown, a change of form animates the width.
    void setExpanded(bool expanded);

signals:
    void entryClicked(int index);
    void endCallClicked(telvane::EndCallAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Header;
    class NavItem;
    class EndCallButton;
    class Status;

    Header *m_header;
    std::array<NavItem *, kEntryCount> m_entries;
    EndCallButton *m_endCall = nullptr;
    Status *m_status = nullptr;
    QVariantAnimation *m_widthAnimation;
    bool m_expanded = true;
};

} // namespace telvane
