// The About window.
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

// Builds the form before putting the caller's HTML into it, and frees it on destruction.
AboutDialog::AboutDialog(const QString& text, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->m_aboutText->setHtml(text);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}
