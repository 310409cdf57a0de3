// Tests of the translation: the catalogue of the first known language is installed together with Qt's own,
// the window and its dialogs speak German with it while settings keys and the Commodore screen's words stay
// as they are, and the German catalogue translates every text of the code, keeping what the code needs.
#include "aboutdialog.h"
#include "logging/logfilterdialog.h"
#include "drivenotices.h"
#include "mainwindow.h"
#include "mountspecificfile.h"
#include "settingsdialog.h"
#include "settingsstore.h"
#include "startup.h"

#include "iec/appsettings.h"
#include "windowsettings.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QtTest>

#include "cbmscreen.h"

#include <memory>

namespace {

// Compared as a list with what installTranslations() returns, so the order counts: the program's
// own catalogue first, then Qt's two.
const QStringList germanCatalogues = {QStringLiteral("veldrin_de"), QStringLiteral("qtbase_de"),
                                      QStringLiteral("qtserialport_de")};

// One message of a .ts file.
struct TsEntry
{
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete", or empty for a finished translation
};

// Walks the file once as a stream and emits an entry at each closing message tag. On a parse error
// the entries read so far are still returned, so callers must look at error first. It is written
// only on failure and has to be empty beforehand.
QList<TsEntry> readTs(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TsEntry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    TsEntry entry;
    bool inMessage = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // A context's name comes ahead of its messages and holds for all of them until the
            // next one. A name element inside a message must not replace it.
            if (xml.name() == QLatin1String("name") && !inMessage) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                inMessage = true;
                // Starts from blank fields, so a message without a translation element does not
                // inherit the one before it.
                entry = TsEntry{context, QString(), QString(), QString()};
            } else if (inMessage && xml.name() == QLatin1String("source")) {
                entry.source = xml.readElementText();
            } else if (inMessage && xml.name() == QLatin1String("translation")) {
                // The attribute has to be read first: readElementText() moves the reader on to the
                // closing tag, where the attributes are gone.
                entry.type = xml.attributes().value(QLatin1String("type")).toString();
                // Plural forms are child elements of the translation. Without this flag they would
                // raise a parse error; with it their texts are joined.
                entry.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            entries << entry;
            inMessage = false;
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
    return entries;
}

// Makes a short label for test rows and failure messages. A source of 60 characters stays whole,
// one of 61 becomes its first 57 and three dots, 60 again.
QString describe(const TsEntry& entry)
{
    QString source = entry.source;
    if (source.size() > 60)
        source = source.left(57) + QStringLiteral("...");
    return QStringLiteral("%1: \"%2\"").arg(entry.context, source);
}

// The pieces of a text the code relies on: its placeholders, its file patterns, its markup.
QStringList matches(const QString& text, const QRegularExpression& pattern, bool sorted)
{
    // Collects the matches in the order they occur in the text, repeats included.
    QStringList found;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    // For pieces whose order is free: "%1 of %2" and "%2: %1, %1" both give %1, %2. Unsorted, a
    // changed order or a lost repeat shows up as a difference.
    if (sorted) {
        found.sort();
        found.removeDuplicates();
    }
    return found;
}

// Counts the mnemonic markers. A doubled ampersand is a literal one, so it is removed first: "Save
// && &Quit" counts 1, not 3.
int mnemonics(const QString& text)
{
    QString rest = text;
    rest.remove(QStringLiteral("&&"));
    return rest.count(QLatin1Char('&'));
}

// Searches the whole tree below parent by object name, which does not change with the language.
// Null when there is no child of that type and name.
template <typename T>
T* child(QObject& parent, const char* name)
{
    return parent.findChild<T*>(QLatin1String(name));
}

} // namespace

// Checks the German translation from two sides. The first group of tests installs the catalogues
// through Startup::installTranslations() and looks at the texts, keys and screen rows of real
// windows. The translators live as long as the QObject passed as their owner, so each test
// declares that object ahead of its widgets. The second group reads the .ts file itself: one test
// runs lupdate to find texts of the code without a translation, the other compares each entry with
// its source.
class tst_Translation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsTheFirstKnownLanguage_data();
    void installsTheFirstKnownLanguage();
    void windowAndDialogsSpeakGerman();
    void themeChoicesStoreTheirKeys();
    void commodoreScreenKeepsItsWords();

    void everyTextOfTheCodeIsTranslated();
    void everyEntryKeepsWhatTheCodeNeeds_data();
    void everyEntryKeepsWhatTheCodeNeeds();

private:
    // Both are created anew in init() and deleted in cleanup(), so no test sees another's settings
    // or images.
    SettingsStore* m_store = nullptr;
    QTemporaryDir* m_images = nullptr;
    QString m_startDir;
};

void tst_Translation::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_Translation::init()
{
    m_store = new SettingsStore;
    m_images = new QTemporaryDir;
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_images->path());
}

void tst_Translation::cleanup()
{
    // Back to the starting folder first, so that the process is not standing in a temporary folder
    // when it is deleted.
    QDir::setCurrent(m_startDir);
    delete m_images;
    delete m_store;
}

void tst_Translation::installsTheFirstKnownLanguage_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("installed");

    QTest::newRow("German") << QStringList{QStringLiteral("de-DE")} << germanCatalogues;
    // No catalogue is kept for Austria; the region is dropped and the language decides.
    QTest::newRow("German of Austria, by its language") << QStringList{QStringLiteral("de-AT")} << germanCatalogues;
    // English counts as known although nothing is installed for it: the texts in the code are
    // English already.
    QTest::newRow("English, the texts' own") << QStringList{QStringLiteral("en-US")} << QStringList();
    // The search must stop at English, not go on to the first language that has a catalogue.
    QTest::newRow("English before German")
        << QStringList{QStringLiteral("en-GB"), QStringLiteral("de-DE")} << QStringList();
    // A language without a catalogue is passed over, unlike English in the row above.
    QTest::newRow("French has none, German next")
        << QStringList{QStringLiteral("fr-FR"), QStringLiteral("de-DE")} << germanCatalogues;
    QTest::newRow("only languages without one") << QStringList{QStringLiteral("fr-FR"), QStringLiteral("C")}
                                                << QStringList();
    QTest::newRow("no language") << QStringList() << QStringList();
}

void tst_Translation::installsTheFirstKnownLanguage()
{
    QFETCH(QStringList, languages);
    QFETCH(QStringList, installed);

    const QString settings = QStringLiteral("Settings");
    {
        // The block's end destroys the owner, and the check after it then expects the English text
        // again.
        QObject owner;
        QCOMPARE(Startup::installTranslations(languages, &owner), installed);
        const bool german = !installed.isEmpty();
        QCOMPARE(QCoreApplication::translate("SettingsDialog", "Settings"),
                 german ? QStringLiteral("Einstellungen") : settings);
        // Qt's own dialogs in the same language as the program's.
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                        QMessageBox::Yes | QMessageBox::No);
        // This text comes from Qt's own catalogue, so it fails when only the program's catalogue
        // is in force.
        QCOMPARE(box.button(QMessageBox::Yes)->text(), german ? QStringLiteral("&Ja") : QStringLiteral("&Yes"));
    }
    // The owner gone, so are its translations.
    QCOMPARE(QCoreApplication::translate("SettingsDialog", "Settings"), settings);
}

void tst_Translation::windowAndDialogsSpeakGerman()
{
    // Declared first and so destroyed last: the translations outlast the window and the dialogs
    // below.
    QObject translations;
    // Installed before any widget is built, so the texts are already German when the widgets fetch
    // them.
    QCOMPARE(Startup::installTranslations({QStringLiteral("de-DE")}, &translations), germanCatalogues);

    QFile image(m_images->filePath(QStringLiteral("game.d64")));
    // write() returns the number of bytes written, so a short write ends the test here.
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(174848, '\0')) == 174848);
    image.close();
    MainWindow window;
    QList<QSerialPortInfo> ports;
    AppSettings settings;
    WindowSettings look;
    SettingsDialog settingsDialog(ports, settings, look);
    QMap<QString, bool> facilities{{QStringLiteral("MAIN"), true}};
    // Four levels give the severity list four rows; the table below reads the last one, index 3.
    QVector<bool> levels(4, true);
    LogFilterSetup filterDialog(facilities, levels);
    AboutDialog about{QString(), QString()};
    MountSpecificFile mountDialog{QString()};

    auto* imageList = child<QTreeView>(window, "dirList");
    QVERIFY(imageList);
    auto* severities = child<QListWidget>(filterDialog, "m_severityFilterList");
    // Checked ahead of the table, which uses item(3) without asking whether it exists.
    QVERIFY(severities && severities->count() == 4);

    // One text as shown beside the German expected, with a label that tells a failure's place.
    struct Shown
    {
        const char* what;
        QString text;
        QString german;
    };
    // The texts are all taken here, in one go. Where a folder is shown, its path is appended to
    // the expected German as it is, since only the words in front are translated.
    const QList<Shown> shown = {
        {"window title", window.windowTitle(), QStringLiteral("VELDRIN \u2014 ") + m_images->path()},
        {"main menu", child<QMenu>(window, "menuMain")->title(), QStringLiteral("Datei")},
        {"menu entry", child<QAction>(window, "actionSettings")->text(), QStringLiteral("Einstellungen")},
        {"entry made in code", child<QAction>(window, "actionNew_disk_image")->text(),
         QStringLiteral("Neues Diskettenabbild…")},
        {"button", child<QPushButton>(window, "quit")->text(), QStringLiteral("&Beenden")},
        {"tooltip", child<QAction>(window, "actionDisk_Write_Protected")->toolTip(),
         QStringLiteral("Verhindert das Schreiben von Dateien in Abbilder und in das Dateisystem des PCs.")},
        {"event log dock", child<QDockWidget>(window, "dockWidget")->windowTitle(),
         QStringLiteral("Ereignisprotokoll")},
        {"folder served", child<QLabel>(window, "nowMounted")->text(),
         QStringLiteral("Keines, lokales Dateisystem: ") + m_images->path()},
        {"settings dialog", settingsDialog.windowTitle(), QStringLiteral("Einstellungen")},
        {"settings check box", child<QCheckBox>(settingsDialog, "writableImages")->text(),
         QStringLiteral("Schreiben in Diskettenabbilder erlauben")},
        {"log filter dialog", filterDialog.windowTitle(), QStringLiteral("Protokollfilter einrichten")},
        {"log level", severities->item(3)->text(), QStringLiteral("[E] Fehler")},
        {"About window", about.windowTitle(), QStringLiteral("Über VELDRIN")},
        {"mount dialog button", child<QPushButton>(mountDialog, "cancel")->text(), QStringLiteral("Abbrechen")},
    };
    // One loop over the table, so that the message can name the item along with both texts.
    for (const Shown& item : shown)
        QVERIFY2(item.text == item.german, qPrintable(QStringLiteral("%1: \"%2\", expected \"%3\"")
                                                          .arg(QLatin1String(item.what), item.text, item.german)));
    // The image list may be filled after the window is built.
    QTRY_COMPARE(imageList->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Größe (KiB)"));
}

// The menu shows translated labels, but the settings must hold keys that do not depend on the
// language. Otherwise a choice made in German would be lost in an English session.
void tst_Translation::themeChoicesStoreTheirKeys()
{
    {
        // The block ends the German session: window and translations are gone before the store is
        // read and the English window is built.
        QObject translations;
        QVERIFY(!Startup::installTranslations({QStringLiteral("de-DE")}, &translations).isEmpty());
        MainWindow window;
        auto* machine = child<QAction>(window, "actionC_128_80_Col");
        auto* palette = child<QAction>(window, "actionDefault");
        QCOMPARE(machine->text(), QStringLiteral("C 128 (80 Zeichen)"));
        QCOMPARE(palette->text(), QStringLiteral("Standard"));
        // Triggering the actions takes the same path as a click in the menu, up to the stored
        // setting.
        machine->trigger();
        palette->trigger();
        // The chosen theme is in force, found by its key.
        const CbmMachineTheme* theme = nullptr;
        // Both pointers are filled in by machineAndPalette().
        const CbmPalette* colours = nullptr;
        window.screenPane().machineAndPalette(theme, colours);
        // Compares addresses, not contents: the theme in force must be the very object in
        // CbmThemes.
        QCOMPARE(theme, &CbmThemes::C128_80Theme);
        QCOMPARE(colours, &CbmThemes::defaultColors);
        window.close();
    }
    // The keys differ from the labels seen above: "C 128 (80 Col)" for "C 128 (80 Zeichen)", and
    // "default" for "Standard".
    QCOMPARE(m_store->value(QStringLiteral("cbmMachine")).toString(), QStringLiteral("C 128 (80 Col)"));
    QCOMPARE(m_store->value(QStringLiteral("emulatorPalette")).toString(), QStringLiteral("default"));

    // Stored in German, read in English: the same entries are chosen.
    MainWindow english;
    // Neither action was triggered in this window, so the check marks can only come from what was
    // stored.
    QVERIFY(child<QAction>(english, "actionC_128_80_Col")->isChecked());
    QVERIFY(child<QAction>(english, "actionDefault")->isChecked());
}

void tst_Translation::commodoreScreenKeepsItsWords()
{
    QObject translations;
    QVERIFY(!Startup::installTranslations({QStringLiteral("de-DE")}, &translations).isEmpty());
    MainWindow window;
    // The notices are raised directly, with no board and no file. The size of 100 is only
    // announced and no progress follows, hence the 0 bytes in the status message expected below.
    driveNotices(window).fileLoading(QStringLiteral("GAME"), 100);
    driveNotices(window).fileClosed(QStringLiteral("GAME"));

    const ScreenGrid& grid = child<CbmScreen>(window, "imageDirList")->grid();
    // Rows are trimmed because the comparison below wants a row equal to the whole line, not one
    // that merely contains it.
    QStringList rows;
    for (int row = 0; row < grid.rows(); ++row)
        rows << grid.rowText(row).trimmed();
    for (const QString& line : {QStringLiteral("LOAD\"GAME\",8"), QStringLiteral("SEARCHING FOR GAME"),
                                QStringLiteral("LOADING"), QStringLiteral("READY.")})
        QVERIFY2(rows.contains(line), qPrintable(line + QStringLiteral(" not on the screen: ") + rows.join(QLatin1Char('|'))));
    // The status row beside it is the window's own, in German.
    QCOMPARE(window.screenPane().statusMessage(), QStringLiteral("FERTIG. (GAME 0 Bytes)"));
}

// Works on a copy, because lupdate writes its findings into the catalogue it is given.
void tst_Translation::everyTextOfTheCodeIsTranslated()
{
    // lupdate over the code into a copy of the catalogue: a text the catalogue lacks comes in unfinished.
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("veldrin_de.ts"));
    QVERIFY(QFile::copy(QStringLiteral(VELDRIN_TS_FILE), copy));
    QProcess lupdate;
    // Errors go into the same output, so the failure message below shows them too.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // Drops entries whose text has left the code; they would otherwise carry a type and be
    // reported as untranslated.
    QStringList arguments{QStringLiteral("-no-obsolete")};
    // The paths arrive as one string with bars between them; lupdate wants each as an argument of
    // its own.
    arguments << QStringLiteral(VELDRIN_TR_PATHS).split(QLatin1Char('|')) << QStringLiteral("-ts") << copy;
    lupdate.start(QStringLiteral(VELDRIN_LUPDATE), arguments);
    // The order matters: the exit code means something only once the process has ended, and ended
    // normally.
    QVERIFY2(lupdate.waitForFinished(60000) && lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             qPrintable(QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll())));

    QString error;
    const QList<TsEntry> entries = readTs(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // With no entries at all the loop below would find nothing to complain about and the test
    // would pass.
    QVERIFY(!entries.isEmpty());
    QStringList untranslated;
    for (const TsEntry& entry : entries) {
        // Either sign is enough: a type such as "unfinished" even where a text is given, or an
        // empty translation without a type.
        if (!entry.type.isEmpty() || entry.translation.isEmpty())
            untranslated << describe(entry);
    }
    QVERIFY2(untranslated.isEmpty(),
             qPrintable(QStringLiteral("Texts without a German translation (run the build target update_translations, "
                                       "then translate them in translations/veldrin_de.ts):\n  ")
                        + untranslated.join(QStringLiteral("\n  "))));
}

// Makes one row per entry of the catalogue itself, not of a copy updated by lupdate, so this part
// needs no lupdate.
void tst_Translation::everyEntryKeepsWhatTheCodeNeeds_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("type");

    QString error;
    const QList<TsEntry> entries = readTs(QStringLiteral(VELDRIN_TS_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!entries.isEmpty());
    // Two long sources of one context that agree in their first 57 characters get the same label,
    // yet each is a row of its own.
    for (const TsEntry& entry : entries)
        QTest::newRow(qPrintable(describe(entry))) << entry.source << entry.translation << entry.type;
}

// Compares a translation with its source by the pieces that must survive, and leaves the wording
// alone.
void tst_Translation::everyEntryKeepsWhatTheCodeNeeds()
{
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QFETCH(QString, type);

    // Entries marked vanished or obsolete fail here as well; the catalogue may hold finished
    // translations only.
    QVERIFY2(type.isEmpty(), qPrintable(QStringLiteral("marked ") + type));
    QVERIFY(!translation.isEmpty());
    // Every argument the code fills in, every file pattern of a chooser (the code reads the chosen one), the
    // rich text's markup, the keyboard mnemonic, and the blanks at either end where the code joins texts.
    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    // "Images (*.d64 *.d71)" gives *.d64 and *.d71, and "All files (*)" gives (*).
    static const QRegularExpression filePattern(QStringLiteral("\\*\\.\\w+|\\(\\*\\)"));
    // Takes whole tags, so "<b>Name</b>" gives <b> and </b>, and a changed attribute counts as a
    // difference.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    // Sorted, since German may need the arguments in another order. The patterns and tags below
    // must keep theirs.
    QCOMPARE(matches(translation, placeholder, true), matches(source, placeholder, true));
    QCOMPARE(matches(translation, filePattern, false), matches(source, filePattern, false));
    QCOMPARE(matches(translation, markup, false), matches(source, markup, false));
    // Only the number has to agree; the letter may differ, as in "&Quit" and "&Beenden".
    QCOMPARE(mnemonics(translation), mnemonics(source));
    // Tests whether there is a blank at the start and at the end, not how many.
    QCOMPARE(translation.startsWith(QLatin1Char(' ')), source.startsWith(QLatin1Char(' ')));
    QCOMPARE(translation.endsWith(QLatin1Char(' ')), source.endsWith(QLatin1Char(' ')));
}

QTEST_MAIN(tst_Translation)
#include "tst_translation.moc"
