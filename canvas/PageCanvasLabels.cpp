#include "canvas/PageCanvas.h"

#include "core/render/Renderer.h"
#include "core/render/fonts/FontService.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <cmath>

// Inline editing over the page: a text layer's content and an artboard's name. Nothing
// changes the document while typing; closing the editor reports the result once.

namespace {

// Escape ends the editor (committing a text edit, discarding a rename); Tab ends it
// committing, as does losing the focus.
class EditorKeys final : public QObject {
public:
    EditorKeys(QWidget* editor, bool text, std::function<void(bool commit)> end)
        : QObject(editor), m_text(text), m_end(std::move(end))
    {
        editor->installEventFilter(this);
    }
    // The editor going away (closed, or with its canvas) reports nothing more.
    void detach() { m_active = false; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // A closing editor takes no focus change: the text edit would lay out its
        // selection once more on its way out, and Qt's shaping of that text has been
        // seen to crash when it runs from inside the key press that ends the edit.
        if (!m_active)
            return event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                m_end(m_text);
                return true;
            }
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                m_end(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            m_end(true);
            return true;
        }
        return false;
    }

private:
    bool m_text;
    bool m_active = true;
    std::function<void(bool)> m_end;
};

Qt::Alignment alignmentOf(const TextRun& run)
{
    switch (TextAlignment(run.alignment)) {
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Center: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

} // namespace

bool PageCanvas::placeTextEditor(const QString& id, bool initial)
{
    auto* field = qobject_cast<QTextEdit*>(m_labelEditor.data());
    const Layer* layer = m_page ? m_page->find(id) : nullptr;
    const std::optional<QTransform> t = layer ? transformOf(id, m_page->layers, QTransform()) : std::nullopt;
    if (!field || !layer || !layer->kind.isText() || !t)
        return false;
    const TextRun& run = layer->kind.text;
    const QRectF page = t->mapRect(QRectF(QPointF(0, 0), layer->frame.size()));
    field->setGeometry(QRectF((page.topLeft() - m_origin) * m_scale, page.size() * m_scale).toAlignedRect());

    // The run's face at its size on screen, never under 4 points.
    QFont font = QWidget::font();
    const std::optional<FontMatch> match = FontService::shared().resolve(run.fontName);
    if (match && !match->substituted) {
        font = QFont(match->face.family);
        font.setStyleName(match->face.style);
    }
    const double viewSize = std::max(m_scale * run.size, 4.0);
    font.setPointSizeF(viewSize * 72.0 / std::max(logicalDpiY(), 1));
    font.setLetterSpacing(QFont::AbsoluteSpacing, run.kern * m_scale);
    field->setFont(font);
    field->document()->setDefaultFont(font);
    QTextCursor all(field->document());
    all.select(QTextCursor::Document);
    QTextCharFormat characters;
    characters.setFont(font);
    all.mergeCharFormat(characters);
    field->setCurrentFont(font);
    if (!initial)
        return true;
    const std::optional<Color> colour = textColor(*layer, run);
    QPalette colours = field->palette();
    colours.setColor(QPalette::Text, colour ? colour->toQColor() : palette().color(QPalette::Text));
    field->setPalette(colours);
    QTextBlockFormat paragraph;
    paragraph.setAlignment(alignmentOf(run));
    paragraph.setLineHeight(run.lineSpacing * m_scale, QTextBlockFormat::LineDistanceHeight);
    paragraph.setBottomMargin(run.paragraphSpacing * m_scale);
    all.mergeBlockFormat(paragraph);
    field->setAlignment(alignmentOf(run));
    return true;
}

void PageCanvas::beginTextEdit(const QString& id, const TextRun& run)
{
    endLabelEdit(true);
    if (!m_page || !m_page->contains(id) || !transformOf(id, m_page->layers, QTransform()))
        return;
    auto* field = new QTextEdit(this);
    field->setObjectName(QStringLiteral("inlineTextEditor"));
    field->setFrameStyle(QFrame::NoFrame);
    field->setAutoFillBackground(false);
    field->viewport()->setAutoFillBackground(false);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QTextEdit::WidgetWidth);
    field->setAcceptRichText(false);
    field->document()->setDocumentMargin(0);
    field->setPlainText(run.string);
    m_labelEditor = field;
    if (!placeTextEditor(id, true)) {
        m_labelEditor = nullptr;
        delete field;
        return;
    }
    field->selectAll();
    new EditorKeys(field, true, [this](bool commit) { endLabelEdit(commit); });
    m_labelEditingID = id;
    m_labelNameBeforeEdit = run.string;
    m_labelEditIsText = true;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    update();
}

QRect PageCanvas::labelEditorRect(const ArtboardLabel& label) const
{
    // The label's text box inside its hit area (see layoutLabelHits).
    const double s = std::max(m_scale, minScale);
    const double pad = 5 / s;
    const QRectF text = label.hit.adjusted(pad, pad / 2, -pad, -pad / 2);
    const QPointF at = (text.topLeft() - m_origin) * m_scale - QPointF(2, 2);
    const QSizeF size(std::max(text.width() * m_scale + 24, 160.0), std::max(text.height() * m_scale + 4, 20.0));
    return QRectF(at, size).toAlignedRect();
}

void PageCanvas::beginLabelEdit(const ArtboardLabel& label)
{
    endLabelEdit(true);
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("inlineLabelEditor"));
    field->setFont(labelFont(false));
    field->setText(label.name);
    field->setGeometry(labelEditorRect(label));
    connect(field, &QLineEdit::returnPressed, this, [this] { endLabelEdit(true); });
    new EditorKeys(field, false, [this](bool commit) { endLabelEdit(commit); });
    m_labelEditor = field;
    m_labelEditingID = label.id;
    m_labelNameBeforeEdit = label.name;
    m_labelEditIsText = false;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    update();
}

void PageCanvas::endLabelEdit(bool commit)
{
    if (!m_labelEditor)
        return;
    QWidget* editor = std::exchange(m_labelEditor, nullptr);
    const QString id = std::exchange(m_labelEditingID, std::nullopt).value_or(QString());
    const bool text = std::exchange(m_labelEditIsText, false);
    const auto* textField = qobject_cast<QTextEdit*>(editor);
    const auto* lineField = qobject_cast<QLineEdit*>(editor);
    const QString typed = (textField ? textField->toPlainText() : lineField ? lineField->text() : QString()).trimmed();
    // The editor may be ending from inside one of its own events: it is hidden now and
    // deleted later, and its key watch stops reporting.
    if (auto* keys = editor->findChild<EditorKeys*>())
        keys->detach();
    editor->hide();
    editor->deleteLater();
    setFocus(Qt::OtherFocusReason);
    update();
    if (!commit || typed.isEmpty() || typed == m_labelNameBeforeEdit)
        return;
    const auto& report = text ? onEditTextContent : onRenameLayer;
    if (report)
        report(id, typed);
}

void PageCanvas::followViewportWithEditor()
{
    if (!m_labelEditor || !m_labelEditingID)
        return;
    if (m_labelEditIsText) {
        placeTextEditor(*m_labelEditingID, false);
        return;
    }
    for (const ArtboardLabel& label : m_artboards) {
        if (label.id == *m_labelEditingID) {
            m_labelEditor->setGeometry(labelEditorRect(label));
            return;
        }
    }
}
