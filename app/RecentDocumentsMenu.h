#pragma once

#include <QMenu>

class RecentDocuments;

// File ▸ Open Recent: one item per listed document (titled with its file name), then a
// divider and "Clear Menu"; disabled while the list is empty. Follows the list as it
// changes. Choosing an item opens the document through the application delegate
// (`openSomewhere`); nothing happens without one.
class RecentDocumentsMenu : public QMenu {
    Q_OBJECT
public:
    explicit RecentDocumentsMenu(RecentDocuments& recent, QWidget* parent = nullptr);

private:
    void rebuild();

    RecentDocuments& m_recent;
};
