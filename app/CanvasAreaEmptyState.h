#pragma once

#include <QWidget>

class DocumentStore;

// What the left rail shows while the window has no document: a symbol, "Drop a
// document here", ".lq or .sketch" and an "Open…" button (object name
// "openDocument") that brings up the store's file panel. Centred, taking all
// the room it is given. The store must outlive the view.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(DocumentStore& store, QWidget* parent = nullptr);
};
