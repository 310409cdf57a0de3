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

    // The up-arrow and left-arrow glyphs of the Commodore fonts, shown for the keys ^ and _.
    static constexpr char16_t upArrowGlyph = 0xE01E;
    static constexpr char16_t leftArrowGlyph = 0xE01F;
    // The rows of a Commodore screen.
    static constexpr int screenRows = 25;

signals:
    void commandIssued(const QString& command);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void issueLine();
    // Removes lines from the top until at most the given number remain.
    void keepLastLines(int count);
};
