// The modal dialog that edits the settings record: port, speed, board configuration, image folder, border.
#pragma once

#include <QDialog>
#include <QList>
#include <QSerialPortInfo>

struct AppSettings;
class QComboBox;
class QIntValidator;

namespace Ui {
class SettingsDialog;
}

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    SettingsDialog(QList<QSerialPortInfo>& ports, AppSettings& settings, QWidget* parent = nullptr);
    ~SettingsDialog() override;

private slots:
    void on_Ok_clicked();
    void on_browseImageDir_clicked();

private:
    static void selectEntry(QComboBox* box, const QString& text);
    static unsigned int numberOf(const QComboBox* box, unsigned int current);

    Ui::SettingsDialog* ui;
    AppSettings& m_settings;
    QIntValidator* m_borderValidator;
};
