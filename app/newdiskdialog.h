// Asks for the name and ID of a new disk, as a HEADER or N: command gives them: a name of up to 16
// characters, an ID of two.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class NewDiskDialog : public QDialog
{
    Q_OBJECT
public:
    NewDiskDialog(const QString& name, const QString& id, QWidget* parent = nullptr);

    // As typed, in the capitals a Commodore listing shows.
    QString diskName() const;
    QString diskId() const;

    static constexpr int nameLength = 16;
    static constexpr int idLength = 2;

private:
    QLineEdit* m_name;
    QLineEdit* m_id;
};
