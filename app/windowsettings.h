// The window's own look, kept in the settings store beside the drive's record: machine, palette and border.
#pragma once

#include <QString>

class QSettings;

// One field per stored key; each key has the field's name.
struct WindowSettings
{
    QString cbmMachine = QStringLiteral("C 64");
    QString emulatorPalette = QStringLiteral("ccs64");
    unsigned short cbmBorderWidth = 60;
};

namespace WindowSettingsStore {

WindowSettings read(QSettings& store);
void write(QSettings& store, const WindowSettings& settings);

} // namespace WindowSettingsStore
