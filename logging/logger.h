// The process-wide logger: facilities, levels, filters and the transports that show messages.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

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

    bool addTransport(ILogTransport* transport);
    bool removeTransport(ILogTransport* transport);

    // Runs the modal filter dialog over the live filters. Defined with the dialog, in the widget layer,
    // so that the logger core itself does not depend on QtWidgets.
    void configureFilters(QWidget* parent);

    void saveFilters(QSettings& settings) const;
    void loadFilters(QSettings& settings);

    QMap<QString, bool>& facilityFilters() { return m_facilityFilters; }
    QVector<bool>& levelFilters() { return m_levelFilters; }

private:
    // Now as the log shows it: local "yyyy-MM-dd hh:mm:ss:zzz".
    QString timeStamp();
    // The local date and time of now, as a UTC value shifted by the local offset.
    QDateTime localNow();

    QList<ILogTransport*> m_transports;
    QMap<QString, bool> m_facilityFilters;
    QVector<bool> m_levelFilters;
    qint64 m_offsetCheckedAtMs = -1;
    int m_utcOffsetSeconds = 0;
    qint64 m_stampSecond = 0;
    QString m_stampSecondFormatted;
};

Logger* loggerInstance();

void Log(const QString& facility, LogLevelE level, const QString& message);

} // namespace Logging
