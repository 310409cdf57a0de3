// Tests of the settings: the record's defaults and the round trip of every key, the settings dialog's
// fields with OK and Cancel, and what the main window applies when the dialog is accepted.
#include "iec/appsettings.h"
#include "iec/serialports.h"
#include "logcapture.h"
#include "modalwatch.h"
#include "mainwindow.h"
#include "ptypair.h"
#include "settingsdialog.h"
#include "settingsstore.h"
#include "windowsettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Triggers the settings entry and lets handler work the dialog; returns how many dialogs came up.
int runDialog(QAction* settingsAction, std::function<void(SettingsDialog*)> handler)
{
    // The watch has to exist before the trigger: the handler works and closes the dialog while
    // trigger() runs, and the count is read straight after it. A count other than 1 tells a caller
    // that its handler never ran or ran more than once.
    ModalWatch<SettingsDialog> watch(std::move(handler));
    settingsAction->trigger();
    return watch.count();
}

// Looks a widget up by object name and type together, at any depth below the parent. A name that
// exists on a widget of another type is not found either; the result is then null, and the warning
// puts the name looked for into the test's output.
template <typename W>
W* child(QWidget* parent, const char* name)
{
    W* widget = parent->findChild<W*>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// Gives the visible texts in the order of the box, so a comparison checks the order of the entries
// too. The data stored behind an entry is not part of it.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Both ends are included: numbers(2, 13) gives the twelve texts from "2" to "13".
QStringList numbers(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::number(i);
    return list;
}

// Each field differs from its default, so a field that is not written, or is read back under
// another key, returns the default and the comparison fails. The five pins also differ from one
// another, which shows two of them swapped. A new field needs a value here, a line in
// COMPARE_RECORDS and its key in everyKeyRoundTrips().
AppSettings nonDefaultRecord()
{
    AppSettings s;
    s.deviceNumber = 9;
    s.baudRate = 57600;
    s.portName = QStringLiteral("/dev/serial/by-id/usb-Arduino_Uno-if00");
    s.atnPin = 6;
    s.clockPin = 8;
    s.dataPin = 10;
    s.resetPin = 12;
    s.srqInPin = 13;
    s.imageFilters = QStringLiteral("*.d64,*.prg");
    s.imageDirectory = QStringLiteral("/srv/c64 games");
    s.singleImageName = QStringLiteral("/tmp/one.d64");
    s.showDirectories = true;
    s.lastProgramVersion = QStringLiteral("0.4.0");
    s.browseWholeFileSystem = true;
    s.traceLeavesFileDataOut = false;
    s.writableImages = true;
    s.jiffyDos = false;
    return s;
}

// Again no field has its default (C 64, ccs64, 60). The two names are the values as stored, not
// the labels a user sees: the machine "VIC 20" can be offered as "VIC-20".
WindowSettings nonDefaultLook()
{
    WindowSettings look;
    look.cbmMachine = QStringLiteral("VIC 20");
    look.emulatorPalette = QStringLiteral("vice");
    look.cbmBorderWidth = 17;
    return look;
}

} // namespace

// Field-by-field comparison, so a failure names the field.
#define COMPARE_RECORDS(actual, expected)                                                                              \
    do {                                                                                                               \
        QCOMPARE((actual).deviceNumber, (expected).deviceNumber);                                                      \
        QCOMPARE((actual).baudRate, (expected).baudRate);                                                              \
        QCOMPARE((actual).portName, (expected).portName);                                                              \
        QCOMPARE((actual).atnPin, (expected).atnPin);                                                                  \
        QCOMPARE((actual).clockPin, (expected).clockPin);                                                              \
        QCOMPARE((actual).dataPin, (expected).dataPin);                                                                \
        QCOMPARE((actual).resetPin, (expected).resetPin);                                                              \
        QCOMPARE((actual).srqInPin, (expected).srqInPin);                                                              \
        QCOMPARE((actual).imageFilters, (expected).imageFilters);                                                      \
        QCOMPARE((actual).imageDirectory, (expected).imageDirectory);                                                  \
        QCOMPARE((actual).singleImageName, (expected).singleImageName);                                                \
        QCOMPARE((actual).showDirectories, (expected).showDirectories);                                                \
        QCOMPARE((actual).lastProgramVersion, (expected).lastProgramVersion);                                          \
        QCOMPARE((actual).browseWholeFileSystem, (expected).browseWholeFileSystem);                                    \
        QCOMPARE((actual).traceLeavesFileDataOut, (expected).traceLeavesFileDataOut);                                  \
        QCOMPARE((actual).writableImages, (expected).writableImages);                                                  \
        QCOMPARE((actual).jiffyDos, (expected).jiffyDos);                                                              \
    } while (false)

// A macro and not a function, because a failing QCOMPARE returns from the function it stands in:
// here that ends the test itself. The arguments are evaluated once for each field, so a call to
// read() passed as an argument reads the store three times.
#define COMPARE_LOOKS(actual, expected)                                                                                \
    do {                                                                                                               \
        QCOMPARE((actual).cbmMachine, (expected).cbmMachine);                                                          \
        QCOMPARE((actual).emulatorPalette, (expected).emulatorPalette);                                                \
        QCOMPARE((actual).cbmBorderWidth, (expected).cbmBorderWidth);                                                  \
    } while (false)

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own but supplies the rows for the slot of the same name without the ending, so the
// two names must change together.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase() runs once before all tests; init() and cleanup() run around each test, and
    // around each row of a test that has rows.
    void initTestCase();
    void init();
    void cleanup();

    void defaultsOnAnEmptyStore();
    void everyKeyRoundTrips();
    void numbersAreStoredAsDecimalText();
    void unparsableNumbersReadAsZero_data();
    void unparsableNumbersReadAsZero();

    // The dialog tests build the dialog straight on a record and a look, with no main window and
    // nothing read from the store.
    void dialogShowsTheRecord();
    void dialogListsItsChoices();
    void dialogOkCopiesEveryField();
    void dialogCancelCopiesNothing();
    void dialogKeepsValuesItCannotShow();
    void dialogBorderWidthIsBounded_data();
    void dialogBorderWidthIsBounded();

    // The window tests build a whole MainWindow, which takes its settings from the store. Values a
    // test wants there must be set before the window is constructed.
    void windowReadsDefaultsFromAnEmptyStore();
    void defaultPortIsAUsbDevice();
    void windowAppliesSpeedAndPortChanges();
    void windowOffersAndAppliesTheLook();

private:
    // Owned by the fixture: made in init(), deleted in cleanup(). Windows and store handles are
    // locals of the tests, so they are gone before it is.
    SettingsStore* m_store = nullptr;
    // The process's folder at the start of the run, to which cleanup() returns. Two window tests
    // also use it as an image directory that is known to exist.
    QString m_startDir;
};

void tst_Settings::initTestCase()
{
    // Resources linked in from a static library are not registered unless something refers to
    // them, and this does so by name. It has to happen before the first window is built.
    Q_INIT_RESOURCE(resources);
    // Noted here, before any test has had a chance to change the current folder.
    m_startDir = QDir::currentPath();
}

void tst_Settings::init()
{
    // A new store for each row as well, so a value set by one row cannot be what the next row
    // reads.
    m_store = new SettingsStore;
}

void tst_Settings::cleanup()
{
    // cleanup() also runs after a test that failed and returned early, so tests need no cleaning
    // up of their own.
    delete m_store;
    QDir::setCurrent(m_startDir);
}

// Pins down what a user gets who has never saved any settings. A changed default has to be changed
// here as well.
void tst_Settings::defaultsOnAnEmptyStore()
{
    auto store = m_store->open();
    // The second argument is the port name used when the store has none; it comes back below as
    // portName.
    const AppSettings s = AppSettingsStore::read(*store, QStringLiteral("ttyUSB3"));
    // QCOMPARE wants the same type on both sides, hence the cast to the 16-bit field's type here
    // and the u suffix on the numbers below.
    QCOMPARE(s.deviceNumber, static_cast<unsigned short>(8));
    QCOMPARE(s.baudRate, 115200u);
    QCOMPARE(s.portName, QStringLiteral("ttyUSB3"));
    QCOMPARE(s.atnPin, 5u);
    QCOMPARE(s.clockPin, 4u);
    QCOMPARE(s.dataPin, 3u);
    QCOMPARE(s.resetPin, 7u);
    QCOMPARE(s.srqInPin, 2u);
    QCOMPARE(s.imageFilters, QStringLiteral("*.D64,*.D71,*.D81,*.T64,*.M2I,*.PRG,*.P00,*.SID,*.LST"));
    // Not wherever the program happened to be started.
    QCOMPARE(s.imageDirectory, QDir::homePath());
    // A null and an empty QString compare equal, so this accepts either.
    QCOMPARE(s.singleImageName, QString());
    QCOMPARE(s.showDirectories, false);
    // A word and not an empty text marks that no program version has been stored yet.
    QCOMPARE(s.lastProgramVersion, QStringLiteral("unset"));
    // The look is kept in the same store under keys of its own, but read by a class of its own.
    const WindowSettings look = WindowSettingsStore::read(*store);
    QCOMPARE(look.cbmMachine, QStringLiteral("C 64"));
    QCOMPARE(look.emulatorPalette, QStringLiteral("ccs64"));
    QCOMPARE(look.cbmBorderWidth, static_cast<unsigned short>(60));
    QCOMPARE(s.browseWholeFileSystem, false);
    QCOMPARE(s.traceLeavesFileDataOut, true);
    QCOMPARE(s.writableImages, false);
    QCOMPARE(s.jiffyDos, true);
    // Defaults written back while reading would look like the user's choices from then on, and a
    // later change of a default would not reach that user.
    QVERIFY2(store->allKeys().isEmpty(), "reading wrote to the store");
}

// Writes both records, then reads them through a second store object, so the values have to come
// from what was stored and not from the objects that wrote them.
void tst_Settings::everyKeyRoundTrips()
{
    const AppSettings written = nonDefaultRecord();
    const WindowSettings writtenLook = nonDefaultLook();
    {
        // The scope ends this store before the next one is opened.
        auto store = m_store->open();
        AppSettingsStore::write(*store, written);
        // The drive's record leaves the window's look alone: a host without a window keeps it as it was.
        for (const char* key : {"cbmMachine", "emulatorPalette", "cbmBorderWidth"})
            QVERIFY2(!store->contains(key), key);
        // Written only after the check above, which would otherwise find these three keys in
        // place.
        WindowSettingsStore::write(*store, writtenLook);
    }
    auto store = m_store->open();
    // The key names are spelled out because settings already saved depend on them. A key renamed
    // in both read() and write() would still survive the round trip; this list catches it. There
    // are 17 keys of the drive's record and 3 of the look.
    const QStringList keys = {"deviceNumber", "baudRate",       "portName",        "atnPin",
                              "clockPin",     "dataPin",        "resetPin",        "srqInPin",
                              "imageFilters", "imageDirectory", "singleImageName", "showDirectories",
                              "lastProgramVersion", "cbmMachine", "emulatorPalette", "cbmBorderWidth",
                              "browseWholeFileSystem", "traceLeavesFileDataOut", "writableImages", "jiffyDos"};
    for (const QString& key : keys)
        QVERIFY2(store->contains(key), qPrintable(key));
    // The fallback name must not show up: if the port name were not found in the store, portName
    // would be "unused" and the comparison would fail.
    const AppSettings read = AppSettingsStore::read(*store, QStringLiteral("unused"));
    COMPARE_RECORDS(read, written);
    COMPARE_LOOKS(WindowSettingsStore::read(*store), writtenLook);
}

void tst_Settings::numbersAreStoredAsDecimalText()
{
    {
        // The store must be finished with before the file is opened a second time below, so that
        // the values have reached it.
        auto store = m_store->open();
        AppSettingsStore::write(*store, nonDefaultRecord());
        WindowSettingsStore::write(*store, nonDefaultLook());
    }
    // Read back as raw text from the file, the way another program or an older version reads it.
    QSettings raw(m_store->path() + QStringLiteral("/Brackenfol_Software/VELDRIN.conf"), QSettings::IniFormat);
    // These compare the text itself, so a number stored in another notation fails even if read()
    // could still make sense of it.
    QCOMPARE(raw.value(QStringLiteral("baudRate")).toString(), QStringLiteral("57600"));
    QCOMPARE(raw.value(QStringLiteral("deviceNumber")).toString(), QStringLiteral("9"));
    QCOMPARE(raw.value(QStringLiteral("srqInPin")).toString(), QStringLiteral("13"));
    // The border width and the flag are compared after conversion, so their exact spelling in the
    // file is left open.
    QCOMPARE(raw.value(QStringLiteral("cbmBorderWidth")).toInt(), 17);
    QCOMPARE(raw.value(QStringLiteral("showDirectories")).toBool(), true);
}

// Each row stores one text under one key and names the number that must come out. A bad number
// reads as 0, not as the field's default: a speed of "fast" gives 0 and not 115200.
void tst_Settings::unparsableNumbersReadAsZero_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // The type has to match the values in the rows and the QFETCH exactly, hence the u suffix. The
    // plain literals of the other two columns are taken as QString.
    QTest::addColumn<unsigned int>("expected");

    QTest::newRow("speed as words") << "baudRate" << "fast" << 0u;
    QTest::newRow("device number empty") << "deviceNumber" << "" << 0u;
    // The text converts as a whole or not at all: the leading 5 is not picked out.
    QTest::newRow("pin with a unit") << "atnPin" << "5pin" << 0u;
    QTest::newRow("border as words") << "cbmBorderWidth" << "wide" << 0u;
    // A number too large for the field is not refused but loses its upper bits: 65545 - 65536 = 9.
    QTest::newRow("device number kept in 16 bits") << "deviceNumber" << "65545" << 9u;
}

void tst_Settings::unparsableNumbersReadAsZero()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(unsigned int, expected);

    // Set before the store is opened for reading, so that read() finds it.
    m_store->set(key, stored);
    auto store = m_store->open();
    const AppSettings s = AppSettingsStore::read(*store, QString());
    // Brings the fields to one type, so that one comparison serves all rows. A key missing from
    // this map would give 0 from value() below, whatever was read, so a row for another field
    // needs its entry here first.
    const QMap<QString, unsigned int> fields = {{"baudRate", s.baudRate},
                                                {"deviceNumber", s.deviceNumber},
                                                {"atnPin", s.atnPin},
                                                {"cbmBorderWidth", WindowSettingsStore::read(*store).cbmBorderWidth}};
    QCOMPARE(fields.value(key), expected);
}

// Builds the dialog on values that differ from the defaults, so a widget left at its initial state
// does not pass for one filled from the record.
void tst_Settings::dialogShowsTheRecord()
{
    AppSettings s = nonDefaultRecord();
    WindowSettings look = nonDefaultLook();
    // Left empty on purpose: with no ports listed, the record's port cannot match an entry.
    QList<QSerialPortInfo> ports;
    // The dialog works on these two variables by reference and writes to them on OK, so they are
    // not const and are declared before it, to outlive it.
    SettingsDialog dialog(ports, s, look, nullptr);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(child<QComboBox>(&dialog, "baudRate")->currentText(), QStringLiteral("57600"));
    QCOMPARE(child<QComboBox>(&dialog, "deviceNumber")->currentText(), QStringLiteral("9"));
    QCOMPARE(child<QComboBox>(&dialog, "atnPin")->currentText(), QStringLiteral("6"));
    QCOMPARE(child<QComboBox>(&dialog, "clockPin")->currentText(), QStringLiteral("8"));
    QCOMPARE(child<QComboBox>(&dialog, "dataPin")->currentText(), QStringLiteral("10"));
    QCOMPARE(child<QComboBox>(&dialog, "resetPin")->currentText(), QStringLiteral("12"));
    QCOMPARE(child<QComboBox>(&dialog, "srqInPin")->currentText(), QStringLiteral("13"));
    QCOMPARE(child<QLineEdit>(&dialog, "imageFilters")->text(), s.imageFilters);
    QCOMPARE(child<QCheckBox>(&dialog, "showDirs")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(&dialog, "browseWholeFileSystem")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(&dialog, "traceLeavesFileDataOut")->isChecked(), s.traceLeavesFileDataOut);
    QCOMPARE(child<QCheckBox>(&dialog, "writableImages")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(&dialog, "jiffyDos")->isChecked(), false);
    QCOMPARE(child<QLineEdit>(&dialog, "imageDir")->text(), s.imageDirectory);
    QCOMPARE(child<QLineEdit>(&dialog, "borderWidth")->text(), QStringLiteral("17"));
    // A port no enumeration lists is shown as it is, without a current entry.
    QCOMPARE(child<QComboBox>(&dialog, "comPort")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&dialog, "comPort")->currentText(), s.portName);
}

// Fixes the entries and their order. Values outside these lists can still be in the record;
// dialogKeepsValuesItCannotShow() covers them.
void tst_Settings::dialogListsItsChoices()
{
    AppSettings s;
    WindowSettings look;
    // The real ports of the machine running the test, possibly none. The expected names are taken
    // from the same list, so the result does not depend on the hardware.
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    SettingsDialog dialog(ports, s, look, nullptr);

    // 28800 stands before 19200.
    QCOMPARE(itemsOf(child<QComboBox>(&dialog, "baudRate")),
             QStringList({"2400", "4800", "9600", "14400", "28800", "19200", "57600", "115200", "500000"}));
    // 27 entries, from 4 to 30 with both included.
    QCOMPARE(itemsOf(child<QComboBox>(&dialog, "deviceNumber")), numbers(4, 30));
    for (const char* pin : {"resetPin", "clockPin", "atnPin", "dataPin", "srqInPin"})
        QCOMPARE(itemsOf(child<QComboBox>(&dialog, pin)), numbers(2, 13));
    QStringList portNames;
    for (const QSerialPortInfo& port : ports)
        portNames << port.portName();
    QCOMPARE(itemsOf(child<QComboBox>(&dialog, "comPort")), portNames);
    // The default button is the one Enter presses, so Enter accepts the dialog and does not cancel
    // it.
    QVERIFY(child<QPushButton>(&dialog, "Ok")->isDefault());
    QVERIFY(!child<QPushButton>(&dialog, "Cancel")->isDefault());
}

// Starts from default records and gives each field a value other than its default, so a field that
// OK fails to copy is found still at its default.
void tst_Settings::dialogOkCopiesEveryField()
{
    AppSettings s;
    WindowSettings look;
    QList<QSerialPortInfo> ports;
    SettingsDialog dialog(ports, s, look, nullptr);
    // Each pair is the label shown and the value stored. The looks have to be offered before one
    // is chosen, since choosing by text needs the entry to be there.
    dialog.offerLooks({{QStringLiteral("VIC-20"), QStringLiteral("VIC 20")}, {QStringLiteral("Plus/4"), QStringLiteral("Plus 4")}},
                      {{QStringLiteral("VICE"), QStringLiteral("vice")}, {QStringLiteral("Frodo"), QStringLiteral("frodo")}});

    // The port box takes free text, so a path that is in no list can be entered.
    child<QComboBox>(&dialog, "comPort")->setEditText(QStringLiteral("/dev/ttyACM7"));
    // For a box that is not editable, setCurrentText() does nothing when the text is not among its
    // entries, so the values here must come from the lists in dialogListsItsChoices().
    child<QComboBox>(&dialog, "baudRate")->setCurrentText(QStringLiteral("500000"));
    child<QComboBox>(&dialog, "deviceNumber")->setCurrentText(QStringLiteral("30"));
    child<QComboBox>(&dialog, "atnPin")->setCurrentText(QStringLiteral("2"));
    child<QComboBox>(&dialog, "clockPin")->setCurrentText(QStringLiteral("13"));
    child<QComboBox>(&dialog, "dataPin")->setCurrentText(QStringLiteral("11"));
    child<QComboBox>(&dialog, "resetPin")->setCurrentText(QStringLiteral("9"));
    child<QComboBox>(&dialog, "srqInPin")->setCurrentText(QStringLiteral("12"));
    child<QComboBox>(&dialog, "cbmMachine")->setCurrentText(QStringLiteral("Plus/4"));
    child<QComboBox>(&dialog, "emulatorPalette")->setCurrentText(QStringLiteral("Frodo"));
    child<QLineEdit>(&dialog, "imageFilters")->setText(QStringLiteral("*.T64"));
    child<QCheckBox>(&dialog, "showDirs")->setChecked(true);
    child<QCheckBox>(&dialog, "browseWholeFileSystem")->setChecked(true);
    child<QCheckBox>(&dialog, "traceLeavesFileDataOut")->setChecked(false);
    child<QCheckBox>(&dialog, "writableImages")->setChecked(true);
    child<QCheckBox>(&dialog, "jiffyDos")->setChecked(false);
    child<QLineEdit>(&dialog, "imageDir")->setText(QStringLiteral("/home/c64"));
    child<QLineEdit>(&dialog, "borderWidth")->setText(QStringLiteral("100"));

    // The click goes through the button's own connection. The dialog is never run with exec(), so
    // the test carries on at once and reads the outcome from result().
    QTest::mouseClick(child<QPushButton>(&dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Checked while the dialog still exists: the values are copied when it is accepted, not when
    // it is destroyed.
    QCOMPARE(s.portName, QStringLiteral("/dev/ttyACM7"));
    QCOMPARE(s.baudRate, 500000u);
    QCOMPARE(s.deviceNumber, static_cast<unsigned short>(30));
    QCOMPARE(s.atnPin, 2u);
    QCOMPARE(s.clockPin, 13u);
    QCOMPARE(s.dataPin, 11u);
    QCOMPARE(s.resetPin, 9u);
    QCOMPARE(s.imageFilters, QStringLiteral("*.T64"));
    QCOMPARE(s.showDirectories, true);
    QCOMPARE(s.browseWholeFileSystem, true);
    QCOMPARE(s.traceLeavesFileDataOut, false);
    QCOMPARE(s.writableImages, true);
    QCOMPARE(s.jiffyDos, false);
    QCOMPARE(s.imageDirectory, QStringLiteral("/home/c64"));
    QCOMPARE(look.cbmBorderWidth, static_cast<unsigned short>(100));
    QCOMPARE(s.srqInPin, 12u);
    // The stored value arrives, not the label "Plus/4" that was chosen.
    QCOMPARE(look.cbmMachine, QStringLiteral("Plus 4"));
    QCOMPARE(look.emulatorPalette, QStringLiteral("frodo"));
}

// Edits the fields away from the record and cancels. The untouched copies are what the records are
// compared with, since the dialog holds the originals by reference.
void tst_Settings::dialogCancelCopiesNothing()
{
    const AppSettings before = nonDefaultRecord();
    const WindowSettings lookBefore = nonDefaultLook();
    AppSettings s = before;
    WindowSettings look = lookBefore;
    QList<QSerialPortInfo> ports;
    SettingsDialog dialog(ports, s, look, nullptr);

    child<QComboBox>(&dialog, "comPort")->setEditText(QStringLiteral("/dev/ttyACM7"));
    dialog.offerLooks({{QStringLiteral("C64"), QStringLiteral("C 64")}}, {{QStringLiteral("Frodo"), QStringLiteral("frodo")}});
    // The first entry differs from the record in each of these boxes: 2400 against 57600, device 4
    // against 9, pin 2 against 6, 8, 10, 12 and 13. The looks had to be offered first, so that
    // their boxes have a first entry.
    for (const char* box : {"baudRate", "deviceNumber", "atnPin", "clockPin", "dataPin", "resetPin", "srqInPin",
                            "cbmMachine", "emulatorPalette"})
        child<QComboBox>(&dialog, box)->setCurrentIndex(0);
    child<QLineEdit>(&dialog, "imageFilters")->setText(QStringLiteral("*.T64"));
    child<QCheckBox>(&dialog, "showDirs")->setChecked(false);
    child<QCheckBox>(&dialog, "browseWholeFileSystem")->setChecked(false);
    child<QCheckBox>(&dialog, "writableImages")->setChecked(false);
    child<QCheckBox>(&dialog, "jiffyDos")->setChecked(true);
    child<QLineEdit>(&dialog, "imageDir")->setText(QStringLiteral("/home/c64"));
    child<QLineEdit>(&dialog, "borderWidth")->setText(QStringLiteral("3"));

    QTest::mouseClick(child<QPushButton>(&dialog, "Cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    COMPARE_RECORDS(s, before);
    COMPARE_LOOKS(look, lookBefore);
}

void tst_Settings::dialogKeepsValuesItCannotShow()
{
    // Values set by hand in the store that no entry of the dialog shows.
    AppSettings s;
    // None of these is on offer: 250000 is not among the speeds, device numbers end at 30 and pins
    // at 13.
    s.baudRate = 250000;
    s.deviceNumber = 31;
    s.atnPin = 22;
    s.portName = QStringLiteral("/dev/rfcomm0");
    WindowSettings look;
    QList<QSerialPortInfo> ports;
    SettingsDialog dialog(ports, s, look, nullptr);
    // An index of -1 means that nothing is selected. OK must then leave the field alone and not
    // turn an empty box into 0.
    QCOMPARE(child<QComboBox>(&dialog, "baudRate")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&dialog, "deviceNumber")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&dialog, "atnPin")->currentIndex(), -1);

    QTest::mouseClick(child<QPushButton>(&dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(s.baudRate, 250000u);
    QCOMPARE(s.deviceNumber, static_cast<unsigned short>(31));
    QCOMPARE(s.atnPin, 22u);
    QCOMPARE(s.portName, QStringLiteral("/dev/rfcomm0"));
    // A field the dialog can show passes through OK unchanged as well.
    QCOMPARE(s.clockPin, 4u);
}

// The bounds are 0 and 100. Input that leaves no number in the field is stored as 0, not as the
// width from before.
void tst_Settings::dialogBorderWidthIsBounded_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");

    QTest::newRow("in range") << "42" << 42;
    QTest::newRow("above 100 is held at 100") << "150" << 100;
    // Ends at 100 whether the fourth digit is refused or the number is held at the bound.
    QTest::newRow("four digits stop at three") << "1000" << 100;
    QTest::newRow("letters are refused") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_Settings::dialogBorderWidthIsBounded()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);

    AppSettings s;
    WindowSettings look;
    QList<QSerialPortInfo> ports;
    SettingsDialog dialog(ports, s, look, nullptr);
    QLineEdit* border = child<QLineEdit>(&dialog, "borderWidth");
    // Removes the width the dialog filled in; the keys would otherwise be added to it.
    border->clear();
    // Typed key by key because a line edit applies its validator to typing but not to setText().
    QTest::keyClicks(border, typed);
    QTest::mouseClick(child<QPushButton>(&dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(int(look.cbmBorderWidth), stored);
}

// The window must come up with the same defaults as the record itself, so the expected values
// start from a default-constructed one. The two fields that depend on the machine, port and
// folder, are filled in here.
void tst_Settings::windowReadsDefaultsFromAnEmptyStore()
{
    MainWindow window;
    const AppSettings& s = window.drive().settings();
    AppSettings expected;
    // A USB serial device, or no port at all: nothing is guessed.
    expected.portName = SerialPorts::defaultPortName(window.drive().enumeratedPorts());
    expected.imageDirectory = QDir::homePath();
    COMPARE_RECORDS(s, expected);
    COMPARE_LOOKS(window.windowSettings(), WindowSettings());
    QCOMPARE(window.drive().isWriteProtected(), false);
    QCOMPARE(window.drive().deviceNumber(), static_cast<unsigned short>(8));
}

// Passes its own folder in place of the system's, so the choice can be tested without a device
// plugged in.
void tst_Settings::defaultPortIsAUsbDevice()
{
    // udev's stable names come first, the first by name, as a device path.
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    // Plain files are enough, as the names decide. The one that sorts first is created last, so an
    // answer in order of creation would be wrong.
    for (const char* name : {"usb-FTDI_FT232R_USB_UART_B0-if00-port0", "usb-Arduino_Uno_7573-if00"}) {
        QFile link(QDir(byId.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(link.open(QIODevice::WriteOnly));
    }
    // The list of ports is empty here: a name in the folder is enough by itself.
    QCOMPARE(SerialPorts::defaultPortName({}, byId.path()), QDir(byId.path()).filePath("usb-Arduino_Uno_7573-if00"));

    // Without them, a port without a USB vendor id (the machine's own serial port) is no choice.
    QTemporaryDir empty;
    // Qt looks the name up on the running system, where the port may be missing or may even have a
    // vendor id. The expected value below follows what it found.
    QSerialPortInfo builtIn(QStringLiteral("ttyS0"));
    QCOMPARE(SerialPorts::defaultPortName({builtIn}, empty.path()),
             builtIn.hasVendorIdentifier() ? builtIn.portName() : QString());
    // A folder that does not exist counts like an empty one, and with no ports either the answer
    // is an empty name.
    QCOMPARE(SerialPorts::defaultPortName({}, QStringLiteral("/nonexistent/by-id")), QString());
}

// Takes one window through four dialogs in a row: no change, a new speed, a cancelled port and a
// new port. Each part relies on the state the one before it left behind.
void tst_Settings::windowAppliesSpeedAndPortChanges()
{
    // Two pseudo-terminals stand for two boards: the window opens the slave path, and the test
    // speaks for the board at the other end.
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isValid() && second.isValid());
    m_store->set(QStringLiteral("portName"), first.slavePath());
    m_store->set(QStringLiteral("imageDirectory"), m_startDir);

    LogCapture log;
    MainWindow window;
    // The drive keeps one port object and reopens it under another name, so this pointer and the
    // spy on it stay good through the change of port.
    auto* port = &window.drive().port();
    QVERIFY(port);
    QVERIFY2(port->isOpen(), "the configured pseudo-terminal was not opened");
    // The window answers from the same thread the test waits in, so events must be processed while
    // waiting, for up to 5 ms a turn.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    const QByteArray handshake("connect_arduino:2\r");
    QVERIFY(first.write(handshake));
    // The answer carries the device number 8 and then the pins in the order ATN, clock, data,
    // reset and SRQ in: the defaults 5, 4, 3, 7 and 2.
    QVERIFY(first.readLine(3000, pump).startsWith("OK>8|5|4|3|7|2|"));
    QVERIFY(window.drive().link().isConnected());

    QAction* settingsAction = window.findChild<QAction*>(QStringLiteral("actionSettings"));
    QVERIFY(settingsAction);
    int dialogs = 0;
    // isOpen() alone cannot tell a port that stayed open from one closed and opened again; the
    // count of closings can.
    QSignalSpy closings(port, &QIODevice::aboutToClose);

    // OK without changes: the port stays open and the board connected.
    dialogs = runDialog(settingsAction, [](SettingsDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Ok")), Qt::LeftButton);
    });
    // Checked after each dialog, because the checks that nothing changed would also hold if no
    // dialog had come up.
    QCOMPARE(dialogs, 1);
    QVERIFY(port->isOpen());
    QVERIFY(window.drive().link().isConnected());
    QCOMPARE(window.drive().settings().portName, first.slavePath());

    // Only the speed: applied to the open port, nothing reopened, nothing logged.
    log.clear();
    dialogs = runDialog(settingsAction, [](SettingsDialog* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("baudRate"))->setCurrentText(QStringLiteral("57600"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Ok")), Qt::LeftButton);
    });
    QCOMPARE(dialogs, 1);
    QCOMPARE(window.drive().settings().baudRate, 57600u);
    QCOMPARE(port->baudRate(), 57600);
    QVERIFY(port->isOpen());
    QVERIFY(window.drive().link().isConnected());
    QVERIFY(!log.containsPrefix(QStringLiteral("I MAIN|Port name changed")));
    // Covers both dialogs so far, as the spy has been counting since before the first.
    QCOMPARE(closings.count(), 0);

    // Cancel after editing the port: nothing happens.
    dialogs = runDialog(settingsAction, [&second](SettingsDialog* dialog) {
        // Capturing by reference is fine here: the handler runs inside runDialog(), while the pair
        // still exists.
        dialog->findChild<QComboBox*>(QStringLiteral("comPort"))->setEditText(second.slavePath());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Cancel")), Qt::LeftButton);
    });
    QCOMPARE(dialogs, 1);
    QVERIFY(window.drive().link().isConnected());
    QCOMPARE(window.drive().settings().portName, first.slavePath());

    // Another port: not connected any more, the new port open, the change logged.
    dialogs = runDialog(settingsAction, [&second](SettingsDialog* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("comPort"))->setEditText(second.slavePath());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Ok")), Qt::LeftButton);
    });
    QCOMPARE(dialogs, 1);
    QCOMPARE(window.drive().settings().portName, second.slavePath());
    // Exactly one closing in the whole test: the old port's, for the change just made.
    QCOMPARE(closings.count(), 1);
    // An open port is not yet a connection: the board on the new port has to send its handshake
    // first.
    QVERIFY(!window.drive().link().isConnected());
    QVERIFY(port->isOpen());
    QCOMPARE(port->portName(), second.slavePath().mid(5)); // the name without "/dev/"
    QVERIFY(log.contains(QStringLiteral("I MAIN|Port name changed to ") + port->portName()));

    // The board on the new port connects; the old one hears nothing more.
    QVERIFY(second.write(handshake));
    QVERIFY(second.readLine(3000, pump).startsWith("OK>8|"));
    QVERIFY(first.write(handshake));
    // Waits 200 ms for an answer that must not come.
    QCOMPARE(first.readAvailable(200, pump), QByteArray());
}

// The settings offer the machines and palettes of the theme menus; a choice there is shown at once and the
// menus follow it.
void tst_Settings::windowOffersAndAppliesTheLook()
{
    // A port that cannot be opened keeps serial traffic out of this test.
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_startDir);
    // Stored values that differ from the ones chosen later, so the checks at the end can pass only
    // through the dialog.
    m_store->set(QStringLiteral("cbmMachine"), QStringLiteral("C 64"));
    m_store->set(QStringLiteral("emulatorPalette"), QStringLiteral("vice"));
    MainWindow window;
    QAction* settingsAction = window.findChild<QAction*>(QStringLiteral("actionSettings"));
    QStringList machines;
    QString machineShown;
    const int dialogs = runDialog(settingsAction, [&](SettingsDialog* dialog) {
        auto* machine = dialog->findChild<QComboBox*>(QStringLiteral("cbmMachine"));
        machines = itemsOf(machine);
        machineShown = machine->currentText();
        // Chosen by the stored value behind the entry, so the test does not depend on the label.
        // If the value were missing, findData() would give -1, nothing would be selected, and the
        // checks below would fail.
        machine->setCurrentIndex(machine->findData(QStringLiteral("Plus 4")));
        auto* palette = dialog->findChild<QComboBox*>(QStringLiteral("emulatorPalette"));
        palette->setCurrentIndex(palette->findData(QStringLiteral("plus4")));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Ok")), Qt::LeftButton);
    });
    QCOMPARE(dialogs, 1);
    QCOMPARE(machines.size(), 5);
    // A menu text can hold an ampersand that marks its shortcut key; it is taken out before the
    // comparison with the box's plain label.
    QCOMPARE(machineShown, window.findChild<QAction*>(QStringLiteral("actionCommodore_64"))->text().remove(QLatin1Char('&')));
    QCOMPARE(window.windowSettings().cbmMachine, QStringLiteral("Plus 4"));
    QCOMPARE(window.windowSettings().emulatorPalette, QStringLiteral("plus4"));
    // Two entries with nearly the same name: the first belongs to the machine and the second to
    // the palette.
    QVERIFY(window.findChild<QAction*>(QStringLiteral("actionPlus_4"))->isChecked());
    QVERIFY(window.findChild<QAction*>(QStringLiteral("actionPlus4"))->isChecked());
    // The machine set before must lose its mark, so that the menu shows a single choice.
    QVERIFY(!window.findChild<QAction*>(QStringLiteral("actionCommodore_64"))->isChecked());
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
