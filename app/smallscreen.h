// Whether the window opens on a screen of little height (1280 x 720 at a scale factor of 2 leaves 360 points),
// where the window and its dialogs take smaller icons, margins and minimum sizes so that they fit.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace SmallScreen {

constexpr int heightBelow = 480;

inline bool isSmall()
{
    const QScreen* shown = QGuiApplication::primaryScreen();
    return shown && shown->availableGeometry().height() < heightBelow;
}

// The room a window may take on the screen it opens on: its available part, less the window frame's title
// bar and borders.
inline QSize roomForWindow(const QWidget* window)
{
    const QScreen* shown = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    constexpr int frameWidth = 10;
    constexpr int frameHeight = 30;
    return shown->availableGeometry().size() - QSize(frameWidth, frameHeight);
}

// Resizes a window to wanted, or to as much of it as the screen has room for (never below its minimum).
inline void resizeToFit(QWidget* window, const QSize& wanted)
{
    window->resize(wanted.boundedTo(roomForWindow(window)).expandedTo(window->minimumSizeHint()));
}

} // namespace SmallScreen
