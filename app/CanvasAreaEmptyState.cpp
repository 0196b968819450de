/*
 * Builds a centred column for a window without a document. The stretches above and below keep the
 * symbol, headline, caption and Open button in the middle, and the button asks the store to show
 * its open panel. The symbol's and caption's colours come from the palette's text colour with
 * reduced alpha: 0.3 for the symbol and 0.6 for the caption.
 */
#include "app/CanvasAreaEmptyState.h"

#include "app/PaletteSymbols.h"
#include "document/DocumentStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyState::EmptyState(DocumentStore& store, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);

    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.3f);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Palette::symbol(QStringLiteral("square.on.circle"), tertiary, 40, devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* headline = new QLabel(QStringLiteral("Drop a document here"), this);
    QFont bold = headline->font();
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    column->addWidget(headline, 0, Qt::AlignHCenter);

    auto* caption = new QLabel(QStringLiteral(".lq or .sketch"), this);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    // HexArgb keeps the alpha in the style sheet colour; the plain name would drop it.
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
    column->addWidget(caption, 0, Qt::AlignHCenter);

    auto* open = new QPushButton(QStringLiteral("Open…"), this);
    open->setObjectName(QStringLiteral("openDocument"));
    // Captures the store by reference, so the store must outlive the button.
    connect(open, &QPushButton::clicked, this, [&store] { store.openPanel(); });
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
