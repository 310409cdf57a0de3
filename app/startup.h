// The application-wide preparations of start-up: names, translations, widget style and the embedded screen
// fonts; and the heap given back while the program runs.
#pragma once

#include <QObject>
#include <QStyle>
#include <QString>
#include <QStringList>

namespace Startup {

extern const QString organizationName;
extern const QString organizationDomain;
extern const QString applicationName;

// The styles tried, in order of preference.
extern const QStringList preferredStyles;
// The embedded fonts, in loading order, and the resource folder that holds them.
extern const QStringList embeddedFonts;
extern const QString fontFolder;

// The resource folder of the program's own translation catalogues (veldrin_<language>.qm).
extern const QString translationFolder;

// Installs the translation for the first of the languages (as QLocale::uiLanguages() names them, best first)
// that the program has a catalogue for, and with it Qt's own catalogues of that language (standard buttons and
// dialogs, serial port errors), so that a window never mixes two languages. English, the language of the
// texts themselves, ends the search: a later language is never preferred to it. The translators become
// children of owner (deleting it uninstalls them). Returns the names of the catalogues installed, the
// program's first ("veldrin_de", "qtbase_de", ...), or nothing.
QStringList installTranslations(const QStringList& languages, QObject* owner);

// The first preferred style that the offered names contain (exact comparison), or an empty name.
QString chooseStyle(const QStringList& offered);

// Makes the first preferred style offered by the platform the application style; returns its name.
QString applyPreferredStyle();

// The style as it is, except that the arrows of an extension button (a menu bar's or a tool bar's, shown when
// their entries do not fit) are Qt's own pictures read with the PNG reader alone. The style reads them as any
// image file: Qt then loads every image-format plugin installed, and the libraries behind them, to ask each
// whether it reads the file, and keeps them all loaded. Nothing else the window shows needs one but the ICO
// reader. Takes base over.
QStyle* withPngOnlyStandardIcons(QStyle* base);

// Registers each font file of folder; the first that fails shows one warning box, later failures none.
// Returns the names of the fonts that failed.
QStringList registerFonts(const QString& folder, const QStringList& fileNames);

// How often the heap that the program freed is given back to the system.
constexpr int heapReleaseIntervalMs = 10000;

// Gives the pages of freed heap back to the system: the allocator keeps them otherwise, wherever they lie in
// the heap, for what it may allocate later. Nothing where the allocator cannot.
void releaseFreedHeap();

} // namespace Startup
