// The mount-specific-file dialog; the path is handed on unchecked, the request handler judges it.
#include "mountspecificfile.h"
#include "ui_mountspecificfile.h"

#include "smallscreen.h"

#include <QFileDialog>

// One line edit holds the path: it starts as initialPath, browsing or typing changes it, and
// chosenFile reads it. The text is still there after a cancel, so callers must look at the
// dialog's result first.
MountSpecificFile::MountSpecificFile(const QString& initialPath, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::MountSpecificFile)
{
    // Creates the widgets used below and connects the on_..._clicked slots by name.
    ui->setupUi(this);
    ui->singleImageName->setText(initialPath);
    SmallScreen::resizeToFit(this, size());
}

MountSpecificFile::~MountSpecificFile()
{
    delete ui;
}

QString MountSpecificFile::chosenFile() const
{
    return ui->singleImageName->text();
}

void MountSpecificFile::on_browseSingle_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Please choose image to mount."),
                                                      ui->singleImageName->text(),
                                                      tr("CBM Images (*.d64 *.d71 *.d81 *.t64 *.m2i);;All files (*)"));
    // Cancelling the file dialog returns an empty string; the path already entered then stays.
    if (!file.isEmpty())
        ui->singleImageName->setText(file);
}

void MountSpecificFile::on_mountSingle_clicked()
{
    accept();
}

void MountSpecificFile::on_cancel_clicked()
{
    reject();
}
