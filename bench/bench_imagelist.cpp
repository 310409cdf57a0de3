// How long the board's requests wait while the watched image folder of a big collection changes: a board
// thread asks for the status over a pseudo-terminal every few milliseconds and times each answer, while files
// come and go in the window's image folder. The same run measures the rebuild the window used to do (the
// whole list read and rebuilt on the event loop) on a second folder of the same size, as the baseline.
//
// Usage: bench_imagelist [files] (default 50000). Runs the window offscreen.
#include "boardplayer.h"
#include "drivers/hostnames.h"
#include "mainwindow.h"
#include "ptypair.h"
#include "settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int requestPauseMs = 2;
constexpr int changesPerPhase = 5;
constexpr int changeIntervalMs = 600;
constexpr int burstFiles = 1000;

bool fill(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("Game %1.d64").arg(i, 6, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// The image list as the window rebuilt it before: the folder read, sorted and turned into items, all on the
// event loop, at every change of the folder.
class SynchronousList
{
public:
    explicit SynchronousList(const QString& folder)
        : m_folder(folder)
    {
        m_view.setModel(&m_model);
        m_view.setRootIsDecorated(false);
        m_view.resize(300, 400);
        m_view.show();
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, [this] { rebuild(); });
        m_watcher.addPath(folder);
        rebuild();
    }

    void rebuild()
    {
        const QStringList patterns{QStringLiteral("*.D64"), QStringLiteral("*.T64"), QStringLiteral("*.PRG")};
        const QFileInfoList entries =
            QDir(m_folder).entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDot, QDir::Name | QDir::DirsFirst);
        QFileInfoList shown;
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() || HostNames::passesFilters(entry, patterns))
                shown.append(entry);
        }
        m_model.clear();
        m_model.setColumnCount(2);
        m_model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size (KiB)")});
        for (const QFileInfo& entry : qAsConst(shown)) {
            auto* name = new QStandardItem(entry.fileName());
            auto* size = new QStandardItem(entry.isDir() ? QStringLiteral("<DIR>")
                                                         : QString::number(static_cast<float>(entry.size()) / 1024.0F, 'f', 1));
            for (QStandardItem* item : {name, size}) {
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                if (entry.isDir()) {
                    QFont font = item->data(Qt::FontRole).value<QFont>();
                    font.setWeight(QFont::Bold);
                    item->setData(font, Qt::FontRole);
                }
            }
            m_model.appendRow({name, size});
        }
        for (int column = 0; column < m_model.columnCount(); ++column)
            m_view.resizeColumnToContents(column);
    }

private:
    QString m_folder;
    QStandardItemModel m_model;
    QTreeView m_view;
    QFileSystemWatcher m_watcher;
};

// The board: status requests one after the other, each answer timed, the times kept per phase.
class Board
{
public:
    explicit Board(PtyPair& pty)
        : m_pty(pty)
    {
    }

    void run()
    {
        BoardPlayer player(m_pty);
        if (player.connect(10000) < 0) {
            m_failed = true;
            return;
        }
        m_connected = true;
        while (!m_stop) {
            QElapsedTimer clock;
            clock.start();
            const int answer = player.status();
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (answer < 0) {
                m_failed = true;
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_delays.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(requestPauseMs));
        }
    }

    // The delays measured since the last call.
    std::vector<double> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> taken;
        taken.swap(m_delays);
        return taken;
    }

    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_connected {false};
    std::atomic<bool> m_failed {false};

private:
    PtyPair& m_pty;
    std::mutex m_mutex;
    std::vector<double> m_delays;
};

void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void runFor(int ms)
{
    waitFor([] { return false; }, ms);
}

void report(const char* phase, std::vector<double> delays)
{
    if (delays.empty()) {
        std::printf("%-46s no requests answered\n", phase);
        return;
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    const double p99 = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    std::printf("%-46s %6zu requests  median %7.3f ms  p99 %8.3f ms  longest %8.3f ms\n", phase, delays.size(),
                median, p99, delays.back());
}

// changesPerPhase times: one new file in the folder, then a pause in which the change is served.
void addFilesOneByOne(const QString& folder, const QString& prefix)
{
    for (int i = 0; i < changesPerPhase; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("%1 %2.d64").arg(prefix).arg(i)));
        file.open(QIODevice::WriteOnly);
        file.close();
        runFor(changeIntervalMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;

    QTemporaryDir root;
    const QString watched = QDir(root.path()).filePath(QStringLiteral("watched"));
    const QString baseline = QDir(root.path()).filePath(QStringLiteral("baseline"));
    QDir().mkpath(watched);
    QDir().mkpath(baseline);
    if (!fill(watched, files) || !fill(baseline, files)) {
        std::fprintf(stderr, "cannot write the folders\n");
        return 1;
    }

    SettingsStore store;
    PtyPair pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    store.set(QStringLiteral("portName"), pty.slavePath());
    store.set(QStringLiteral("imageDirectory"), watched);
    store.set(QStringLiteral("imageFilters"), QStringLiteral("*.D64,*.T64,*.PRG"));

    MainWindow window;
    window.show();
    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    waitFor([&] { return list->model()->rowCount() >= files; }, 60000);

    Board board(pty);
    std::thread boardThread([&board] { board.run(); });
    waitFor([&] { return board.m_connected || board.m_failed; }, 15000);
    if (!board.m_connected) {
        std::fprintf(stderr, "the board did not connect\n");
        board.m_stop = true;
        boardThread.join();
        return 1;
    }
    std::printf("%d files in the watched folder, a status request every %d ms\n", files, requestPauseMs);

    runFor(200);
    board.take();
    runFor(2000);
    report("no folder change", board.take());

    addFilesOneByOne(watched, QStringLiteral("Added"));
    report("window: one file added, 5 times", board.take());

    // Written by another program, as a copy of a collection would be: the event loop goes on meanwhile.
    std::thread writer([&watched] {
        for (int i = 0; i < burstFiles; ++i) {
            QFile file(QDir(watched).filePath(QStringLiteral("Burst %1.prg").arg(i)));
            file.open(QIODevice::WriteOnly);
        }
    });
    runFor(3000);
    writer.join();
    report("window: 1000 files written at once", board.take());
    const bool listRight = list->model()->rowCount() == files + changesPerPhase + burstFiles;

    // Typed one character at a time, as a user narrows the list and widens it again.
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("imageFilter"));
    const QString typed = QStringLiteral("*12?4*");
    for (int i = 1; i <= typed.size(); ++i) {
        filter->setText(typed.left(i));
        runFor(150);
    }
    for (int i = typed.size() - 1; i >= 0; --i) {
        filter->setText(typed.left(i));
        runFor(150);
    }
    report("window: filter typed and erased", board.take());

    {
        SynchronousList old(baseline);
        runFor(500);
        board.take();
        addFilesOneByOne(baseline, QStringLiteral("Added"));
        report("baseline, rebuilt on the event loop: 5 files", board.take());
    }

    board.m_stop = true;
    runFor(100);
    boardThread.join();
    std::printf("the window's list shows every file: %s\n", listRight ? "yes" : "NO");
    return board.m_failed || !listRight ? 1 : 0;
}
