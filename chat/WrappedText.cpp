#include "chat/WrappedText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

WrappedText::WrappedText(const QString& text, bool selectable, QWidget* parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Selectable by mouse only: a read-only message shows no text cursor.
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    // A click leaves the keyboard where it was (the canvas keeps its tool keys); a
    // selection takes it (see mouseReleaseEvent), so Ctrl+C copies the text.
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setPlainText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappedText::naturalWidth() const
{
    // Measured by the same layout that shows the text, so a text given its natural
    // width never wraps its last word.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setDefaultTextOption(document()->defaultTextOption());
    measured->setDocumentMargin(0);
    measured->setTextWidth(1e6);
    return int(std::ceil(measured->idealWidth())) + 1;
}

void WrappedText::setColour(const QColor& colour)
{
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: rgba(%1, %2, %3, %4); }")
                      .arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha()));
}

int WrappedText::heightForWidth(int width) const
{
    width = std::max(1, width);
    if (width == m_measuredWidth)
        return m_measuredHeight;
    // Laid out on a copy so that measuring never disturbs what is shown.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setDefaultTextOption(document()->defaultTextOption());
    measured->setDocumentMargin(0);
    measured->setTextWidth(width);
    m_measuredWidth = width;
    m_measuredHeight = int(std::ceil(measured->size().height()));
    return m_measuredHeight;
}

QSize WrappedText::sizeHint() const
{
    const int width = naturalWidth();
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 2, fontMetrics().lineSpacing()}; }

void WrappedText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // The text never scrolls inside: it stays at its top whatever the layout gives.
    verticalScrollBar()->setValue(0);
}

void WrappedText::wheelEvent(QWheelEvent* event) { event->ignore(); }

void WrappedText::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (textCursor().hasSelection())
        setFocus(Qt::MouseFocusReason);
}

void WrappedText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_measuredWidth = -1;
        updateGeometry();
    }
}
