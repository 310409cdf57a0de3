// What a window's drive tells its viewers, for a test to tell it: every pane hears it as from the request hub.
#pragma once

#include "mainwindow.h"

inline auto& driveNotices(MainWindow& window)
{
    return *window.drive().channels().listener();
}
