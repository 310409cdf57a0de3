// A private settings store for window tests: the program's organisation and application names, with the
// user-scope store in a fresh temporary folder for the life of the fixture.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class SettingsStore
{
public:
    SettingsStore()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Brackenfol_Software"));
        QCoreApplication::setApplicationName(QStringLiteral("VELDRIN"));
        // A new folder each time, so no cached contents of an earlier store can show through.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        // The program's data folder (QStandardPaths::AppDataLocation) in there too; the one before comes back after.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    ~SettingsStore()
    {
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QString path() const { return m_dir.path(); }
    // The store as the program sees it.
    std::unique_ptr<QSettings> open() const { return std::make_unique<QSettings>(); }
    void set(const QString& key, const QVariant& value) const
    {
        QSettings store;
        store.setValue(key, value);
    }
    QVariant value(const QString& key) const
    {
        QSettings store;
        return store.value(key);
    }
    bool contains(const QString& key) const
    {
        QSettings store;
        return store.contains(key);
    }

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};
