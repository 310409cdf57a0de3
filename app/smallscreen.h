// Whether the window opens on a screen of little height (1280 x 720 at a scale factor of 2 leaves 360 points),
// where the window and its dialogs take smaller icons, margins and minimum sizes so that they fit.
#pragma once

#include <QGuiApplication>
#include <QScreen>

namespace SmallScreen {

constexpr int heightBelow = 480;

inline bool isSmall()
{
    const QScreen* shown = QGuiApplication::primaryScreen();
    return shown && shown->availableGeometry().height() < heightBelow;
}

} // namespace SmallScreen
