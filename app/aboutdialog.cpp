// The About window.
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "smallscreen.h"

#include <QPushButton>

AboutDialog::AboutDialog(const QString& about, const QString& history, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    SmallScreen::resizeToFit(this, size());
    ui->m_aboutText->setHtml(about);
    ui->m_history->setVisible(!history.isEmpty());
    // Both texts are captured by copy, as the constructor's references may be gone when the button
    // is toggled.
    connect(ui->m_history, &QPushButton::toggled, this, [this, about, history](bool shown) {
        ui->m_aboutText->setHtml(shown ? history : about);
    });
}

AboutDialog::~AboutDialog()
{
    // The form object is no QObject, so no parent deletes it; its widgets belong to the dialog.
    delete ui;
}
