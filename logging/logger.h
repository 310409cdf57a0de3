// The process-wide logger: facilities, levels, filters and the transports that show messages.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

class QSettings;
class QWidget;

namespace Logging {

enum LogLevelE {
    LevelError = 0,
    LevelWarning = 1,
    LevelInfo = 2,
    LevelSuccess = 3,
};

// A sink for formatted messages. Every delivered message arrives as exactly these three calls, in order.
class ILogTransport
{
public:
    virtual void appendTime(const QString& time) = 0;
    virtual void appendLevelAndFacility(LogLevelE level, const QString& levelAndFacility) = 0;
    virtual void appendMessage(const QString& message) = 0;
};

class Logger : public QObject
{
    Q_OBJECT
public:
    Logger();
    ~Logger() override;

    void log(const QString& facility, const QString& message, LogLevelE level);

    // Held, messages are taken as ever (filtered, their time noted) but reach the transports only once the
    // last hold is let go, in the order they came. A drive holds them while it answers the board, so that
    // the answer goes out before the log's work is done. Holds nest; see MessageHold.
    void hold();
    void release();
    bool isHeld() const { return m_holds > 0; }

    bool addTransport(ILogTransport* transport);
    bool removeTransport(ILogTransport* transport);

    // Runs the modal filter dialog over the live filters. Defined with the dialog, in the widget layer,
    // so that the logger core itself does not depend on QtWidgets.
    void configureFilters(QWidget* parent);

    void saveFilters(QSettings& settings) const;
    void loadFilters(QSettings& settings);

    QMap<QString, bool>& facilityFilters() { return m_facilityFilters; }
    QVector<bool>& levelFilters() { return m_levelFilters; }

    // The name of the board whose work is being done (see SourceScope), empty for none.
    const QString& source() const { return m_source; }
    void setSource(const QString& source) { m_source = source; }

private:
    // A message taken while held.
    struct HeldMessage {
        QString facility;
        QString message;
        int level;
        qint64 msecsSinceEpoch;
    };

    void deliver(const QString& facility, const QString& message, int level, qint64 msecsSinceEpoch);
    void deliverHeld();
    // A moment as the log shows it: local "yyyy-MM-dd hh:mm:ss:zzz".
    QString timeStamp(qint64 msecsSinceEpoch);
    // The local offset from UTC at that moment, in seconds.
    int utcOffsetAt(qint64 msecsSinceEpoch);
    // "L FACILITY": made anew only when a level's facility differs from its last message's.
    const QString& levelAndFacility(int level, const QString& facility);

    QList<ILogTransport*> m_transports;
    QMap<QString, bool> m_facilityFilters;
    QVector<bool> m_levelFilters;
    qint64 m_offsetCheckedAtMs = -1;
    int m_utcOffsetSeconds = 0;
    qint64 m_stampSecond = 0;
    QString m_stampSecondFormatted;
    QString m_lastFacility[4];
    QString m_lastLevelAndFacility[4];
    QString m_source;
    int m_holds = 0;
    bool m_deliveringHeld = false;
    std::vector<HeldMessage> m_held;
};

// One hold on the logger's messages (see Logger::hold()): taken by hold(), let go by release() or at the end;
// either may be called again, only a change counts.
class MessageHold
{
public:
    MessageHold() = default;
    ~MessageHold() { release(); }
    // Answers whether it took the hold now (false when it held already).
    bool hold();
    void release();
    bool isHeld() const { return m_held; }

    MessageHold(const MessageHold&) = delete;
    MessageHold& operator=(const MessageHold&) = delete;

private:
    bool m_held = false;
};

// Names the board whose work is done while it lives: every message logged meanwhile carries the name after
// its facility ("IFACE@2"), filtered and stored as a facility of its own, so that a host serving several
// boards tells their messages apart. Scopes nest, the innermost naming; an empty name adds nothing.
class SourceScope
{
public:
    explicit SourceScope(const QString& source);
    ~SourceScope();

    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

private:
    QString m_previous;
};

Logger* loggerInstance();

void Log(const QString& facility, LogLevelE level, const QString& message);

} // namespace Logging
