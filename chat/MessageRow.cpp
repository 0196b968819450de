/*
 * Builds the widgets of one transcript message: a right-aligned bubble for the user, an avatar or
 * spinner line with folds, offer, warnings and confirmation for the assistant, and an orange line
 * for errors. The constructor picks the builder by role, and every builder cuts long text through
 * `shownPart` and adds a tail that offers the whole of it. Fold state lives in the caller's
 * `Folds`: a click changes it and calls `onFoldsChanged`, and the row is built anew with the new
 * state, so a row never opens or closes itself. Buttons hand copies of the message or its id to
 * the callbacks in `Actions`.
 */
#include "chat/MessageRow.h"

#include "app/AppIconTheme.h"
#include "app/PaletteSymbols.h"
#include "chat/WrappedText.h"
#include "platform/Defaults.h"
#include "platform/Spinner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace {

const QColor kOrange(0xe0, 0x7b, 0x00);

// Window text at a given opacity, so secondary text follows a light or a dark palette.
QColor ink(const QWidget* widget, float alpha)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(alpha);
    return colour;
}

// Through a style sheet: the transcript's own style sheet reaches every row and
// would otherwise win over palette colours.
void tint(QWidget* widget, const QColor& colour)
{
    // Qt style sheets take alpha as 0–255 here; an `ink` alpha of 0.6 arrives as 153.
    widget->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha()));
}

void scaleFont(QWidget* widget, qreal factor)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    widget->setFont(font);
}

WrappedText* textLabel(const QString& text, QWidget* parent, bool selectable, const QColor& colour = {})
{
    auto* label = new WrappedText(text, selectable, parent);
    // An invalid colour, the default, leaves the label's own colour alone.
    if (colour.isValid())
        label->setColour(colour);
    return label;
}

// A symbol and a text side by side, both in one colour.
QWidget* symbolLine(const QString& symbol, const QString& text, const QColor& colour, qreal fontFactor, QWidget* parent,
                    const QString& name, bool selectable = false)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Without a symbol (the working notes pass none) the line holds the text alone.
    if (!symbol.isEmpty()) {
        auto* mark = new QLabel(line);
        // Drawn at the parent's pixel ratio, so the mark stays sharp on high-density screens.
        mark->setPixmap(Palette::symbol(symbol, colour, 12, parent->devicePixelRatioF()));
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    WrappedText* label = textLabel(text, line, selectable, colour);
    label->setObjectName(name + QStringLiteral("Text"));
    scaleFont(label, fontFactor);
    // The text takes all spare width, and the mark stays at the top of a text that wraps.
    layout->addWidget(label, 1);
    return line;
}

// A box of rounded corners in a tint of one colour.
class TintedBox : public QFrame {
public:
    TintedBox(const QColor& fill, QWidget* parent, qreal radius = 8) : QFrame(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The whole widget rect, antialiased; QFrame's own frame is never drawn because this paint
        // replaces it.
        box.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(box, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// The offer's two buttons side by side while they fit, else one above the other.
class OfferButtons : public QWidget {
public:
    explicit OfferButtons(QWidget* parent) : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(6);
    }
    QBoxLayout* layout() const { return m_layout; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The sum of each button's preferred width plus one spacing per button: buttons of 90 and
        // 80 with spacing 6 need 182, so a width of 180 stacks them. The stretch item has no
        // widget and is skipped.
        int wanted = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget* item = m_layout->itemAt(i)->widget())
                wanted += item->sizeHint().width() + m_layout->spacing();
        const auto direction = wanted <= event->size().width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // The direction changes only on a crossing, so most resizes leave the layout as it is.
        if (direction != m_layout->direction())
            m_layout->setDirection(direction);
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout* m_layout;
};

} // namespace

Avatar::Avatar(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("avatar"));
    setFixedSize(20, 20);
    // Redrawn only when the app icon theme setting changes.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(AppIconTheme::settingKey))
            refresh();
    });
    refresh();
}

void Avatar::refresh()
{
    // An unset setting reads as "gradient"; a value that `fromRawValue` rejects, or a theme
    // without a thumbnail, falls to the sparkles symbol below.
    const QString raw = Defaults::standard().stringOr(QString::fromLatin1(AppIconTheme::settingKey), QStringLiteral("gradient"));
    const std::optional<AppIconTheme> theme = AppIconTheme::fromRawValue(raw);
    const std::optional<QPixmap> thumbnail = theme ? theme->thumbnail(20) : std::nullopt;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at ratio 2 the pixmap is 40×40, drawn into 20×20 logical units.
    QPixmap face(qRound(20 * ratio), qRound(20 * ratio));
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    painter.setClipPath(clip);
    if (thumbnail) {
        painter.drawPixmap(QRectF(0, 0, 20, 20), *thumbnail, QRectF(QPointF(), thumbnail->size()));
        // `m_shown` records which face was drawn: the theme's raw value or "sparkles".
        m_shown = theme->rawValue();
    } else {
        // An empty source rect draws the whole symbol pixmap.
        painter.drawPixmap(QRectF(0, 0, 20, 20), Palette::symbol(QStringLiteral("sparkles"), ink(this, 0.6f), 20, ratio), QRectF());
        m_shown = QStringLiteral("sparkles");
    }
    painter.end();
    setPixmap(face);
}

MessageRow::MessageRow(ChatMessage message, Folds* folds, Actions actions, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_folds(folds), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("messageRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    switch (m_message.role) {
    case ChatRole::user:
        buildUser();
        break;
    case ChatRole::assistant:
        buildAssistant();
        break;
    case ChatRole::error:
        buildError();
        break;
    }
}

QString MessageRow::appliedHeader(const ChatMessage& message, bool open)
{
    // Closed, it counts: three lines with the noun "layer changes" read "3 layer changes". Open,
    // each word is capitalised: "Layer Changes".
    if (!open)
        return QString::number(message.applied.size()) + QLatin1Char(' ') + message.appliedNoun;
    QStringList words = message.appliedNoun.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1);
    return words.join(QLatin1Char(' '));
}

QString MessageRow::shownPart(const QString& text)
{
    // The cut falls at `shownCharacters` or at the `shownLines`-th newline, whichever comes first;
    // that newline itself is left out.
    qsizetype end = std::min(text.size(), shownCharacters);
    qsizetype lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines == shownLines) {
            end = i;
            break;
        }
    }
    // Never between the two halves of a surrogate pair.
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    // The text is returned whole when nothing was cut, which is how `longTextTail` tells that no
    // tail is needed.
    return end == text.size() ? text : text.left(end);
}

QWidget* MessageRow::longTextTail(QWidget* parent)
{
    const qsizetype shown = shownPart(m_message.text).size();
    if (shown == m_message.text.size())
        return nullptr;
    auto* tail = new QWidget(parent);
    tail->setObjectName(QStringLiteral("longTextTail"));
    auto* layout = new QHBoxLayout(tail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QLocale locale;
    // Both counts use the locale's digit grouping.
    auto* note = new QLabel(tr("Showing %1 of %2 characters.").arg(locale.toString(shown), locale.toString(m_message.text.size())), tail);
    note->setObjectName(QStringLiteral("longTextNote"));
    note->setWordWrap(true);
    scaleFont(note, 0.85);
    tint(note, ink(this, 0.6f));
    layout->addWidget(note, 1);
    auto* showAll = new QToolButton(tail);
    showAll->setObjectName(QStringLiteral("showWholeText"));
    showAll->setText(tr("Show All…"));
    connect(showAll, &QToolButton::clicked, this, &MessageRow::showWholeText);
    auto* copyAll = new QToolButton(tail);
    copyAll->setObjectName(QStringLiteral("copyWholeText"));
    copyAll->setText(tr("Copy All"));
    // The whole text is copied into the lambda, so the button copies all of it, not the shortened
    // part.
    connect(copyAll, &QToolButton::clicked, this, [text = m_message.text] { QApplication::clipboard()->setText(text); });
    for (QToolButton* button : {showAll, copyAll}) {
        button->setAutoRaise(true);
        scaleFont(button, 0.85);
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    return tail;
}

void MessageRow::showWholeText()
{
    // A window of the document window's, not of this row, which the transcript
    // drops as soon as it scrolls out of view.
    auto* shown = new QWidget(window(), Qt::Window);
    shown->setObjectName(QStringLiteral("wholeTextWindow"));
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setWindowTitle(m_message.role == ChatRole::user ? tr("Your Message") : tr("Whole Reply"));
    auto* layout = new QVBoxLayout(shown);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(shown);
    text->setObjectName(QStringLiteral("wholeText"));
    text->setReadOnly(true);
    text->setPlainText(m_message.text);
    layout->addWidget(text);
    shown->resize(640, 520);
    // Over the window it came from, in front.
    shown->move(window()->frameGeometry().center() - QPoint(320, 260));
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void MessageRow::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter comes marked as a keypad key: it means what Return does.
    const bool confirmKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only the keypad flag is ignored, so Return and keypad Enter count, while Shift+Return and
    // the like go to the base class.
    if (confirmKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A button of the row with the focus is the one Return means ("Skip", "No
        // thanks", Stop…); outside a dialog Qt's buttons leave Return to their parent.
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // A focused button inside this row wins; otherwise `m_defaultButton`, which is "Do it"
        // when there is a confirmation, else the offer's button, else none.
        QAbstractButton* pressed = focused && isAncestorOf(focused) ? focused : m_defaultButton;
        if (pressed && pressed->isEnabled()) {
            pressed->click();
            event->accept();
            return;
        }
    }
    // Keys the row does not take go to QWidget, which passes them on to the parent.
    QWidget::keyPressEvent(event);
}

QString MessageRow::stepsHeader(const ChatMessage& message, bool open)
{
    return open ? QStringLiteral("Working notes") : QString::number(message.steps.size()) + QStringLiteral(" working notes");
}

void MessageRow::buildUser()
{
    auto* line = new QHBoxLayout();
    line->addStretch(1);
    QColor accent = palette().color(QPalette::Highlight);
    // Highlight colour at 38 of 255, a faint tint of the accent.
    accent.setAlpha(38);
    auto* bubble = new TintedBox(accent, this, 10);
    bubble->setObjectName(QStringLiteral("userBubble"));
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(10, 7, 10, 7);
    // Kept, because `fitWidth` sizes the bubble from this label's natural width.
    m_bubbleText = textLabel(shownPart(m_message.text), bubble, false);
    m_bubbleText->setObjectName(QStringLiteral("userText"));
    inside->addWidget(m_bubbleText);
    line->addWidget(bubble, 0, Qt::AlignRight);
    static_cast<QVBoxLayout*>(layout())->addLayout(line);
    if (QWidget* tail = longTextTail(this))
        static_cast<QVBoxLayout*>(layout())->addWidget(tail, 0, Qt::AlignRight);
    m_bubble = bubble;
}

void MessageRow::fitWidth(int width)
{
    if (!m_bubble)
        return;
    // Only as wide as the text needs, and never wider than most of the row.
    const int widest = std::max(60, (width - 24) * 85 / 100);
    m_bubble->setFixedWidth(std::min(widest, m_bubbleText->naturalWidth() + 20));
}

int MessageRow::heightForWidth(int width) const
{
    // The bubble is sized for `width` before measuring, so the height reflects the wrapping at
    // that width; `heightForWidth` is const, hence the cast.
    const_cast<MessageRow*>(this)->fitWidth(width);
    return layout()->totalHeightForWidth(width);
}

void MessageRow::resizeEvent(QResizeEvent* event)
{
    fitWidth(event->size().width());
    QWidget::resizeEvent(event);
}

void MessageRow::buildAssistant()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    // The 14-pixel spinner sits at 3,3 in a 20×20 frame, the avatar's size, so the text does not
    // move when the activity ends.
    if (m_message.running) {
        auto* spinner = new Spinner(14, this);
        spinner->setObjectName(QStringLiteral("runningSpinner"));
        auto* frame = new QWidget(this);
        frame->setFixedSize(20, 20);
        spinner->setParent(frame);
        spinner->move(3, 3);
        header->addWidget(frame, 0, Qt::AlignTop);
    } else {
        header->addWidget(new Avatar(this), 0, Qt::AlignTop);
    }
    auto* body = new QVBoxLayout();
    body->setSpacing(6);
    auto* textLine = new QHBoxLayout();
    textLine->setSpacing(8);
    WrappedText* text = textLabel(shownPart(m_message.text), this, true);
    text->setObjectName(QStringLiteral("messageText"));
    textLine->addWidget(text, 1);
    // Stop appears only for a running message whose owner supplied an action.
    if (m_message.running && m_actions.onStop) {
        auto* stop = new QToolButton(this);
        stop->setObjectName(QStringLiteral("stop"));
        stop->setText(tr("Stop"));
        stop->setAutoRaise(true);
        scaleFont(stop, 0.85);
        tint(stop, ink(this, 0.6f));
        connect(stop, &QToolButton::clicked, this, [run = m_actions.onStop] { run(); });
        textLine->addWidget(stop, 0, Qt::AlignTop);
    }
    body->addLayout(textLine);
    if (QWidget* tail = longTextTail(this))
        body->addWidget(tail);
    if (!m_message.steps.isEmpty()) {
        // With no choice stored, the notes are open while the activity runs and closed once it
        // ends; a click stores the opposite of what is shown.
        const bool open = m_folds->showSteps.value_or(m_message.running);
        body->addWidget(folded(m_message.steps, stepsHeader(m_message, open), open, [this, open] {
            m_folds->showSteps = !open;
        }, QString(), QStringLiteral("stepsFold")));
    }
    header->addLayout(body, 1);
    column->addLayout(header);

    if (!m_message.applied.isEmpty()) {
        // `showApplied` starts false, so the list of changes is closed until the user opens it.
        const bool open = m_folds->showApplied;
        column->addWidget(folded(m_message.applied, appliedHeader(m_message, open), open,
                                 [this] { m_folds->showApplied = !m_folds->showApplied; }, QStringLiteral("checkmark"),
                                 QStringLiteral("appliedFold")));
    }
    if (m_message.offer)
        column->addWidget(offerBox());
    if (m_message.nothingHappened)
        column->addWidget(symbolLine(QStringLiteral("circle.slash"), tr("No changes were made"), kOrange, 0.85, this,
                                     QStringLiteral("nothingHappened")));
    for (const QString& problem : m_message.problems)
        column->addWidget(symbolLine(QStringLiteral("exclamationmark.triangle"), problem, kOrange, 0.85, this, QStringLiteral("problem")));
    // Built last, after any offer, so its "Do it" takes over `m_defaultButton`.
    if (m_message.awaitingConfirmation)
        column->addWidget(confirmBox());
}

void MessageRow::buildError()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The last argument makes error text selectable, so it can be copied.
    column->addWidget(symbolLine(QStringLiteral("exclamationmark.circle"), shownPart(m_message.text), kOrange, 1.0, this,
                                 QStringLiteral("errorLine"), true));
    if (QWidget* tail = longTextTail(this))
        column->addWidget(tail);
    if (m_message.offer)
        column->addWidget(offerBox());
}

QWidget* MessageRow::folded(const QStringList& lines, const QString& title, bool open, std::function<void()> toggle,
                            const QString& symbol, const QString& name)
{
    auto* fold = new QWidget(this);
    fold->setObjectName(name);
    auto* layout = new QVBoxLayout(fold);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* header = new QToolButton(fold);
    header->setObjectName(QStringLiteral("foldHeader"));
    header->setText(title);
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setIconSize(QSize(8, 8));
    const QColor tertiary = ink(this, 0.45f);
    header->setIcon(Palette::symbolIcon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), tertiary, tertiary));
    scaleFont(header, 0.8);
    tint(header, tertiary);
    layout->addWidget(header, 0, Qt::AlignLeft);
    QWidget* body = nullptr;
    // A closed fold has only its header; `body` stays null, and the click handler touches it only
    // on the closing path, which needs an open fold.
    if (open) {
        body = new QWidget(fold);
        body->setObjectName(QStringLiteral("foldLines"));
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(8, 0, 0, 0);
        bodyLayout->setSpacing(2);
        for (const QString& line : lines)
            bodyLayout->addWidget(symbolLine(symbol, line, ink(this, 0.6f), 0.85, body, QStringLiteral("foldLine")));
        body->setStyleSheet(QStringLiteral("#foldLines { border-left: 1px solid rgba(128, 128, 128, 60); }"));
        layout->addWidget(body);
        // Opened by the user a moment ago: the lines fade in (in the row shown, not in
        // a copy made to measure it).
        const bool measuring = !parentWidget() || parentWidget()->objectName() == QLatin1String(measuringHost);
        // `opening` is set by the click that opened the fold; the rebuilt row clears it as it
        // fades in, so the fade plays once.
        if (!measuring && m_folds->opening == name) {
            m_folds->opening.clear();
            fade(body, 0, 1, {});
        }
    }
    connect(header, &QToolButton::clicked, this,
            [this, header, body, name, open, toggle = std::move(toggle), changed = m_actions.onFoldsChanged] {
                // The fold state changes, then the owner is told so it can rebuild the row; the
                // widgets here stay as they are.
                const auto apply = [toggle, changed] {
                    toggle();
                    if (changed)
                        changed();
                };
                // Opening applies at once; the fade-in happens in the rebuilt row, which finds its
                // name in `opening`.
                if (!open) {
                    m_folds->opening = name;
                    apply();
                    return;
                }
                // Closing: the lines fade out first, then the fold closes.
                header->setEnabled(false);
                fade(body, 1, 0, apply);
            });
    return fold;
}

void MessageRow::fade(QWidget* lines, qreal from, qreal to, std::function<void()> then)
{
    // The effect belongs to the lines, and installing it deletes any effect they had.
    auto* effect = new QGraphicsOpacityEffect(lines);
    effect->setOpacity(from);
    lines->setGraphicsEffect(effect);
    // Parented to the lines, so it goes with them if the row is dropped mid-fade;
    // `DeleteWhenStopped` frees it after a normal end.
    auto* animation = new QPropertyAnimation(effect, "opacity", lines);
    animation->setObjectName(QStringLiteral("foldFade"));
    animation->setDuration(foldMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this, [lines, to, then = std::move(then)] {
        // Fully shown lines draw without the effect's offscreen pass.
        if (to >= 1)
            lines->setGraphicsEffect(nullptr);
        if (then)
            then();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* MessageRow::offerBox()
{
    auto* box = new TintedBox(QColor(0, 0, 255, 20), this);
    box->setObjectName(QStringLiteral("offerBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    const Offer offer = *m_message.offer;
    if (!offer.note.isEmpty()) {
        WrappedText* note = textLabel(offer.note, box, false, ink(this, 0.6f));
        layout->addWidget(note);
    }
    auto* buttons = new OfferButtons(box);
    auto* take = new QPushButton(offer.label, buttons);
    take->setObjectName(QStringLiteral("offerButton"));
    // Outside a dialog, `setDefault` only changes the look; `keyPressEvent` is what makes Return
    // press it. The offer claims that role only when nothing else has it.
    take->setDefault(true);
    if (!m_defaultButton)
        m_defaultButton = take;
    // An offer without an action leaves the button doing nothing.
    connect(take, &QPushButton::clicked, this, [run = offer.run] {
        if (run)
            run();
    });
    auto* decline = new QPushButton(tr("No thanks"), buttons);
    decline->setObjectName(QStringLiteral("declineOffer"));
    connect(decline, &QPushButton::clicked, this, [id = m_message.id, declined = m_actions.onDeclineOffer] { declined(id); });
    buttons->layout()->addWidget(take);
    buttons->layout()->addWidget(decline);
    // The stretch keeps both buttons at their natural width, pushed to the left.
    buttons->layout()->addStretch(1);
    layout->addWidget(buttons);
    return box;
}

QWidget* MessageRow::confirmBox()
{
    // The warning orange at 26 of 255, a light tint behind the prompt.
    auto* box = new TintedBox(QColor(kOrange.red(), kOrange.green(), kOrange.blue(), 26), this);
    box->setObjectName(QStringLiteral("confirmBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(symbolLine(QStringLiteral("exclamationmark.triangle"), m_message.confirmPrompt, kOrange, 1.0, box,
                                 QStringLiteral("confirmPrompt")));
    auto* buttons = new QHBoxLayout();
    auto* doIt = new QPushButton(tr("Do it"), box);
    doIt->setObjectName(QStringLiteral("doIt"));
    doIt->setDefault(true);
    m_defaultButton = doIt;
    // The message goes out unchanged, pending commands included, and `ChatSession::confirm`
    // applies them; "Skip" sends a copy without them, marked "Skipped", which is stored as given.
    connect(doIt, &QPushButton::clicked, this, [message = m_message, confirm = m_actions.onConfirm] { confirm(message); });
    auto* skip = new QPushButton(tr("Skip"), box);
    skip->setObjectName(QStringLiteral("skip"));
    connect(skip, &QPushButton::clicked, this, [message = m_message, confirm = m_actions.onConfirm] {
        ChatMessage skipped = message;
        skipped.pending.clear();
        skipped.awaitingConfirmation = false;
        skipped.applied = {QStringLiteral("Skipped")};
        confirm(skipped);
    });
    buttons->addWidget(doIt);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return box;
}
