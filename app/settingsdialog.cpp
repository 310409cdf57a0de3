// The settings dialog: fills its controls from the record and copies them back when OK is pressed.
#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "smallscreen.h"
#include "iec/appsettings.h"
#include "windowsettings.h"

#include <QFileDialog>
#include <QIntValidator>
#include <QScrollBar>

namespace {
constexpr int minBorderWidth = 0;
constexpr int maxBorderWidth = 100;
} // namespace

SettingsDialog::SettingsDialog(QList<QSerialPortInfo>& ports, AppSettings& settings, WindowSettings& look,
                               QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::SettingsDialog)
    , m_settings(settings)
    , m_look(look)
    , m_borderValidator(new QIntValidator(minBorderWidth, maxBorderWidth, this))
{
    ui->setupUi(this);

    for (const QSerialPortInfo& port : qAsConst(ports))
        ui->comPort->addItem(port.portName());
    // The port box is editable, so a device path that no enumeration lists (a udev link, a bridge) can be
    // typed; a stored name without an entry is shown as it is, and OK keeps it.
    selectEntry(ui->comPort, m_settings.portName);
    if (ui->comPort->currentIndex() < 0)
        ui->comPort->setEditText(m_settings.portName);

    selectEntry(ui->baudRate, QString::number(m_settings.baudRate));
    selectEntry(ui->deviceNumber, QString::number(m_settings.deviceNumber));
    selectEntry(ui->atnPin, QString::number(m_settings.atnPin));
    selectEntry(ui->dataPin, QString::number(m_settings.dataPin));
    selectEntry(ui->clockPin, QString::number(m_settings.clockPin));
    selectEntry(ui->resetPin, QString::number(m_settings.resetPin));
    selectEntry(ui->srqInPin, QString::number(m_settings.srqInPin));

    ui->imageFilters->setText(m_settings.imageFilters);
    ui->showDirs->setChecked(m_settings.showDirectories);
    ui->browseWholeFileSystem->setChecked(m_settings.browseWholeFileSystem);
    ui->traceLeavesFileDataOut->setChecked(m_settings.traceLeavesFileDataOut);
    ui->writableImages->setChecked(m_settings.writableImages);
    ui->jiffyDos->setChecked(m_settings.jiffyDos);
    ui->imageDir->setText(m_settings.imageDirectory);
    ui->borderWidth->setValidator(m_borderValidator);
    ui->borderWidth->setText(QString::number(m_look.cbmBorderWidth));
    offerLooks({}, {});
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_sized)
        return;
    m_sized = true;
    // As big as the groups want, where the screen has room; they scroll where it has not. Measured once they
    // are polished, as they are when the dialog first shows.
    const QMargins margins = layout()->contentsMargins();
    const QSize page = ui->settingsPage->sizeHint();
    const int buttons = ui->horizontalLayout->sizeHint().height() + layout()->spacing();
    const int scrollBar = ui->settingsScroll->verticalScrollBar()->sizeHint().width();
    SmallScreen::resizeToFit(this, QSize(page.width() + margins.left() + margins.right() + scrollBar,
                                         page.height() + buttons + margins.top() + margins.bottom()));
}

void SettingsDialog::offerLooks(const Choices& machines, const Choices& palettes)
{
    offer(ui->cbmMachine, machines, m_look.cbmMachine);
    offer(ui->emulatorPalette, palettes, m_look.emulatorPalette);
    for (QWidget* widget : {static_cast<QWidget*>(ui->cbmMachine), static_cast<QWidget*>(ui->labelMachine)})
        widget->setVisible(!machines.isEmpty());
    for (QWidget* widget : {static_cast<QWidget*>(ui->emulatorPalette), static_cast<QWidget*>(ui->labelPalette)})
        widget->setVisible(!palettes.isEmpty());
}

void SettingsDialog::offer(QComboBox* box, const Choices& choices, const QString& key)
{
    box->clear();
    for (const auto& choice : choices)
        box->addItem(choice.first, choice.second);
    // As the menus match a stored key: ignoring case.
    box->setCurrentIndex(box->findData(key, Qt::UserRole, Qt::MatchFixedString));
}

QString SettingsDialog::keyOf(const QComboBox* box, const QString& current)
{
    return box->currentIndex() < 0 ? current : box->currentData().toString();
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

void SettingsDialog::selectEntry(QComboBox* box, const QString& text)
{
    // Exact and case-sensitive; a value without an entry leaves the box without a current entry.
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

unsigned int SettingsDialog::numberOf(const QComboBox* box, unsigned int current)
{
    // A box left without a current entry (its stored value has none) keeps that value, so that OK on an
    // untouched dialog does not turn a hand-set speed or pin into 0.
    if (box->currentIndex() < 0)
        return current;
    return box->currentText().toUInt();
}

void SettingsDialog::on_Ok_clicked()
{
    m_settings.deviceNumber = static_cast<unsigned short>(numberOf(ui->deviceNumber, m_settings.deviceNumber));
    m_settings.baudRate = numberOf(ui->baudRate, m_settings.baudRate);
    m_settings.portName = ui->comPort->currentText();
    m_settings.atnPin = numberOf(ui->atnPin, m_settings.atnPin);
    m_settings.dataPin = numberOf(ui->dataPin, m_settings.dataPin);
    m_settings.clockPin = numberOf(ui->clockPin, m_settings.clockPin);
    m_settings.resetPin = numberOf(ui->resetPin, m_settings.resetPin);
    m_settings.srqInPin = numberOf(ui->srqInPin, m_settings.srqInPin);
    m_settings.imageFilters = ui->imageFilters->text();
    m_settings.showDirectories = ui->showDirs->isChecked();
    m_settings.browseWholeFileSystem = ui->browseWholeFileSystem->isChecked();
    m_settings.traceLeavesFileDataOut = ui->traceLeavesFileDataOut->isChecked();
    m_settings.writableImages = ui->writableImages->isChecked();
    m_settings.jiffyDos = ui->jiffyDos->isChecked();
    m_settings.imageDirectory = ui->imageDir->text();
    // The validator still lets a number of the right length but beyond the range (150) stand while typing.
    m_look.cbmBorderWidth = static_cast<unsigned short>(
        qBound(minBorderWidth, ui->borderWidth->text().toInt(), maxBorderWidth));
    m_look.cbmMachine = keyOf(ui->cbmMachine, m_look.cbmMachine);
    m_look.emulatorPalette = keyOf(ui->emulatorPalette, m_look.emulatorPalette);
    accept();
}

void SettingsDialog::on_browseImageDir_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Folder for your D64/T64/PRG/SID images"),
                                                             ui->imageDir->text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        ui->imageDir->setText(folder);
}
