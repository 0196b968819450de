#pragma once

#include <QTextEdit>

// A block of plain text for the chat's rows that wraps at word boundaries and, for a
// word wider than the row (a hash, a long file name), inside the word, so no text is
// ever cut off at the row's edge. It takes the height its text needs at the width it
// gets, never scrolls, lets the mouse wheel reach the transcript, and can be made
// selectable. Colour and font come from the widget's style sheet and font. Main thread.
class WrappedText : public QTextEdit {
    Q_OBJECT
public:
    WrappedText(const QString& text, bool selectable, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // The text's colour (any alpha); the background stays clear.
    void setColour(const QColor& colour);
    // The width of its longest line unwrapped.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The last measure, as layouts ask for the same width many times.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};
