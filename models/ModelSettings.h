#pragma once

#include "models/ModelCall.h"

#include <QPointer>
#include <QWidget>

class OAuthFlow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Spinner;

// The Model pane of Settings: the Tavelquill account (sign in and out, the balance,
// an expired sign-in, Buy credits, Refresh) and, under Advanced, the choice of the
// user's own OpenRouter key with its account and model. The two settings it edits
// are "ai.backend" and "ai.openRouterModel"; the rest is view state that lives as
// long as the pane. Each account row is built anew whenever `credentialsRevision`
// changes, and the service row then looks the balance up again. Whether a block is
// connected is asked of the credential store off the main thread: the rows appear
// (or change) when it answers, and until the first answer a line says the pane is
// checking. While the keyring asks the user for its password a line says the pane
// waits for it; a secret the keyring did not keep is marked as lasting for this launch
// only. Main thread.
class ModelSettings : public QWidget {
    Q_OBJECT
public:
    explicit ModelSettings(QWidget* parent = nullptr);
    ~ModelSettings() override;

    // View state, for tests and the pane itself.
    bool showAdvanced() const { return m_showAdvanced; }
    bool connecting() const { return m_connecting; }
    std::optional<QString> problem() const { return m_problem; }
    std::optional<QString> balance() const { return m_balance; }
    bool expired() const { return m_expired; }
    int credentialsRevision() const { return m_credentialsRevision; }
    int balanceRevision() const { return m_balanceRevision; }
    bool checkingBalance() const { return m_checkingBalance; }
    // The account rows stand for what the credential store last answered.
    bool rowsReady() const { return m_serviceRow && m_openRouterRow; }
    OAuthFlow& flow() const { return *m_flow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Block { service, openRouter };

    QWidget* makeAdvanced();
    // The account row of a block, for whether the credential store holds its secret.
    QWidget* accountRow(Block block, bool connected);
    QWidget* connectedRow(Block block);
    QWidget* signInRow(Block block);
    // Asks the credential store about both blocks, then builds their rows.
    void rebuildRows();
    void buildRows(bool serviceConnected, bool openRouterConnected);
    void refreshState();
    void signIn(Block block);
    void disconnect(Block block);
    void lookUpBalance();

    QVBoxLayout* m_serviceHolder = nullptr;
    QVBoxLayout* m_openRouterHolder = nullptr;
    QPointer<QWidget> m_serviceRow;
    QPointer<QWidget> m_openRouterRow;
    QWidget* m_openRouterBlock = nullptr;
    QToolButton* m_advancedToggle = nullptr;
    QWidget* m_advanced = nullptr;
    QCheckBox* m_useOpenRouter = nullptr;
    QLineEdit* m_model = nullptr;
    QLabel* m_problemLine = nullptr;
    QLabel* m_checkingLine = nullptr;
    QWidget* m_keyringLine = nullptr;
    int m_rowsSerial = 0;
    bool m_asking = false; // the rows are being read again

    OAuthFlow* m_flow;
    bool m_showAdvanced = false;
    bool m_connecting = false;
    std::optional<QString> m_problem;
    bool m_signOutFailed = false; // m_problem tells of a sign-out that failed
    std::optional<QString> m_balance;
    bool m_expired = false;
    int m_credentialsRevision = 0;
    int m_balanceRevision = 0;
    bool m_checkingBalance = false;
    QPointer<ModelCall> m_lookup;
    int m_lookupSerial = 0;
};
