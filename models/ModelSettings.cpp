/*
 * A settings pane for the model service account and an optional OpenRouter key. It shows an
 * account block, an Advanced section with the backend choice and model name, and a problem line,
 * all inside a scroll area. rebuildRows asks the credential store for both secrets, then buildRows
 * replaces each account row with a signed-in or a sign-in variant. Handlers only change member
 * flags and then call refreshState, the one place that turns those flags into visibility, text and
 * enabled state. Sign-in runs through the OAuth flow and sign-out through the credential store,
 * and both end in a rebuild; a signed-in service row also starts a balance lookup.
 */
#include "models/ModelSettings.h"

#include "models/Credentials.h"
#include "models/ModelCall.h"
#include "models/ModelConnector.h"
#include "models/OAuthFlow.h"
#include "platform/Defaults.h"
#include "platform/Spinner.h"
#include "platform/WebPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Green marks a working connection; orange marks an expired sign-in and the problem line.
const QColor kGreen(0x2e, 0x9d, 0x4d);
const QColor kOrange(0xe0, 0x7b, 0x00);

QString backendKey() { return QString::fromLatin1(ModelConnector::backendKey); }
// A missing setting compares unequal, so this is false unless the stored text is exactly
// "openRouter".
bool openRouterChosen() { return Defaults::standard().stringValue(backendKey()) == QStringLiteral("openRouter"); }

// Secondary text: 85% of the inherited size (12 pt becomes 10.2 pt), with the text colour at 60%
// opacity. The optional object name lets refreshState find the label later with findChild.
QLabel* caption(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette colours = label->palette();
    QColor secondary = colours.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    colours.setColor(QPalette::WindowText, secondary);
    label->setPalette(colours);
    return label;
}

// A line of a symbol and a text in one colour.
QWidget* marked(const QString& symbol, const QString& text, const QColor& colour, QWidget* parent, const QString& name)
{
    // The symbol and the text take the same colour. Only the text label gets the name, and it
    // takes the stretch, so wrapped text keeps the mark at the top.
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* mark = new QLabel(symbol, line);
    auto* label = new QLabel(text, line);
    label->setObjectName(name);
    label->setWordWrap(true);
    for (QLabel* part : {mark, label}) {
        QPalette colours = part->palette();
        colours.setColor(QPalette::WindowText, colour);
        part->setPalette(colours);
    }
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return line;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The OAuth flow is a child of the pane, so it lives and dies with it. The widgets are built in a
// fixed order: makeAdvanced must run before the Defaults connection, whose handler writes to
// m_model.
ModelSettings::ModelSettings(QWidget* parent) : QWidget(parent), m_flow(new OAuthFlow(this))
{
    setObjectName(QStringLiteral("modelSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    layout->addWidget(heading(tr("Tavelquill account"), content));
    // refreshState shows this line only while the rows aren't ready and the keyring isn't asking.
    m_checkingLine = caption(tr("Checking your sign-in…"), content, QStringLiteral("checkingLine"));
    layout->addWidget(m_checkingLine);
    // While the keyring asks the user for its password, what the pane shows waits on it.
    m_keyringLine = new QWidget(content);
    m_keyringLine->setObjectName(QStringLiteral("keyringLine"));
    auto* keyringLayout = new QHBoxLayout(m_keyringLine);
    keyringLayout->setContentsMargins(0, 0, 0, 0);
    keyringLayout->addWidget(new Spinner(14, m_keyringLine), 0, Qt::AlignTop);
    keyringLayout->addWidget(caption(tr("Waiting for the keyring: unlock it in the window it opened to go on."), m_keyringLine,
                                     QStringLiteral("keyringText")),
                             1);
    m_keyringLine->hide();
    layout->addWidget(m_keyringLine);
    // An empty holder for buildRows to fill, so the account row sits above the captions below.
    m_serviceHolder = new QVBoxLayout();
    layout->addLayout(m_serviceHolder);
    layout->addWidget(caption(QStringLiteral("Nothing to download and no second account to set up. What you ask about is sent to our service to be worked on."), content));
    layout->addWidget(caption(QStringLiteral("Everything else in Tavelquill is free. Credits pay for the few things that need a model: removing something out of a picture, extending one, vectorizing, and AI Draw."), content));
    layout->addSpacing(6);
    layout->addWidget(makeAdvanced());
    m_problemLine = new QLabel(content);
    // A failed sign-in may quote the service at length; it wraps within the pane.
    m_problemLine->setWordWrap(true);
    layout->addWidget(m_problemLine);
    layout->addStretch(1);

    // Fires for changes made anywhere, including this pane's own checkbox and model field.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == backendKey())
            refreshState();
        // The model named elsewhere (another window's pane, an earlier product's
        // settings) shows here too; the user's own typing is what was stored.
        if (key == QLatin1String(ModelConnector::openRouterModelKey)) {
            const QString stored = Defaults::standard().stringOr(QString::fromLatin1(ModelConnector::openRouterModelKey),
                                                                 QString::fromLatin1(ModelConnector::defaultOpenRouterModel));
            // setText doesn't emit textEdited, so this write doesn't store the value again. The
            // comparison leaves text typed here in place instead of resetting it, which would move
            // the cursor to the end.
            if (m_model->text() != stored)
                m_model->setText(stored);
        }
    });
    // A change in the store only refreshes the flags shown; it doesn't rebuild the rows.
    Credentials::watch(this, [this] { refreshState(); });
    // Runs last because buildRows reaches refreshState, which uses every widget made above.
    rebuildRows();
}

ModelSettings::~ModelSettings() = default;

QWidget* ModelSettings::makeAdvanced()
{
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    m_advancedToggle = new QToolButton(section);
    m_advancedToggle->setObjectName(QStringLiteral("advancedToggle"));
    m_advancedToggle->setText(tr("Advanced"));
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setAutoRaise(true);
    // The open state lives only in memory, and showEvent resets it each time the pane appears.
    connect(m_advancedToggle, &QToolButton::clicked, this, [this] {
        m_showAdvanced = !m_showAdvanced;
        refreshState();
    });
    layout->addWidget(m_advancedToggle);

    m_advanced = new QWidget(section);
    auto* inner = new QVBoxLayout(m_advanced);
    inner->setContentsMargins(16, 0, 0, 0);
    m_useOpenRouter = new QCheckBox(tr("Use my OpenRouter key instead"), m_advanced);
    m_useOpenRouter->setObjectName(QStringLiteral("useOpenRouter"));
    // clicked fires only for the user, not for setChecked in refreshState, so storing here can't
    // loop. The Defaults signal then brings refreshState back.
    connect(m_useOpenRouter, &QCheckBox::clicked, this, [](bool on) {
        Defaults::standard().set(backendKey(), on ? QStringLiteral("openRouter") : QStringLiteral("tavelquill"));
    });
    inner->addWidget(m_useOpenRouter);

    m_openRouterBlock = new QWidget(m_advanced);
    auto* block = new QVBoxLayout(m_openRouterBlock);
    block->setContentsMargins(0, 4, 0, 0);
    m_openRouterHolder = new QVBoxLayout();
    block->addLayout(m_openRouterHolder);
    auto* modelLine = new QHBoxLayout();
    modelLine->addWidget(new QLabel(tr("Model"), m_openRouterBlock));
    m_model = new QLineEdit(m_openRouterBlock);
    m_model->setObjectName(QStringLiteral("openRouterModel"));
    m_model->setText(Defaults::standard().stringOr(QString::fromLatin1(ModelConnector::openRouterModelKey),
                                                   QString::fromLatin1(ModelConnector::defaultOpenRouterModel)));
    // textEdited also fires only for user typing, so the setText from a stored change isn't
    // written back.
    connect(m_model, &QLineEdit::textEdited, this, [](const QString& text) {
        Defaults::standard().set(QString::fromLatin1(ModelConnector::openRouterModelKey), text);
    });
    modelLine->addWidget(m_model, 1);
    block->addLayout(modelLine);
    block->addWidget(caption(QStringLiteral("Signing in creates a key scoped to Tavelquill \u2014 we never see your password, and you can revoke it from OpenRouter at any time. Requests are billed to your account."), m_openRouterBlock));
    inner->addWidget(m_openRouterBlock);
    layout->addWidget(m_advanced);
    return section;
}

// Each time the pane is shown, Advanced opens when OpenRouter is the stored backend, and the
// legacy migration waits for the next turn of the event loop. The rows are rebuilt because secrets
// may have changed while the pane was hidden.
void ModelSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_showAdvanced = openRouterChosen();
    QTimer::singleShot(0, this, [] { Credentials::migrateLegacyDefaults(); });
    rebuildRows();
}

QWidget* ModelSettings::accountRow(Block block, bool connected)
{
    return connected ? connectedRow(block) : signInRow(block);
}

// Builds both the expired and the connected marks, plus the launch-only note; refreshState shows
// the right ones. Only the service row gets the balance line, the links and the spinner. buildRows
// and refreshState find those by name, so their presence marks a signed-in service row.
QWidget* ModelSettings::connectedRow(Block block)
{
    auto* row = new QWidget(this);
    row->setObjectName(block == Block::service ? QStringLiteral("serviceRow") : QStringLiteral("openRouterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    if (block == Block::service) {
        auto* expired = marked(QStringLiteral("\u26A0"), QStringLiteral("Sign-in expired"), kOrange, row, QStringLiteral("accountLabel"));
        expired->setObjectName(QStringLiteral("expiredMark"));
        column->addWidget(expired);
    }
    auto* fine = marked(QStringLiteral("\u2714"), block == Block::service ? QStringLiteral("Signed in to Tavelquill") : QStringLiteral("Connected to OpenRouter"),
                        kGreen, row, QStringLiteral("accountLabel"));
    fine->setObjectName(QStringLiteral("connectedMark"));
    column->addWidget(fine);
    // A secret the keyring did not take lasts until quit: say so, or the next launch
    // would ask for a sign-in out of the blue.
    QLabel* launchOnly = caption(QStringLiteral("The keyring didn't keep this sign-in, so it lasts until Tavelquill quits."),
                                 row, QStringLiteral("launchOnlyNote"));
    // The slot is stored as a number, so refreshState can ask the store about this row's own
    // secret.
    launchOnly->setProperty("slot", block == Block::service ? int(Credentials::Slot::tavelquillToken) : int(Credentials::Slot::openRouterKey));
    column->addWidget(launchOnly);
    if (block == Block::service) {
        column->addWidget(caption(QString(), row, QStringLiteral("balanceLine")));
        auto* links = new QHBoxLayout();
        links->setSpacing(10);
        auto* buy = new QPushButton(tr("Buy credits"), row);
        buy->setObjectName(QStringLiteral("buyCredits"));
        buy->setFlat(true);
        buy->setCursor(Qt::PointingHandCursor);
        buy->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
        connect(buy, &QPushButton::clicked, this, [] { WebPage::open(QUrl(ModelConnector::serviceAddress() + QStringLiteral("/credits"))); });
        auto* refresh = new QPushButton(tr("Refresh"), row);
        refresh->setObjectName(QStringLiteral("refreshBalance"));
        refresh->setFlat(true);
        // Greyed while a lookup runs, as a disabled button should look.
        refresh->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"
                                              "QPushButton:disabled { color: palette(mid); }"));
        // lookUpBalance cancels any lookup still running before it starts this one.
        connect(refresh, &QPushButton::clicked, this, [this] {
            ++m_balanceRevision;
            lookUpBalance();
        });
        auto* spinner = new Spinner(12, row);
        spinner->setObjectName(QStringLiteral("balanceSpinner"));
        links->addWidget(buy);
        links->addWidget(refresh);
        links->addWidget(spinner);
        links->addStretch(1);
        column->addLayout(links);
    }
    // The status lines stand centred beside the button, each as tall as its text, so a
    // mark stays level with its label.
    column->insertStretch(0, 1);
    column->addStretch(1);
    layout->addLayout(column, 1);
    auto* disconnectButton = new QPushButton(tr("Disconnect"), row);
    disconnectButton->setObjectName(QStringLiteral("disconnect"));
    connect(disconnectButton, &QPushButton::clicked, this, [this, block] { disconnect(block); });
    layout->addWidget(disconnectButton, 0, Qt::AlignVCenter);
    return row;
}

// The button and the waiting line are both built; refreshState shows one or the other from
// m_connecting. Cancel stops the flow, whose callback then clears m_connecting and rebuilds the
// rows.
QWidget* ModelSettings::signInRow(Block block)
{
    auto* row = new QWidget(this);
    row->setObjectName(block == Block::service ? QStringLiteral("serviceRow") : QStringLiteral("openRouterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(block == Block::service ? QStringLiteral("Sign in to Tavelquill…") : QStringLiteral("Connect OpenRouter…"), row);
    button->setObjectName(QStringLiteral("signIn"));
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, block] { signIn(block); });
    auto* waiting = new QWidget(row);
    waiting->setObjectName(QStringLiteral("waitingLine"));
    auto* waitingLayout = new QHBoxLayout(waiting);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    waitingLayout->addWidget(new Spinner(14, waiting));
    QLabel* waitingText = caption(QString(), waiting, QStringLiteral("waitingText"));
    // Short enough for one line; wrapped, the row would squeeze it beside Cancel.
    waitingText->setWordWrap(false);
    waitingLayout->addWidget(waitingText);
    auto* cancel = new QPushButton(tr("Cancel"), waiting);
    cancel->setObjectName(QStringLiteral("cancelSignIn"));
    connect(cancel, &QPushButton::clicked, this, [this] { m_flow->cancel(); });
    waitingLayout->addWidget(cancel);
    layout->addWidget(button);
    layout->addWidget(waiting);
    layout->addStretch(1);
    return row;
}

// The OpenRouter key is asked for only after the token has answered. Only whether each secret
// exists is kept, not the secret itself. If two rebuilds overlap, for example with serials 4 and
// 5, the answer for 4 finds m_rowsSerial at 5 and is dropped.
void ModelSettings::rebuildRows()
{
    // Only the latest question's answer builds rows.
    const int serial = ++m_rowsSerial;
    m_asking = true;
    Credentials::fetch(Credentials::Slot::tavelquillToken, this, [this, serial](std::optional<QString> token) {
        Credentials::fetch(Credentials::Slot::openRouterKey, this,
                           [this, serial, service = token.has_value()](std::optional<QString> key) {
                               if (serial == m_rowsSerial)
                                   buildRows(service, key.has_value());
                           });
    });
}

// On the first call both row pointers are null, and deleting null does nothing. The rows are
// replaced whole rather than updated in place.
void ModelSettings::buildRows(bool serviceConnected, bool openRouterConnected)
{
    m_asking = false;
    delete m_serviceRow;
    delete m_openRouterRow;
    m_serviceRow = accountRow(Block::service, serviceConnected);
    m_serviceHolder->addWidget(m_serviceRow);
    m_openRouterRow = accountRow(Block::openRouter, openRouterConnected);
    m_openRouterHolder->addWidget(m_openRouterRow);
    // Shown now, not on the layout's next turn, so their state is right at once.
    m_serviceRow->setVisible(true);
    m_openRouterRow->setVisible(true);
    refreshState();
    // Only a signed-in service row has a balance line, so a lookup runs only when there is a token
    // to use.
    if (m_serviceRow->findChild<QWidget*>(QStringLiteral("balanceLine")))
        lookUpBalance();
}

void ModelSettings::refreshState()
{
    const bool openRouter = openRouterChosen();
    m_advancedToggle->setArrowType(m_showAdvanced ? Qt::DownArrow : Qt::RightArrow);
    m_advanced->setVisible(m_showAdvanced);
    m_useOpenRouter->setChecked(openRouter);
    m_openRouterBlock->setVisible(openRouter);
    // While the keyring waits for its password, it replaces the checking line.
    const bool keyring = Credentials::waitingForKeyring();
    m_keyringLine->setVisible(keyring);
    m_checkingLine->setVisible(!rowsReady() && !keyring);
    for (QWidget* row : {m_serviceRow.data(), m_openRouterRow.data()}) {
        if (!row)
            continue;
        // Rows being read again while the keyring asks for its password may no longer
        // hold: they wait, hidden, for its answer.
        row->setVisible(!(keyring && m_asking));
        if (auto* button = row->findChild<QPushButton*>(QStringLiteral("signIn")))
            button->setVisible(!m_connecting);
        if (auto* waiting = row->findChild<QWidget*>(QStringLiteral("waitingLine")))
            waiting->setVisible(m_connecting);
        // A sign-in back from the browser waits on the keyring to keep its secret.
        if (auto* text = row->findChild<QLabel*>(QStringLiteral("waitingText")))
            text->setText(keyring ? tr("Waiting for the keyring…") : tr("Waiting for the browser…"));
        if (auto* note = row->findChild<QLabel*>(QStringLiteral("launchOnlyNote")))
            note->setVisible(Credentials::keptForLaunchOnly(Credentials::Slot(note->property("slot").toInt())));
    }
    if (m_serviceRow) {
        if (auto* line = m_serviceRow->findChild<QLabel*>(QStringLiteral("balanceLine"))) {
            // The expired notice takes precedence over the balance. With neither, the line is
            // empty and hidden.
            const QString text = m_expired ? tr("The service didn't accept this sign-in. Disconnect and sign in again.")
                                           : m_balance.value_or(QString());
            line->setText(text);
            line->setVisible(!text.isEmpty());
            // These lookups aren't checked: connectedRow creates them together with balanceLine
            // for the service row, so they exist whenever the line does.
            m_serviceRow->findChild<QWidget*>(QStringLiteral("expiredMark"))->setVisible(m_expired);
            m_serviceRow->findChild<QWidget*>(QStringLiteral("connectedMark"))->setVisible(!m_expired);
            m_serviceRow->findChild<QPushButton*>(QStringLiteral("refreshBalance"))->setEnabled(!m_checkingBalance);
            m_serviceRow->findChild<Spinner*>(QStringLiteral("balanceSpinner"))->setVisible(m_checkingBalance);
        }
    }
    m_problemLine->setVisible(m_problem.has_value());
    m_problemLine->setObjectName(QStringLiteral("problemLine"));
    m_problemLine->setText(QStringLiteral("\u26A0 ") + m_problem.value_or(QString()));
    QPalette colours = m_problemLine->palette();
    colours.setColor(QPalette::WindowText, kOrange);
    m_problemLine->setPalette(colours);
}

// Clears an earlier problem and any sign-out failure before the flow starts, so a stale warning
// doesn't sit beside the waiting line.
void ModelSettings::signIn(Block block)
{
    m_problem.reset();
    m_signOutFailed = false;
    m_connecting = true;
    refreshState();
    const OAuthFlow::Provider provider = block == Block::service ? OAuthFlow::Provider::tavelquill(ModelConnector::serviceAddress())
                                                                 : OAuthFlow::Provider::openRouter();
    // The rows are rebuilt after every outcome, success or not, because the store decides what
    // they show.
    m_flow->connect(provider, [this](std::optional<OAuthFlow::Failure> failure) {
        // A cancel by the user shows nothing; one because no browser opened says so.
        if (failure && failure->kind != OAuthFlow::Failure::Kind::cancelled)
            m_problem = failure->description();
        else if (failure && !failure->text.isEmpty())
            m_problem = failure->text;
        m_connecting = false;
        ++m_credentialsRevision;
        refreshState();
        rebuildRows();
    });
}

// The button is disabled while the store works. It is held through a QPointer because a rebuild
// may delete the row before the answer comes.
void ModelSettings::disconnect(Block block)
{
    // The row goes back to signing in once the store has let the secret go.
    QPointer<QPushButton> button;
    if (QWidget* row = block == Block::service ? m_serviceRow.data() : m_openRouterRow.data())
        button = row->findChild<QPushButton*>(QStringLiteral("disconnect"));
    if (button)
        button->setEnabled(false);
    const auto slot = block == Block::service ? Credentials::Slot::tavelquillToken : Credentials::Slot::openRouterKey;
    // Status converts to false on failure and then carries the store's error message.
    Credentials::signOut(slot, this, [this, button](Status removed) {
        // A secret the keyring still holds would come back at the next look: the row
        // stays signed in and says why the sign-out failed.
        if (!removed) {
            m_problem = tr("Couldn't sign out: %1. It is still signed in.").arg(removed.error().message);
            m_signOutFailed = true;
            if (button)
                button->setEnabled(true);
            refreshState();
            return;
        }
        // What a failed sign-out said no longer holds; a failed sign-in's problem stays.
        if (std::exchange(m_signOutFailed, false))
            m_problem.reset();
        ++m_credentialsRevision;
        rebuildRows();
    });
}

// Starting a lookup cancels the running one and bumps the serial. If Refresh is pressed twice,
// lookup 3's late or cancelled answer finds the serial at 4 and is dropped.
void ModelSettings::lookUpBalance()
{
    if (m_lookup)
        m_lookup->cancel();
    const int serial = ++m_lookupSerial;
    m_checkingBalance = true;
    refreshState();
    m_lookup = ModelConnector::accountBalance(this, [this, serial](Result<ModelConnector::Balance, ModelConnector::BalanceFailure> result) {
        if (serial != m_lookupSerial)
            return; // replaced by a newer lookup
        if (result) {
            // For example, a credits value of 2.5 shows "250 credits left" after the email, and
            // 0.01 shows "1 credit left".
            m_balance = result->email + QStringLiteral(" \u00B7 ") + ModelConnector::credits(result->credits) + QStringLiteral(" left");
            m_expired = false;
        } else {
            m_balance.reset();
            // Only a signed-out failure sets expired. Network failures clear the balance but leave
            // any earlier expired state as it was.
            if (result.error().notSignedIn())
                m_expired = true;
        }
        m_checkingBalance = false;
        refreshState();
    });
}
