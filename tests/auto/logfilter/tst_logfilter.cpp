// Tests of the log filter dialog: the lists built from the logger's filters, each row's level, edits that
// take effect while the dialog is still open, and the edits kept however the dialog is closed and stored.
#include "logging/logfilterdialog.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "settingsstore.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Looks the list up by its object name, so the name here has to match the one the dialog gives its
// widget; findChild returns null when nothing matches.
QListWidget* facilityList(QDialog* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("m_facilityFilterList"));
}

QListWidget* severityList(QDialog* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("m_severityFilterList"));
}

// Flattens a list into one string per row, the text followed by + for a checked row and - for
// anything else, so a partly checked row reads as off. A checked IFACE row becomes "IFACE+".
QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return items;
}

} // namespace

// The tests work at two levels. Some build the dialog directly on a local map and level vector,
// which it edits in place, so the locals can be compared after each change. The others open it
// through the main window's filterSetup button, where the edits reach the filters of the one
// shared logger and, later, the settings store.
class tst_LogFilter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function, or around
    // each data row where a _data function supplies rows.
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void listsShowTheFilters_data();
    void listsShowTheFilters();
    void severityRowSwitchesItsLevel_data();
    void severityRowSwitchesItsLevel();
    void facilityItemSwitchesItsFacility_data();
    void facilityItemSwitchesItsFacility();
    void editsWorkWhileOpen_data();
    void editsWorkWhileOpen();
    void editsAreStoredWithTheSettings();

private:
    // Made anew by init and dropped by cleanup, so settings stored by one test or data row do not
    // carry over to the next.
    std::unique_ptr<SettingsStore> m_store;
    // Working directory at the start of the run, put back after each test.
    QString m_startDir;
};

void tst_LogFilter::initTestCase()
{
    // Registers the compiled-in resources by name, which is needed when they are linked from a
    // static library. The macro must be used outside any namespace.
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_LogFilter::init()
{
    // The logger outlives the individual tests, so facilities seen and levels switched off by an
    // earlier one have to be wiped here. An empty map and four true levels mean nothing is
    // filtered yet.
    Logging::loggerInstance()->facilityFilters().clear();
    Logging::loggerInstance()->levelFilters() = QVector<bool>(4, true);
    m_store = std::make_unique<SettingsStore>();
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_store->path());
}

void tst_LogFilter::cleanup()
{
    m_store.reset();
    QDir::setCurrent(m_startDir);
}

void tst_LogFilter::form()
{
    QMap<QString, bool> facilities;
    QVector<bool> levels(4, true);
    LogFilterSetup dialog(facilities, levels, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Log Filter Configuration"));
    QCOMPARE(dialog.size(), QSize(404, 246));
    QCOMPARE(severityList(&dialog)->maximumWidth(), 150);
    QVERIFY(facilityList(&dialog)->alternatingRowColors());
    QVERIFY(severityList(&dialog)->alternatingRowColors());
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("m_close"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(close->toolTip(), QStringLiteral("Close dialog and accept eventual changes."));
    QVERIFY(close->isDefault());

    // Expected rows from top to bottom. This display order differs from the order of the level
    // values, so a row number must not be used as an index into the level vector.
    const struct {
        const char* text;
        QColor colour;
    } rows[] = {{"[S]uccess", QColor(32, 117, 49)},
                {"[I]nformation", QColor(0, 64, 193)},
                {"[W]arning", QColor(234, 114, 27)},
                {"[E]rror", QColor(252, 0, 4)}};
    QCOMPARE(severityList(&dialog)->count(), 4);
    for (int row = 0; row < 4; ++row) {
        const QListWidgetItem* item = severityList(&dialog)->item(row);
        QCOMPARE(item->text(), QString::fromLatin1(rows[row].text));
        QCOMPARE(item->foreground().color(), rows[row].colour);
        QVERIFY(item->font().bold());
        QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
    }
}

void tst_LogFilter::listsShowTheFilters_data()
{
    QTest::addColumn<QStringList>("facilities"); // name and + or -
    QTest::addColumn<QVector<bool>>("levels");
    QTest::addColumn<QStringList>("facilityItems");
    QTest::addColumn<QStringList>("severityItems");

    QTest::newRow("nothing logged yet") << QStringList() << QVector<bool>(4, true) << QStringList()
                                        << QStringList({"[S]uccess+", "[I]nformation+", "[W]arning+", "[E]rror+"});
    // The map's own order, whatever order the facilities were first seen in.
    QTest::newRow("map order and states") << QStringList({"R:GENERAL+", "MAIN-", "IFACE+"})
                                          << QVector<bool>({true, false, true, false})
                                          << QStringList({"IFACE+", "MAIN-", "R:GENERAL+"})
                                          << QStringList({"[S]uccess-", "[I]nformation+", "[W]arning-", "[E]rror+"});
    QTest::newRow("all levels off") << QStringList({"SIM+"}) << QVector<bool>(4, false) << QStringList({"SIM+"})
                                    << QStringList({"[S]uccess-", "[I]nformation-", "[W]arning-", "[E]rror-"});
}

void tst_LogFilter::listsShowTheFilters()
{
    QFETCH(QStringList, facilities);
    QFETCH(QVector<bool>, levels);
    QFETCH(QStringList, facilityItems);
    QFETCH(QStringList, severityItems);

    QMap<QString, bool> map;
    // Only the last character is the state mark; the rest is the key. "R:GENERAL+" gives the key
    // "R:GENERAL" with the value true, and "MAIN-" gives "MAIN" with false.
    for (const QString& entry : facilities)
        map.insert(entry.chopped(1), entry.endsWith(QLatin1Char('+')));
    // The dialog works on map and levels themselves, so copies taken before it is built are what
    // can reveal an unwanted write. Filling the lists sets check states, and that must not be
    // taken for an edit.
    const QMap<QString, bool> mapBefore = map;
    const QVector<bool> levelsBefore = levels;

    LogFilterSetup dialog(map, levels, nullptr);
    QCOMPARE(itemsOf(facilityList(&dialog)), facilityItems);
    QCOMPARE(itemsOf(severityList(&dialog)), severityItems);
    // Showing the filters changes none of them.
    QCOMPARE(map, mapBefore);
    QCOMPARE(levels, levelsBefore);
}

// Pairs each row with the level it must switch. The pairing is spelled out because the two orders
// differ: row 2, the warnings, does not belong to level 2.
void tst_LogFilter::severityRowSwitchesItsLevel_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("level");
    QTest::newRow("[S]uccess") << 0 << int(Logging::LevelSuccess);
    QTest::newRow("[I]nformation") << 1 << int(Logging::LevelInfo);
    QTest::newRow("[W]arning") << 2 << int(Logging::LevelWarning);
    QTest::newRow("[E]rror") << 3 << int(Logging::LevelError);
}

void tst_LogFilter::severityRowSwitchesItsLevel()
{
    QFETCH(int, row);
    QFETCH(int, level);

    QMap<QString, bool> map;
    QVector<bool> levels(4, true);
    LogFilterSetup dialog(map, levels, nullptr);
    QListWidgetItem* item = severityList(&dialog)->item(row);

    item->setCheckState(Qt::Unchecked);
    // Comparing the whole vector shows that the row's own level went off and also that the other
    // three stayed on.
    QVector<bool> expected(4, true);
    expected[level] = false;
    QCOMPARE(levels, expected);

    // Going from unchecked to partly checked is a change of state too, but the level has to stay
    // off; only a full check turns it on again.
    item->setCheckState(Qt::PartiallyChecked);
    QCOMPARE(levels, expected);

    item->setCheckState(Qt::Checked);
    QCOMPARE(levels, QVector<bool>(4, true));
}

void tst_LogFilter::facilityItemSwitchesItsFacility_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("unchecked") << int(Qt::Unchecked) << false;
    QTest::newRow("partly checked counts as off") << int(Qt::PartiallyChecked) << false;
    QTest::newRow("checked") << int(Qt::Checked) << true;
}

void tst_LogFilter::facilityItemSwitchesItsFacility()
{
    QFETCH(int, state);
    QFETCH(bool, enabled);

    // DOSCMD starts with the opposite of the expected value, so the test passes only if the edit
    // really reaches the map. For the "checked" row it starts false and must become true. It is
    // item 0 because the map sorts its keys.
    QMap<QString, bool> map{{"DOSCMD", !enabled}, {"IFACE", true}, {"MAIN", true}};
    QVector<bool> levels(4, true);
    LogFilterSetup dialog(map, levels, nullptr);
    facilityList(&dialog)->item(0)->setCheckState(static_cast<Qt::CheckState>(state));
    const QMap<QString, bool> expected{{"DOSCMD", enabled}, {"IFACE", true}, {"MAIN", true}};
    QCOMPARE(map, expected);
    QCOMPARE(levels, QVector<bool>(4, true));
}

void tst_LogFilter::editsWorkWhileOpen_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("closed by Close") << false;
    QTest::newRow("closed by Escape") << true;
}

void tst_LogFilter::editsWorkWhileOpen()
{
    QFETCH(bool, byEscape);

    MainWindow window;
    // A facility enters the filter map when it first logs, so these two messages must come before
    // the dialog opens for their rows to be listed.
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("known before"));
    Logging::Log(QStringLiteral("R:GENERAL"), Logging::LevelInfo, QStringLiteral("known before"));

    QStringList listed;
    QString shownWhileOpen;
    bool stillOpenAfterEdits = false;
    // The edits run inside this callback while the click further down is still waiting for the
    // dialog to close. Results go into locals and are checked afterwards, because a failing
    // QVERIFY in here would return from the callback only and leave the dialog open.
    ModalWatch<LogFilterSetup> watch([&](LogFilterSetup* dialog) {
        listed = itemsOf(facilityList(dialog));
        severityList(dialog)->item(3)->setCheckState(Qt::Unchecked); // [E]rror
        for (int i = 0; i < facilityList(dialog)->count(); ++i) {
            if (facilityList(dialog)->item(i)->text() == QLatin1String("IFACE"))
                facilityList(dialog)->item(i)->setCheckState(Qt::Unchecked);
        }
        // Board traffic goes on while the dialog is open.
        const QString before = window.logPane().text();
        // Of these five messages two must be held back: the error by its level, although MAIN is
        // on, and the one from IFACE by its facility, although its level is on.
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelError, QStringLiteral("an error"));
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelWarning, QStringLiteral("a warning"));
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelSuccess, QStringLiteral("a success"));
        Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("from IFACE"));
        Logging::Log(QStringLiteral("NEWFAC"), Logging::LevelInfo, QStringLiteral("first of its kind"));
        // Keeps only what was added to the pane since the edits, leaving out the lines logged
        // before.
        shownWhileOpen = window.logPane().text().mid(before.size());
        // Found only in the map: the list was built when the dialog opened.
        stillOpenAfterEdits = dialog->isVisible() && itemsOf(facilityList(dialog)).size() == listed.size();
        if (byEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton*>(QStringLiteral("m_close"))->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("filterSetup"))->click();

    QCOMPARE(watch.count(), 1);
    QVERIFY(listed.contains(QStringLiteral("IFACE+")));
    // indexOf gives -1 for a missing entry, so this comparison also fails if MAIN is not listed,
    // and the next one if R:GENERAL is not.
    QVERIFY(listed.indexOf(QStringLiteral("IFACE+")) < listed.indexOf(QStringLiteral("MAIN+")));
    QVERIFY(listed.indexOf(QStringLiteral("MAIN+")) < listed.indexOf(QStringLiteral("R:GENERAL+")));
    QVERIFY(stillOpenAfterEdits);
    const QStringList lines = shownWhileOpen.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(QLatin1String(" W MAIN a warning")));
    QVERIFY(lines.at(1).endsWith(QLatin1String(" S MAIN a success")));
    QVERIFY(lines.at(2).endsWith(QLatin1String(" I NEWFAC first of its kind")));

    // The edits outlive the dialog, however it was closed.
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelError, QStringLiteral("later error"));
    // Success messages are still enabled, so only the facility filter can hide this one, just as
    // only the level filter can hide the error above.
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelSuccess, QStringLiteral("later IFACE"));
    QVERIFY(!window.logPane().text().contains(QLatin1String("later")));
    // value() gives false for an unknown key, so true proves that the logger added NEWFAC during
    // the dialog and added it switched on.
    QCOMPARE(Logging::loggerInstance()->facilityFilters().value(QStringLiteral("NEWFAC")), true);
}

void tst_LogFilter::editsAreStoredWithTheSettings()
{
    {
        // The inner block closes and destroys this window before the store is read and before a
        // second window is made.
        MainWindow window;
        Logging::Log(QStringLiteral("DOSCMD"), Logging::LevelInfo, QStringLiteral("seen"));
        ModalWatch<LogFilterSetup> watch([](LogFilterSetup* dialog) {
            QListWidget* facilities = facilityList(dialog);
            for (int i = 0; i < facilities->count(); ++i) {
                if (facilities->item(i)->text() == QLatin1String("DOSCMD"))
                    facilities->item(i)->setCheckState(Qt::Unchecked);
            }
            severityList(dialog)->item(2)->setCheckState(Qt::Unchecked); // [W]arning
            dialog->findChild<QPushButton*>(QStringLiteral("m_close"))->click();
        });
        window.findChild<QPushButton*>(QStringLiteral("filterSetup"))->click();
        QCOMPARE(watch.count(), 1);
        window.close();
    }
    QCOMPARE(m_store->value(QStringLiteral("logFilters/DOSCMD")).toBool(), false);
    QCOMPARE(m_store->value(QStringLiteral("logFilters/MAIN")).toBool(), true);
    QCOMPARE(m_store->value(QStringLiteral("logLevels/size")).toInt(), 4);
    // Entry 2 is index 1 of the vector, the warning level. That the warnings also sit in list row
    // 2 is a coincidence, as rows count from 0 and follow another order.
    QCOMPARE(m_store->value(QStringLiteral("logLevels/2/isEnabled")).toBool(), false); // entries count from 1
    QCOMPARE(m_store->value(QStringLiteral("logLevels/3/isEnabled")).toBool(), true);

    // A new start reads them back: the dialog opens with them.
    Logging::loggerInstance()->facilityFilters().clear();
    // With the facilities cleared and every level on again, a DOSCMD row or a switched-off warning
    // in the new dialog can come only from the stored settings.
    Logging::loggerInstance()->levelFilters() = QVector<bool>(4, true);
    MainWindow window;
    QStringList facilities;
    QStringList severities;
    ModalWatch<LogFilterSetup> watch([&](LogFilterSetup* dialog) {
        facilities = itemsOf(facilityList(dialog));
        severities = itemsOf(severityList(dialog));
        dialog->close();
    });
    window.findChild<QPushButton*>(QStringLiteral("filterSetup"))->click();
    QVERIFY(facilities.contains(QStringLiteral("DOSCMD-")));
    QCOMPARE(severities, QStringList({"[S]uccess+", "[I]nformation+", "[W]arning-", "[E]rror+"}));
}

QTEST_MAIN(tst_LogFilter)
#include "tst_logfilter.moc"
