// Cost of the window's event log: a message logged and shown, the stall when a full log drops its oldest
// messages, and the process's size with the log full; a rich-text view fed as the log once was is the baseline.
#include "logging/logger.h"
#include "logging/logmodel.h"
#include "logview.h"
#include "mainwindow.h"
#include "settingsstore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int fullLog = LogPane::MAX_LOG_MESSAGES;

// A message as the board's traffic logs them, some 60 letters.
QString messageText(int i)
{
    return QStringLiteral("processReadFileRequest, chunk %1 of GAME.PRG, 254 bytes").arg(i);
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The window as the program shows it (on the off-screen platform), with a settings store of its own.
struct ShownWindow {
    SettingsStore store;
    std::unique_ptr<MainWindow> window;
    LogView* view = nullptr;

    ShownWindow()
    {
        store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
        store.set(QStringLiteral("imageDirectory"), store.path());
        window = std::make_unique<MainWindow>();
        window->resize(900, 700);
        window->show();
        view = window->findChild<LogView*>(QStringLiteral("log"));
        settle();
    }

    // What the event loop does once a batch is due: the rows in, laid out and drawn.
    void settle() const
    {
        view->logModel()->flush();
        QCoreApplication::processEvents();
    }

    // Batches of a thousand, as a busy board's 50 ms bring.
    void fill(int count) const
    {
        for (int i = 0; i < count; ++i) {
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, messageText(i));
            if (i % 1000 == 999)
                settle();
        }
        settle();
    }
};

// The process with the log full: the whole window's resident size and the heap each message costs.
void BM_ResidentWithFullLog(benchmark::State& state)
{
    for (auto _ : state) {
        state.counters["VmRSS_MiB_before_window"] = residentMiB();
        ShownWindow shown;
        state.counters["VmRSS_MiB_empty_log"] = residentMiB();
        const double heapBefore = heapBytes();
        shown.fill(fullLog);
        // And once more, so that the ring has dropped a whole log's worth.
        shown.fill(fullLog);
        state.counters["VmRSS_MiB"] = residentMiB();
        state.counters["heap_bytes_per_message"] = (heapBytes() - heapBefore) / fullLog;
        state.counters["messages"] = shown.window->logPane().messageCount();
    }
}
BENCHMARK(BM_ResidentWithFullLog)->Iterations(1)->Unit(benchmark::kMillisecond);

// One message logged and shown in a full log; every batchSize messages the view takes its batch, lays it
// out and draws it.
void BM_LogAppendWindow(benchmark::State& state)
{
    const int batchSize = static_cast<int>(state.range(0));
    ShownWindow shown;
    shown.fill(fullLog);
    int i = 0;
    for (auto _ : state) {
        Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, messageText(++i));
        if (i % batchSize == 0)
            shown.settle();
    }
    shown.settle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAppendWindow)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The whole view painted again (as an expose, a click or a scroll bar drag paints it) after each new message
// in a full log that follows its end: the texts of the rows in view are laid out or found laid out.
void BM_LogViewFullRepaint(benchmark::State& state)
{
    ShownWindow shown;
    shown.fill(fullLog);
    int i = 0;
    for (auto _ : state) {
        Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, messageText(++i));
        shown.settle();
        shown.view->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogViewFullRepaint)->Unit(benchmark::kMicrosecond);

// The log as it was: a rich-text view, three coloured inserts per message, drawn every batchSize messages.
// It starts empty (filling it to 20,000 would take tens of seconds), which flatters it.
void BM_LogAppendRichTextBaseline(benchmark::State& state)
{
    const int batchSize = static_cast<int>(state.range(0));
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.document()->setUndoRedoEnabled(false);
    edit.resize(900, 300);
    edit.show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        edit.moveCursor(QTextCursor::End);
        edit.setTextColor(Qt::darkGray);
        edit.insertPlainText(QStringLiteral("2026-06-30 14:03:27:045"));
        edit.setFontWeight(QFont::Bold);
        edit.setTextColor(Qt::blue);
        edit.insertPlainText(QStringLiteral(" I IFACE "));
        edit.setFontWeight(QFont::Normal);
        edit.setTextColor(Qt::darkBlue);
        edit.insertPlainText(messageText(++i) + QLatin1Char('\n'));
        if (i % batchSize == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAppendRichTextBaseline)->Arg(1)->Arg(100)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The longest a full log holds the window up while it drops its oldest messages: each iteration is one
// batch of batchSize new messages taken, laid out and drawn; the worst one is reported.
void BM_FullLogBatchStall(benchmark::State& state)
{
    const int batchSize = static_cast<int>(state.range(0));
    ShownWindow shown;
    shown.fill(fullLog);
    double worstMs = 0;
    double worstFlushMs = 0;
    double sumFlush = 0;
    double sumAll = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 0; n < batchSize; ++n)
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, messageText(++i));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        shown.view->logModel()->flush();
        const double flushed = timer.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        const double all = timer.nsecsElapsed() / 1e6;
        worstMs = std::max(worstMs, all);
        worstFlushMs = std::max(worstFlushMs, flushed);
        sumFlush += flushed;
        sumAll += all;
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_flush_ms"] = worstFlushMs;
    state.counters["mean_flush_ms"] = sumFlush / state.iterations();
    state.counters["mean_ms"] = sumAll / state.iterations();
}
BENCHMARK(BM_FullLogBatchStall)->Arg(1)->Arg(1000)->Arg(fullLog)->Iterations(60)->Unit(benchmark::kMillisecond);

// The other view that was weighed: a plain-text view with a block limit, fed one batch at a time. Its
// worst stall in a full view is what dropping the oldest blocks costs it.
void BM_FullPlainTextBatchStall(benchmark::State& state)
{
    const int batchSize = static_cast<int>(state.range(0));
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.document()->setUndoRedoEnabled(false);
    edit.setMaximumBlockCount(fullLog);
    edit.resize(900, 300);
    edit.show();
    QTextCharFormat time;
    time.setForeground(QColor(Qt::darkGray));
    QTextCharFormat level;
    level.setForeground(QColor(Qt::blue));
    level.setFontWeight(QFont::Bold);
    QTextCharFormat message;
    message.setForeground(QColor(Qt::darkBlue));
    int i = 0;
    const auto append = [&](int count) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (int n = 0; n < count; ++n) {
            if (!edit.document()->isEmpty())
                cursor.insertBlock();
            cursor.insertText(QStringLiteral("2026-06-30 14:03:27:045"), time);
            cursor.insertText(QStringLiteral(" I IFACE "), level);
            cursor.insertText(messageText(++i), message);
        }
        cursor.endEditBlock();
        QCoreApplication::processEvents();
    };
    append(fullLog);
    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        append(batchSize);
        worstMs = std::max(worstMs, timer.nsecsElapsed() / 1e6);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["VmRSS_MiB"] = residentMiB();
}
BENCHMARK(BM_FullPlainTextBatchStall)->Arg(1)->Arg(1000)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A window is drawn, but never on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
