/*
 * A combo box of font choices. setChoices rebuilds the items only when the list changes, then
 * reselects the current value. Each entry that names an installed font which can draw its label is
 * shown in that font at 13 px. User activation emits `picked` with the entry's string data. The
 * size hints fix its width so long names do not drive the layout.
 */
#include "inspector/FontPopUp.h"

#include "core/render/fonts/FontService.h"
#include "inspector/InspectorStyle.h"

#include <QFontDatabase>
#include <QRawFont>

FontPopUp::FontPopUp(QWidget* parent) : MenuButton(parent)
{
    setFont(InspectorStyle::font(InspectorStyle::Text::callout));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QVariant value = itemData(index);
        // Entries whose data is not a string emit nothing.
        if (value.typeId() == QMetaType::QString)
            Q_EMIT picked(value.toString());
    });
}

std::optional<QFont> FontPopUp::previewFont(const QString& name, int pixelSize)
{
    const FontService& fonts = FontService::shared();
    QFont font;
    // An exact face match sets both family and style. If no face matches and the name has no
    // faces, it is not installed and gets no preview. Otherwise the name is used as a family.
    if (const std::optional<FontFace> face = fonts.face(name)) {
        font.setFamily(face->family);
        font.setStyleName(face->style);
    } else if (fonts.faces(name).isEmpty()) {
        return std::nullopt;
    } else {
        font.setFamily(name);
    }
    font.setPixelSize(pixelSize);
    return font;
}

bool FontPopUp::drawsReadably(const QFont& font, const QString& text)
{
    // Fonts that declare the Symbol writing system are refused even when they hold the glyphs.
    if (QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::Symbol))
        return false;
    const QRawFont raw = QRawFont::fromFont(font);
    // If the raw font cannot be loaded, the preview is kept rather than dropped.
    if (!raw.isValid())
        return true;
    for (const QChar c : text) {
        if (!c.isSpace() && !raw.supportsCharacter(c))
            return false;
    }
    return true;
}

void FontPopUp::setChoices(const QList<Faces::Choice>& choices, const QString& current)
{
    // Also rebuilds when the item count disagrees with the list, even if the list itself is equal.
    if (choices != m_choices || count() != choices.size()) {
        m_choices = choices;
        ++m_builds;
        // Signals are blocked so that clearing, refilling and reselecting notify no listeners.
        const QSignalBlocker quiet(this);
        clear();
        for (const Faces::Choice& choice : choices) {
            addItem(choice.label, choice.value);
            if (choice.preview) {
                const std::optional<QFont> preview = previewFont(*choice.preview, 13);
                if (preview && drawsReadably(*preview, choice.label))
                    setItemData(count() - 1, *preview, Qt::FontRole);
            }
        }
    }
    const QSignalBlocker quiet(this);
    int chosen = findData(current);
    // If no entry holds `current`, the first choice's label is selected. With an empty list, the
    // selection is left as is.
    if (chosen < 0 && !choices.isEmpty())
        chosen = findText(choices.first().label);
    if (chosen >= 0 && chosen != currentIndex())
        setCurrentIndex(chosen);
}

QSize FontPopUp::sizeHint() const
{
    QSize size = QComboBox::sizeHint();
    // Fixed at 120 px whatever the content width. The minimum hint below fixes 60 px.
    size.setWidth(120);
    return size;
}

QSize FontPopUp::minimumSizeHint() const
{
    QSize size = QComboBox::minimumSizeHint();
    size.setWidth(60);
    return size;
}
