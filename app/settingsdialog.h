// The modal dialog that edits the drive's record (port, speed, board configuration, image folder) and the
// screen's look (border, machine, palette).
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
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

    // The machines and palettes to choose from, each as its shown name and its settings key; the look's are
    // selected. Without them the dialog offers none and OK keeps the look's.
    using Choices = QList<QPair<QString, QString>>;
    void offerLooks(const Choices& machines, const Choices& palettes);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_Ok_clicked();
    void on_browseImageDir_clicked();

private:
    static void selectEntry(QComboBox* box, const QString& text);
    static void offer(QComboBox* box, const Choices& choices, const QString& key);
    // The key of the box's current entry, or current where none is.
    static QString keyOf(const QComboBox* box, const QString& current);
    static unsigned int numberOf(const QComboBox* box, unsigned int current);

    Ui::SettingsDialog* ui;
    AppSettings& m_settings;
    WindowSettings& m_look;
    QIntValidator* m_borderValidator;
    bool m_sized = false;
};
