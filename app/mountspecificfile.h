// The dialog that asks for the path of any file to mount.
#pragma once

#include <QDialog>

namespace Ui {
class MountSpecificFile;
}

class MountSpecificFile : public QDialog
{
    Q_OBJECT
public:
    MountSpecificFile(const QString& initialPath, QWidget* parent = nullptr);
    ~MountSpecificFile() override;

    QString chosenFile() const;

private slots:
    void on_browseSingle_clicked();
    void on_mountSingle_clicked();
    void on_cancel_clicked();

private:
    Ui::MountSpecificFile* ui;
};
