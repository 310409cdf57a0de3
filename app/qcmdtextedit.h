// The CBM screen: a text view that behaves like a Commodore screen editor and issues typed lines as commands.
#pragma once

#include <QTextEdit>

class QCmdTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit QCmdTextEdit(QWidget* parent = nullptr);
    ~QCmdTextEdit() override;

    // The number of the text block that holds the cursor, counting from 1.
    int currentLineNumber() const;

signals:
    void commandIssued(const QString& command);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
