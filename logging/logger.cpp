// The process-wide logger: filtering, time stamps and delivery to the registered transports.
#include "logger.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>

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

void Logger::log(const QString& plainFacility, const QString& message, LogLevelE level)
{
    const QString facility = m_source.isEmpty() ? plainFacility : plainFacility + QLatin1Char('@') + m_source;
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

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Held, or while held messages are handed on (a transport may log): behind those that wait.
    if (m_holds > 0 || m_deliveringHeld) {
        m_held.push_back(HeldMessage{facility, message, clamped, now});
        return;
    }
    deliver(facility, message, clamped, now);
}

void Logger::deliver(const QString& facility, const QString& message, int level, qint64 msecsSinceEpoch)
{
    const QString time = timeStamp(msecsSinceEpoch);
    const QString levelAndFacilityText = levelAndFacility(level, facility);

    // A copy, so that a transport that (un)registers itself while being called cannot upset the walk.
    const QList<ILogTransport*> transports = m_transports;
    for (ILogTransport* transport : transports) {
        transport->appendTime(time);
        transport->appendLevelAndFacility(static_cast<LogLevelE>(level), levelAndFacilityText);
        transport->appendMessage(message);
    }
}

void Logger::hold()
{
    ++m_holds;
}

void Logger::release()
{
    if (m_holds == 0)
        return;
    if (--m_holds == 0)
        deliverHeld();
}

void Logger::deliverHeld()
{
    if (m_deliveringHeld)
        return;
    m_deliveringHeld = true;
    // What a transport logs meanwhile joins the end of the queue; a hold taken meanwhile stops the walk, and
    // its release goes on with what is left.
    std::size_t next = 0;
    while (next < m_held.size() && m_holds == 0) {
        const HeldMessage held = std::move(m_held[next]);
        ++next;
        deliver(held.facility, held.message, held.level, held.msecsSinceEpoch);
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(next));
    m_deliveringHeld = false;
}

const QString& Logger::levelAndFacility(int level, const QString& facility)
{
    // A drive logs under a few facilities; a message of each level mostly names the last one's again.
    QString& text = m_lastLevelAndFacility[level];
    if (text.isEmpty() || m_lastFacility[level] != facility) {
        m_lastFacility[level] = facility;
        text = levelLetters.at(level) + QLatin1Char(' ') + facility;
    }
    return text;
}

QString Logger::timeStamp(qint64 msecsSinceEpoch)
{
    // Date and time are formatted once a second; only the milliseconds are new for each message of a busy
    // board, and formatting the whole stamp was over a third of what a message cost.
    const qint64 local = msecsSinceEpoch + qint64(utcOffsetAt(msecsSinceEpoch)) * 1000;
    qint64 second = local / 1000;
    int msec = static_cast<int>(local % 1000);
    if (msec < 0) {
        msec += 1000;
        --second;
    }
    if (m_stampSecondFormatted.isEmpty() || second != m_stampSecond) {
        const QDateTime then = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC);
        m_stampSecondFormatted = then.date().toString(QStringLiteral("yyyy-MM-dd"))
                                 + then.time().toString(QStringLiteral(" hh:mm:ss:"));
        m_stampSecond = second;
    }
    const int length = m_stampSecondFormatted.size();
    QString stamp(length + 3, Qt::Uninitialized);
    QChar* out = stamp.data();
    std::copy(m_stampSecondFormatted.constData(), m_stampSecondFormatted.constData() + length, out);
    out[length] = QLatin1Char(static_cast<char>('0' + msec / 100));
    out[length + 1] = QLatin1Char(static_cast<char>('0' + msec / 10 % 10));
    out[length + 2] = QLatin1Char(static_cast<char>('0' + msec % 10));
    return stamp;
}

int Logger::utcOffsetAt(qint64 msecsSinceEpoch)
{
    // The local offset from UTC is looked up at most once a second: a time-zone lookup per message cost
    // more than the rest of the message. The clock going back also asks anew.
    if (m_offsetCheckedAtMs < 0 || msecsSinceEpoch - m_offsetCheckedAtMs >= 1000
        || msecsSinceEpoch < m_offsetCheckedAtMs) {
        m_utcOffsetSeconds = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).offsetFromUtc();
        m_offsetCheckedAtMs = msecsSinceEpoch;
    }
    return m_utcOffsetSeconds;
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

SourceScope::SourceScope(const QString& source)
    : m_previous(loggerInstance()->source())
{
    loggerInstance()->setSource(source);
}

SourceScope::~SourceScope()
{
    loggerInstance()->setSource(m_previous);
}

void Log(const QString& facility, LogLevelE level, const QString& message)
{
    loggerInstance()->log(facility, message, level);
}

bool MessageHold::hold()
{
    if (m_held)
        return false;
    m_held = true;
    loggerInstance()->hold();
    return true;
}

void MessageHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    loggerInstance()->release();
}

} // namespace Logging
