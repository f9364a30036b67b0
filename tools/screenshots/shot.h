#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace telvane {

class AppContext;

// One picture: the real widget built from a fixture state, laid out at `size` on the page
// background and written as <name>_dark.png and <name>_light.png.
struct Shot {
    QString name;
    QSize size;
    std::function<QWidget *(AppContext &context)> build;
};

std::vector<Shot> sharedViewShots();
std::vector<Shot> settingsShots();
std::vector<Shot> shellShots();

// A loaded settings page with a stored agent, on a context of its own.
QWidget *loadedSettingsPage(AppContext &shared);
std::vector<Shot> signInShots();
std::vector<Shot> pairingShots();

} // namespace telvane
