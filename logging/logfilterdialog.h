// The log filter dialog: switches facilities and severity levels of the event log on and off, live.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVector>

class QListWidgetItem;

namespace Ui {
class LogFilterSetup;
}

// Edits the logger's own filter map and table in place, so every click takes effect at once; there is no
// cancel.
class LogFilterSetup : public QDialog
{
    Q_OBJECT
public:
    LogFilterSetup(QMap<QString, bool>& facilities, QVector<bool>& levels, QWidget* parent = nullptr);
    ~LogFilterSetup() override;

    LogFilterSetup(const LogFilterSetup&) = delete;
    LogFilterSetup& operator=(const LogFilterSetup&) = delete;

private slots:
    void on_m_facilityFilterList_itemChanged(QListWidgetItem* item);
    void on_m_severityFilterList_itemChanged(QListWidgetItem* item);
    void on_m_close_clicked();

private:
    QMap<QString, bool>& m_facilities;
    QVector<bool>& m_levels;
    Ui::LogFilterSetup* ui;
};
