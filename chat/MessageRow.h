#pragma once

#include "chat/ChatMessage.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

// The avatar beside the assistant's replies: the "appIconTheme" theme's 20-point
// thumbnail (default "gradient"), or the "sparkles" symbol when the setting names
// no theme or its picture is missing. Follows the setting live.
class Avatar : public QLabel {
    Q_OBJECT
public:
    explicit Avatar(QWidget* parent = nullptr);
    // The theme id the avatar shows, or "sparkles" for the fallback.
    QString shown() const { return m_shown; }

private:
    void refresh();
    QString m_shown;
};

// One message of the transcript, drawn by its role: the user's bubble; the
// assistant's header (spinner or avatar, text, Stop), working notes, applied
// list, offer, "No changes were made", problems and confirmation; an error's
// orange line with its offer. The row never changes the message: decisions go
// back through the actions. Main thread.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    // What the user chose for the row's two folds; kept by the transcript per message.
    struct Folds {
        std::optional<bool> showSteps;
        bool showApplied = false;
        // The fold the user just opened ("stepsFold", "appliedFold"): the rebuilt row
        // fades its lines in. Cleared by the row that does so.
        QString opening;
    };
    struct Actions {
        std::function<void()> onStop; // empty: no Stop button
        std::function<void(const ChatMessage&)> onConfirm;
        std::function<void(const QUuid&)> onDeclineOffer;
        std::function<void()> onFoldsChanged; // the row's height may change
    };

    MessageRow(ChatMessage message, Folds* folds, Actions actions, QWidget* parent = nullptr);

    const ChatMessage& message() const { return m_message; }
    // The height the row takes at that width.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // "1 changes" folded, "Changes" open (each word capitalised).
    static QString appliedHeader(const ChatMessage& message, bool open);
    static QString stepsHeader(const ChatMessage& message, bool open);

    // A row shows at most this much of a message's text (a reply of megabytes would
    // take the transcript minutes to lay out); the rest is a click away.
    static constexpr qsizetype shownCharacters = 4000;
    static constexpr qsizetype shownLines = 100;
    // The part of the text a row shows: all of it when within both limits.
    static QString shownPart(const QString& text);
    // The object name of the hidden widget that parents the rows a transcript makes
    // only to measure them; such rows start no animation.
    static constexpr const char* measuringHost = "rowMeasure";
    // How long a fold's lines take to fade in or out (an ease-out curve).
    static constexpr int foldMilliseconds = 150;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Return or Enter on a focused button of the row presses that button; elsewhere in
    // the row it presses the default button: "Do it" of a confirmation, else the
    // offer's own button. Space presses the focused button (the buttons' own way).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitWidth(int width);
    void buildUser();
    void buildAssistant();
    void buildError();
    QWidget* folded(const QStringList& lines, const QString& title, bool open, std::function<void()> toggle,
                    const QString& symbol, const QString& name);
    QWidget* offerBox();
    QWidget* confirmBox();
    // The text of the message, cut to what a row shows, with "Show All…" and "Copy
    // All" below it when it was cut.
    QWidget* longTextTail(QWidget* parent);
    void showWholeText();
    // Fades a fold's lines from one opacity to another, then runs `then`.
    void fade(QWidget* lines, qreal from, qreal to, std::function<void()> then);

    ChatMessage m_message;
    Folds* m_folds;
    Actions m_actions;
    QWidget* m_bubble = nullptr;
    class WrappedText* m_bubbleText = nullptr;
    class QPushButton* m_defaultButton = nullptr;
};
