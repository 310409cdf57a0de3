// The persistent configuration record of VELDRIN and its reading from and writing to the settings store.
#pragma once

#include <QString>

class QSettings;

// The drive's record (the window keeps its look apart). One field per stored key; each key has the field's name.
// The serial speeds the board's firmware is built for: the standard image and the fast one.
inline constexpr unsigned int boardBaudRates[] = {115200, 500000};

struct AppSettings
{
    unsigned short deviceNumber = 8;
    unsigned int baudRate = 115200;
    QString portName;
    unsigned int atnPin = 5;
    unsigned int clockPin = 4;
    unsigned int dataPin = 3;
    unsigned int resetPin = 7;
    unsigned int srqInPin = 2;
    QString imageFilters = QStringLiteral("*.D64,*.D71,*.D81,*.T64,*.M2I,*.PRG,*.P00,*.SID,*.LST");
    QString imageDirectory;
    QString singleImageName;
    bool showDirectories = false;
    QString lastProgramVersion = QStringLiteral("unset");
    // Lets the board navigate and read outside imageDirectory; it writes only inside it either way.
    bool browseWholeFileSystem = false;
    // A recorded trace of the board's traffic keeps only counts and hashes of LOAD and SAVE data, so it can be
    // shared without sharing the files.
    bool traceLeavesFileDataOut = true;
    // Lets the board save, scratch, rename and format inside D64, D71 and D81 images; write protection still wins.
    bool writableImages = false;
    // The board answers a JiffyDOS computer's question and then moves that session's bytes the fast way; off
    // for a computer whose JiffyDOS misbehaves, which then gets the standard protocol.
    bool jiffyDos = true;
};

namespace AppSettingsStore {

// The names that select where the settings store lives (and name the program).
QString organizationName();
QString organizationDomain();
QString applicationName();
// Gives the application object those names.
void applyApplicationNames();

// Reads every record key, each with its default: defaultPortName for "portName" and the user's home folder
// for "imageDirectory". A stored number that does not parse reads as 0.
AppSettings read(QSettings& store, const QString& defaultPortName);

// Writes every record key; numbers are stored as decimal text.
void write(QSettings& store, const AppSettings& settings);

} // namespace AppSettingsStore
