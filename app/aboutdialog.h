// The About window: the program's description, version, licence and authors beside the program icon, and
// its version history one click away.
#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows about (rich text); the history button shows history instead, and about again when released.
    AboutDialog(const QString& about, const QString& history, QWidget* parent = nullptr);
    ~AboutDialog() override;

private:
    Ui::AboutDialog* ui;
};
