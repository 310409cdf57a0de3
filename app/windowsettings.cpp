// Reads and writes the window's look against the platform's settings store.
#include "windowsettings.h"

#include <QSettings>

namespace WindowSettingsStore {

namespace {
// Both read and write go through these keys, so changing a string leaves values already stored
// under the old one unread.
const QString keyCbmMachine = QStringLiteral("cbmMachine");
const QString keyEmulatorPalette = QStringLiteral("emulatorPalette");
const QString keyCbmBorderWidth = QStringLiteral("cbmBorderWidth");
} // namespace

WindowSettings read(QSettings& store)
{
    // Supplies the fallback for a missing key, so an empty store yields "C 64", "ccs64" and 60.
    const WindowSettings defaults;
    WindowSettings s;
    s.emulatorPalette = store.value(keyEmulatorPalette, defaults.emulatorPalette).toString();
    s.cbmMachine = store.value(keyCbmMachine, defaults.cbmMachine).toString();
    // The fallback covers only a missing key: stored text that is no number gives 0.
    s.cbmBorderWidth =
        static_cast<unsigned short>(store.value(keyCbmBorderWidth, int(defaults.cbmBorderWidth)).toInt());
    return s;
}

void write(QSettings& store, const WindowSettings& s)
{
    store.setValue(keyEmulatorPalette, s.emulatorPalette);
    store.setValue(keyCbmMachine, s.cbmMachine);
    store.setValue(keyCbmBorderWidth, int(s.cbmBorderWidth));
}

} // namespace WindowSettingsStore
