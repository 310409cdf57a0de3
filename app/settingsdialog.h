// The modal dialog that edits the drive's record (port, speed, board configuration, image folder) and the border.
#pragma once

#include <QDialog>
#include <QList>
#include <QSerialPortInfo>

struct AppSettings;
struct WindowSettings;
class QComboBox;
class QIntValidator;

namespace Ui {
class SettingsDialog;
}

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    SettingsDialog(QList<QSerialPortInfo>& ports, AppSettings& settings, WindowSettings& look,
                   QWidget* parent = nullptr);
    ~SettingsDialog() override;

private slots:
    void on_Ok_clicked();
    void on_browseImageDir_clicked();

private:
    static void selectEntry(QComboBox* box, const QString& text);
    static unsigned int numberOf(const QComboBox* box, unsigned int current);

    Ui::SettingsDialog* ui;
    AppSettings& m_settings;
    WindowSettings& m_look;
    QIntValidator* m_borderValidator;
};
