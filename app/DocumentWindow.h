#pragma once

#include <QWidget>

#include <functional>

class CloseGuard;
class ContentView;
class DocumentStore;
class WindowTabbing;

// One document window: owns its DocumentStore for its whole life and shows the
// ContentView for it. It lives as a tab of a host window (WindowTabbing). When
// its content first comes on screen it registers the store with the application
// and gives the store a blank document when nothing else did; when it goes away
// it unregisters the store. Closing runs through the CloseGuard when the
// document has unsaved changes. Main thread only.
class DocumentWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{900, 560};

    // What the application does with a window's store: register it when the
    // window appears (which may hand it a pending file or recovery), unregister it
    // when the window goes away, and give a store with no document one (a blank
    // document by default; the UI-test fixture in UI-test mode).
    struct Hooks {
        std::function<void(DocumentStore&)> registerStore;
        std::function<void(DocumentStore&)> unregisterStore;
        std::function<void(DocumentStore&)> giveDocument;
    };
    static void setHooks(Hooks hooks);

    explicit DocumentWindow(QWidget* parent = nullptr);
    ~DocumentWindow() override;

    // A new document window, placed as a tab of the frontmost host (or in a new
    // host) and shown.
    static DocumentWindow* open();

    DocumentStore& store() const { return *m_store; }
    ContentView& content() const { return *m_content; }
    WindowTabbing& tabbing() const { return *m_tabbing; }
    CloseGuard& closeGuard() const;

    // Whether the tab shows the unsaved-changes mark.
    bool showsEditedMark() const { return m_editedMark; }
    void setEditedMark(bool shown);

    // Asks the close guard; closes at once when nothing is unsaved, otherwise
    // after the user's answer. Returns whether the window closed now.
    bool requestClose();
    // Closes without asking.
    void closeNow();

Q_SIGNALS:
    // The window left its host and is about to be deleted.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appear();
    void disappear();

    DocumentStore* m_store = nullptr;
    ContentView* m_content = nullptr;
    WindowTabbing* m_tabbing = nullptr;
    bool m_appeared = false;
    bool m_registered = false;
    bool m_closing = false;
    bool m_editedMark = false;
};
