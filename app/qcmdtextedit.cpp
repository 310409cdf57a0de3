// The CBM screen's text view: capitals only, the arrow glyphs, RETURN issues the line under the cursor and the
// screen keeps to a Commodore screen's rows.
#include "qcmdtextedit.h"

#include <QKeyEvent>
#include <QTextBlock>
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
    const QString text = event->text();
    if (text == QLatin1String("^") || text == QLatin1String("_")) {
        // Handed on as typed text, so overwrite mode replaces the character under the cursor as for any key.
        const QChar glyph(text == QLatin1String("^") ? upArrowGlyph : leftArrowGlyph);
        QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(glyph), event->isAutoRepeat(),
                           static_cast<ushort>(event->count()));
        QTextEdit::keyPressEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
        return;
    }

    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        issueLine();
        event->accept();
        return;
    case Qt::Key_Down:
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && textCursor().atEnd()) {
            // The last screen line scrolls up as on a Commodore screen.
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            cursor.movePosition(QTextCursor::End);
            setTextCursor(cursor);
            keepLastLines(screenRows);
            ensureCursorVisible();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTextEdit::keyPressEvent(event);
}

void QCmdTextEdit::issueLine()
{
    QTextCursor cursor = textCursor();
    QString line = cursor.block().text().trimmed();
    line.replace(QChar(leftArrowGlyph), QLatin1Char('_'));
    line.replace(QChar(upArrowGlyph), QLatin1Char('^'));
    const QString command = QString::fromLatin1(line.toLatin1().toUpper());

    // Any screen line can be issued again: RETURN above the last line only moves down to the next one.
    // On the last line the cursor has nowhere to go but a new line, as if it had been at the end.
    if (!cursor.atEnd() && cursor.movePosition(QTextCursor::NextBlock)) {
        setTextCursor(cursor);
    } else {
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
        keepLastLines(screenRows - 1);
        // A plain line break: with SHIFT the view would put a line separator inside the same screen line.
        QKeyEvent plainReturn(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QTextEdit::keyPressEvent(&plainReturn);
    }

    if (!command.isEmpty())
        emit commandIssued(command);
}

void QCmdTextEdit::keepLastLines(int count)
{
    const int excess = document()->blockCount() - count;
    if (excess <= 0)
        return;
    QTextCursor top(document());
    top.movePosition(QTextCursor::Start);
    top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    top.removeSelectedText();
}
