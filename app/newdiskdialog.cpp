// The new disk's name and ID dialog.
#include "newdiskdialog.h"

#include "smallscreen.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

// Two line edits, filled with shortened capitals, hold the name and ID until the caller reads them
// back. The lengths are upper limits only, so OK also accepts shorter or empty text.
NewDiskDialog::NewDiskDialog(const QString& name, const QString& id, QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(name.left(nameLength).toUpper(), this))
    , m_id(new QLineEdit(id.left(idLength).toUpper(), this))
{
    setWindowTitle(tr("New disk image"));
    m_name->setObjectName(QStringLiteral("diskName"));
    m_name->setMaxLength(nameLength);
    m_id->setObjectName(QStringLiteral("diskId"));
    m_id->setMaxLength(idLength);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Disk name"), m_name);
    form->addRow(tr("Disk ID"), m_id);
    form->addRow(buttons);
    // Comes after the rows are added, since the size hint is worked out from the layout's
    // contents.
    SmallScreen::resizeToFit(this, sizeHint());
}

QString NewDiskDialog::diskName() const
{
    // Typing isn't capitalised in the field, so it's done on reading: "games" is returned as
    // "GAMES".
    return m_name->text().toUpper();
}

QString NewDiskDialog::diskId() const
{
    return m_id->text().toUpper();
}
