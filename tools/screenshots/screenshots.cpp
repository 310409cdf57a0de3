// Takes the README's pictures of the window: run by tools/screenshots.sh under a virtual X server.
//
// Usage: veldrin-screenshots OUTPUT_FOLDER IMAGE_FOLDER [PREFIX]
// Each picture is made with a fresh window on a private settings store; IMAGE_FOLDER holds the images to list,
// of which "demo.d64" is mounted for the pictures that show a listing.
#include "mainwindow.h"
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// These three are set once in main before the first Session and only read afterwards, by save()
// and Session.
QString g_output;
QString g_images;
QString g_prefix;

// Runs a nested event loop instead of sleeping, so the window goes on painting and its timers go
// on firing while the time passes.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Renders the widget itself rather than copying the screen, so a window lying over it does not
// show. With the prefix "dark-" and the name "start" the file is dark-start.png in the output
// folder.
bool save(QWidget* widget, const QString& name)
{
    const QString path = QDir(g_output).filePath(g_prefix + name + QStringLiteral(".png"));
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// A window on a store of its own, with the given settings; shown at its default size.
struct Session
{
    explicit Session(const QMap<QString, QVariant>& settings)
    {
        // setPath only reaches QSettings objects created after it, so the redirection comes before
        // the store below and before the window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
        QSettings settingsStore;
        settingsStore.setValue(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
        settingsStore.setValue(QStringLiteral("imageDirectory"), g_images);
        settingsStore.setValue(QStringLiteral("lastProgramVersion"), QStringLiteral(VELDRIN_VERSION));
        // Written last, so a caller's entry replaces a default above that has the same key.
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            settingsStore.setValue(it.key(), it.value());
        settingsStore.sync();
        window = std::make_unique<MainWindow>();
        window->show();
        wait(400);
    }

    // Works the window's own widgets, found by object name, as a user would. A name that is not
    // listed is reported on standard output and nothing is mounted; the run goes on.
    void mount(const QString& name)
    {
        auto* list = window->findChild<QTreeView*>(QStringLiteral("dirList"));
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name) {
                list->selectionModel()->select(model->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                window->findChild<QPushButton*>(QStringLiteral("mountSelected"))->click();
                wait(300);
                return;
            }
        }
        std::printf("no %s in the image list\n", qPrintable(name));
    }

    // Opens a modal dialog by the trigger and takes its picture once it shows.
    void dialog(const std::function<void()>& open, const QString& name)
    {
        // Scheduled before open() because a modal dialog keeps that call from returning; the timer
        // then fires inside the dialog's own event loop. The name is captured by value.
        QTimer::singleShot(600, [name] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown) {
                std::printf("FAILED: no dialog for %s\n", qPrintable(name));
                return;
            }
            save(shown, name);
            // Ends the dialog's event loop, which lets open() return.
            shown->close();
        });
        open();
    }

    // Declared before the window because members are destroyed in reverse order: the folder with
    // the settings outlives the window using it.
    QTemporaryDir store;
    std::unique_ptr<MainWindow> window;
};

} // namespace

int main(int argc, char* argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER IMAGE_FOLDER [PREFIX]\n", argv[0]);
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    // Made absolute because it is stored as a setting, which should not depend on the working
    // directory.
    g_images = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    g_prefix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QDir().mkpath(g_output);

    // Needed before the first Session: a default-constructed QSettings derives its file from these
    // names.
    QCoreApplication::setOrganizationName(Startup::organizationName);
    QCoreApplication::setOrganizationDomain(Startup::organizationDomain);
    QCoreApplication::setApplicationName(Startup::applicationName);
    Startup::applyPreferredStyle();
    Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts);

    {
        Session start({});
        save(start.window.get(), QStringLiteral("start"));
        start.mount(QStringLiteral("demo.d64"));
        save(start.window.get(), QStringLiteral("mounted-d64"));
        // A prefixed run ends here with two pictures, without the dialogs and themes.
        if (!g_prefix.isEmpty())
            return 0;
        start.dialog([&start] { start.window->findChild<QAction*>(QStringLiteral("actionSettings"))->trigger(); },
                     QStringLiteral("settings-dialog"));
        start.dialog([&start] { start.window->findChild<QPushButton*>(QStringLiteral("filterSetup"))->click(); },
                     QStringLiteral("log-filter-dialog"));
    }

    // The first two columns become settings, the third the picture's name. Three entries share the
    // palette "vice" and differ only in the machine.
    const struct {
        const char* machine;
        const char* palette;
        const char* file;
    } themes[] = {
        {"VIC 20", "vic20", "theme-vic20"},   {"C 64", "vice", "theme-c64"},
        {"C 128", "vice", "theme-c128"},      {"C 128 (80 Col)", "vice", "theme-c128-80"},
        {"Plus 4", "plus4", "theme-plus4"},
    };
    for (const auto& theme : themes) {
        // Each pass destroys its window and store before the next one redirects the settings paths
        // again.
        Session session({{QStringLiteral("cbmMachine"), QString::fromLatin1(theme.machine)},
                         {QStringLiteral("emulatorPalette"), QString::fromLatin1(theme.palette)}});
        save(session.window.get(), QString::fromLatin1(theme.file));
    }
    return 0;
}
