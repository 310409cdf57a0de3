// The log filter dialog, and the logger's entry to it (kept here so that the logger core needs no widgets).
#include "logfilterdialog.h"
#include "ui_logfilterdialog.h"

#include "logger.h"

#include <QListWidgetItem>

namespace {
// The severity rows run from success down to error, the reverse of the level values.
constexpr int severityRows = 4;

int levelOfRow(int row)
{
    return Logging::LevelSuccess - row;
}
} // namespace

LogFilterSetup::LogFilterSetup(QMap<QString, bool>& facilities, QVector<bool>& levels, QWidget* parent)
    : QDialog(parent)
    , m_facilities(facilities)
    , m_levels(levels)
    , ui(new Ui::LogFilterSetup)
{
    ui->setupUi(this);

    // Setting a check state fires the item-changed handlers; they write back the value just read.
    for (auto it = m_facilities.cbegin(); it != m_facilities.cend(); ++it) {
        auto* item = new QListWidgetItem(it.key());
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(it.value() ? Qt::Checked : Qt::Unchecked);
        ui->m_facilityFilterList->addItem(item);
    }
    for (int row = 0; row < severityRows && row < ui->m_severityFilterList->count(); ++row) {
        const int level = levelOfRow(row);
        const bool enabled = level < m_levels.size() ? m_levels.at(level) : true;
        ui->m_severityFilterList->item(row)->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    }
}

LogFilterSetup::~LogFilterSetup()
{
    delete ui;
}

void LogFilterSetup::on_m_facilityFilterList_itemChanged(QListWidgetItem* item)
{
    // Items are added before their state is set, so the map entry always exists; never create one here.
    auto it = m_facilities.find(item->text());
    if (it != m_facilities.end())
        it.value() = item->checkState() == Qt::Checked;
}

void LogFilterSetup::on_m_severityFilterList_itemChanged(QListWidgetItem* item)
{
    const int level = levelOfRow(ui->m_severityFilterList->row(item));
    if (level >= 0 && level < m_levels.size())
        m_levels[level] = item->checkState() == Qt::Checked;
}

void LogFilterSetup::on_m_close_clicked()
{
    close();
}

void Logging::Logger::configureFilters(QWidget* parent)
{
    LogFilterSetup dialog(m_facilityFilters, m_levelFilters, parent);
    dialog.exec();
}
