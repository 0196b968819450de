#pragma once

#include "document/DocumentStore.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;

// The document window the application opens until the full window shell replaces
// it: one store, its name and status shown in plain labels. It registers its store
// with the application delegate when it comes on screen, then gives a store that
// still has no document a new blank one (the fixture in UI-test mode), and
// unregisters when it closes. Deletes itself on close.
class StandInWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StandInWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~StandInWindow() override;

    DocumentStore& store() { return m_store; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    QStringList m_arguments;
    DocumentStore m_store;
    QLabel* m_label = nullptr;
    bool m_registered = false;
};
