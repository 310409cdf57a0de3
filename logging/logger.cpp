// The process-wide logger: filtering, time stamps and delivery to the registered transports.
#include "logger.h"

#include <QDateTime>
#include <QSettings>

namespace Logging {

namespace {
const QString levelLetters = QStringLiteral("EWIS");
const QString filterGroup = QStringLiteral("logFilters");
const QString levelArray = QStringLiteral("logLevels");
const QString levelEnabledKey = QStringLiteral("isEnabled");
constexpr int levelCount = 4;
} // namespace

Logger::Logger()
    : m_levelFilters(levelCount, true)
{
}

Logger::~Logger() = default;

void Logger::log(const QString& facility, const QString& message, LogLevelE level)
{
    // Both filters are checked before anything is formatted: a filtered message costs two lookups.
    auto facilityIt = m_facilityFilters.find(facility);
    if (facilityIt == m_facilityFilters.end())
        m_facilityFilters.insert(facility, true);
    else if (!facilityIt.value())
        return;

    const int clamped = (static_cast<int>(level) > LevelSuccess || static_cast<int>(level) < 0)
                            ? static_cast<int>(LevelInfo)
                            : static_cast<int>(level);
    if (clamped < m_levelFilters.size() && !m_levelFilters.at(clamped))
        return;

    // Nothing is formatted for nobody.
    if (m_transports.isEmpty())
        return;

    const QString time = timeStamp();
    const QString levelAndFacility = levelLetters.at(clamped) + QLatin1Char(' ') + facility;

    // A copy, so that a transport that (un)registers itself while being called cannot upset the walk.
    const QList<ILogTransport*> transports = m_transports;
    for (ILogTransport* transport : transports) {
        transport->appendTime(time);
        transport->appendLevelAndFacility(static_cast<LogLevelE>(clamped), levelAndFacility);
        transport->appendMessage(message);
    }
}

QString Logger::timeStamp()
{
    // Date and time are formatted once a second; only the milliseconds are new for each message of a busy
    // board, and formatting the whole stamp was over a third of what a message cost.
    const QDateTime now = localNow();
    const qint64 second = now.toMSecsSinceEpoch() / 1000;
    if (m_stampSecondFormatted.isEmpty() || second != m_stampSecond) {
        m_stampSecondFormatted = now.date().toString(QStringLiteral("yyyy-MM-dd"))
                                 + now.time().toString(QStringLiteral(" hh:mm:ss:"));
        m_stampSecond = second;
    }
    return m_stampSecondFormatted + QString::number(now.time().msec()).rightJustified(3, QLatin1Char('0'));
}

QDateTime Logger::localNow()
{
    // The local offset from UTC is looked up at most once a second: a time-zone lookup per message cost
    // more than the rest of the message. The clock going back also asks anew.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (m_offsetCheckedAtMs < 0 || nowMs - m_offsetCheckedAtMs >= 1000 || nowMs < m_offsetCheckedAtMs) {
        m_utcOffsetSeconds = QDateTime::fromMSecsSinceEpoch(nowMs).offsetFromUtc();
        m_offsetCheckedAtMs = nowMs;
    }
    return QDateTime::fromMSecsSinceEpoch(nowMs + qint64(m_utcOffsetSeconds) * 1000, Qt::UTC);
}

bool Logger::addTransport(ILogTransport* transport)
{
    if (m_transports.contains(transport))
        return false;
    m_transports.append(transport);
    return true;
}

bool Logger::removeTransport(ILogTransport* transport)
{
    return m_transports.removeOne(transport);
}

void Logger::saveFilters(QSettings& settings) const
{
    settings.beginGroup(filterGroup);
    for (auto it = m_facilityFilters.cbegin(); it != m_facilityFilters.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();

    settings.beginWriteArray(levelArray);
    for (int i = 0; i < m_levelFilters.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(levelEnabledKey, m_levelFilters.at(i));
    }
    settings.endArray();
}

void Logger::loadFilters(QSettings& settings)
{
    settings.beginGroup(filterGroup);
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys)
        m_facilityFilters[key] = settings.value(key).toBool();
    settings.endGroup();

    const int stored = settings.beginReadArray(levelArray);
    if (m_levelFilters.size() < stored)
        m_levelFilters.resize(stored);
    for (int i = 0; i < stored; ++i) {
        settings.setArrayIndex(i);
        m_levelFilters[i] = settings.value(levelEnabledKey, true).toBool();
    }
    settings.endArray();
}

Logger* loggerInstance()
{
    static Logger instance;
    return &instance;
}

void Log(const QString& facility, LogLevelE level, const QString& message)
{
    loggerInstance()->log(facility, message, level);
}

} // namespace Logging
