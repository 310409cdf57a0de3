// The application-wide preparations of start-up: names, widget style and the embedded screen fonts.
#pragma once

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

// The first preferred style that the offered names contain (exact comparison), or an empty name.
QString chooseStyle(const QStringList& offered);

// Makes the first preferred style offered by the platform the application style; returns its name.
QString applyPreferredStyle();

// Registers each font file of folder; the first that fails shows one warning box, later failures none.
// Returns the names of the fonts that failed.
QStringList registerFonts(const QString& folder, const QStringList& fileNames);

} // namespace Startup
