// The CBM screen's text view.
#include "qcmdtextedit.h"

#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>

QCmdTextEdit::QCmdTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    // A Commodore screen shows capitals only.
    QTextCharFormat format = currentCharFormat();
    format.setFontCapitalization(QFont::AllUppercase);
    QTextCursor cursor = textCursor();
    cursor.setCharFormat(format);
    setTextCursor(cursor);
    setCurrentCharFormat(format);
    setInputMethodHints(inputMethodHints() | Qt::ImhPreferUppercase);
}

QCmdTextEdit::~QCmdTextEdit() = default;

int QCmdTextEdit::currentLineNumber() const
{
    return textCursor().blockNumber() + 1;
}

void QCmdTextEdit::keyPressEvent(QKeyEvent* event)
{
    // The screen editor's keys (RETURN issues the line under the cursor) are not handled yet.
    QTextEdit::keyPressEvent(event);
}
