#pragma once

#include "core/render/fonts/Faces.h"

#include "inspector/InspectorStyle.h"

#include <optional>

// The pop-up of the text inspector's Font and Style rows: one entry per choice, each
// drawn in its own font when it has a preview (13 px), reporting the chosen entry's
// value through `picked`. It asks for no width of its own (the layout decides; 120 px
// when nothing is proposed), so long font names never widen the panel.
class FontPopUp : public MenuButton {
    Q_OBJECT
public:
    explicit FontPopUp(QWidget* parent = nullptr);

    // Installs the entries (the menu is rebuilt only when the list differs from the one
    // it shows) and selects the entry whose value is `current`, else the first entry.
    void setChoices(const QList<Faces::Choice>& choices, const QString& current);
    const QList<Faces::Choice>& choices() const { return m_choices; }
    // How many times the menu was built (tests watch that an identical list keeps it).
    int builds() const { return m_builds; }
    // The font an entry's preview names at `pixelSize`, none when it is not installed.
    static std::optional<QFont> previewFont(const QString& name, int pixelSize);
    // Whether `font` draws `text` as letters: a symbol font (its letters are pictures)
    // or one without glyphs for the text does not, and its entry keeps the menu's font.
    static bool drawsReadably(const QFont& font, const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void picked(const QString& value);

private:
    QList<Faces::Choice> m_choices;
    int m_builds = 0;
};
