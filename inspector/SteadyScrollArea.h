#pragma once

#include <QScrollArea>

class QWidget;

// A vertical scroll area whose content keeps one width whether or not its vertical
// scroll bar shows: while the bar is hidden, the room it would take stays empty, so
// fields and buttons do not move sideways when the content grows past the bottom.
class SteadyScrollArea : public QScrollArea {
public:
    explicit SteadyScrollArea(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepRoom();
};

// Keeps keyboard focus off the buttons of `panel` when the focused widget in it goes
// away (hidden with its row, say): Qt would hand the focus to the next widget in
// the chain, often a neighbouring button that Space would then press. The focus goes
// to the panel itself instead, whose keys go on to the window.
void keepFocusOffNeighbours(QWidget& panel);
