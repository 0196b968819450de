#include "agents/MCPSettings.h"

#include "agents/MCPServer.h"
#include "app/PaletteSymbols.h"
#include "inspector/InspectorStyle.h"
#include "platform/Defaults.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using InspectorStyle::Text;
using InspectorStyle::Tone;

namespace {

const QString EnabledKey = QStringLiteral("mcp.enabled");

// On unless a stored false says otherwise.
bool enabledSetting()
{
    const QVariant value = Defaults::standard().value(EnabledKey);
    return !(value.typeId() == QMetaType::Bool && !value.toBool());
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

MCPSettings::MCPSettings(QWidget* parent) : MCPSettings(MCPServer::shared(), MCPServer::DefaultPort, parent) {}

MCPSettings::MCPSettings(MCPServer& server, quint16 startPort, QWidget* parent)
    : QWidget(parent), m_server(server), m_startPort(startPort), m_running(server.running())
{
    setObjectName(QStringLiteral("mcpSettings"));
    build();
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key != EnabledKey)
            return;
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(enabledSetting());
        refresh();
    });
    // The server comes up, moves to a free port or fails later than the toggle's change:
    // the status, the address and the command follow it.
    connect(&m_server, &MCPServer::stateChanged, this, [this] {
        m_running = m_server.running();
        refresh();
    });
    refresh();
}

void MCPSettings::build()
{
    auto* layout = new QVBoxLayout(this);
    // The form's own inset as the Model pane has it, and the pane's 4 px padding inside it.
    layout->setContentsMargins(16, 12, 16, 12);

    auto* form = new QFormLayout;
    m_enabled = new QCheckBox(tr("Allow agents to edit the open document"), this);
    m_enabled->setObjectName(QStringLiteral("mcpEnabled"));
    m_enabled->setChecked(enabledSetting());
    connect(m_enabled, &QCheckBox::toggled, this, &MCPSettings::toggle);
    form->addRow(m_enabled);

    auto* status = new QVBoxLayout;
    status->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_statusIcon = new QLabel(this);
    m_status = InspectorStyle::label(QString(), Text::caption, Tone::secondary, this);
    m_status->setObjectName(QStringLiteral("mcpStatus"));
    line->addWidget(m_statusIcon);
    line->addWidget(m_status, 1);
    status->addLayout(line);
    m_error = selectable(InspectorStyle::label(QString(), Text::caption2, Tone::primary, this));
    m_error->setObjectName(QStringLiteral("mcpError"));
    m_error->setStyleSheet(QStringLiteral("color: #e07b00;"));
    status->addWidget(m_error);
    m_squatter = selectable(InspectorStyle::label(QString(), Text::caption2, Tone::primary, this));
    m_squatter->setObjectName(QStringLiteral("mcpSquatter"));
    m_squatter->setStyleSheet(QStringLiteral("color: #e07b00;"));
    status->addWidget(m_squatter);
    m_registerAgain = new QPushButton(this);
    m_registerAgain->setObjectName(QStringLiteral("mcpRegisterAgain"));
    connect(m_registerAgain, &QPushButton::clicked, this, &MCPSettings::connectClaude);
    auto* again = new QHBoxLayout;
    again->addWidget(m_registerAgain);
    again->addStretch(1);
    status->addLayout(again);
    form->addRow(tr("Status"), status);
    layout->addLayout(form);

    auto* section = new QGroupBox(tr("Connect Claude Code"), this);
    auto* inside = new QVBoxLayout(section);
    auto* buttons = new QHBoxLayout;
    m_connect = new QPushButton(tr("Connect"), section);
    m_connect->setObjectName(QStringLiteral("mcpConnect"));
    m_copy = new QPushButton(tr("Copy command"), section);
    m_copy->setObjectName(QStringLiteral("mcpCopy"));
    connect(m_connect, &QPushButton::clicked, this, &MCPSettings::connectClaude);
    connect(m_copy, &QPushButton::clicked, this, &MCPSettings::copyCommand);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    inside->addLayout(buttons);
    m_resultLabel = selectable(InspectorStyle::label(QString(), Text::caption, Tone::secondary, section));
    m_resultLabel->setObjectName(QStringLiteral("mcpResult"));
    inside->addWidget(m_resultLabel);
    m_command = selectable(InspectorStyle::label(QString(), Text::caption2, Tone::tertiary, section));
    m_command->setObjectName(QStringLiteral("mcpCommand"));
    m_command->setTextFormat(Qt::PlainText);
    inside->addWidget(m_command);
    layout->addWidget(section);

    auto* note = InspectorStyle::label(tr("Loopback only — nothing off this machine can reach it. Agents act on the "
                                          "frontmost document and go through the same operations you do, so anything "
                                          "they change is one undo away."),
                                       Text::caption, Tone::secondary, this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
}

QString MCPSettings::command() const { return MCPServer::command(m_server.port()); }

void MCPSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_running = m_server.running();
    // Another program may have taken or left the registered port since.
    m_server.checkRegisteredPort();
    refresh();
}

void MCPSettings::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCommand();
}

void MCPSettings::fitCommand()
{
    // Lines break after "http://", which would split the address: the command goes a
    // pixel or two smaller rather than wrap, as long as it stays readable.
    QFont font = InspectorStyle::monospaced(Text::caption2);
    const int room = m_command->contentsRect().width();
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(m_command->text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    m_command->setFont(font);
}

void MCPSettings::toggle(bool on)
{
    Defaults::standard().set(EnabledKey, on);
    if (on)
        m_server.start(m_startPort, 0);
    else
        m_server.stop();
    m_running = m_server.running();
    refresh();
}

void MCPSettings::connectClaude()
{
    m_connecting = true;
    m_result = tr("Connecting…");
    refresh();
    m_server.connectClaudeCode(this, [this](const QString& text) {
        m_connecting = false;
        m_result = text;
        refresh();
    });
}

void MCPSettings::copyCommand()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(command());
    // Whoever copies the command registers with it by hand.
    m_server.setRegisteredPort(m_server.port());
    m_result = tr("Copied.");
    refresh();
}

void MCPSettings::refresh()
{
    const QColor green(0x2e, 0xa0, 0x43);
    const QColor tone = m_running ? green : InspectorStyle::color(this, Tone::secondary);
    m_statusIcon->setPixmap(Palette::symbol(m_running ? QStringLiteral("circle.fill") : QStringLiteral("circle"), tone, 10,
                                            devicePixelRatioF()));
    m_status->setText(m_running ? tr("Listening on ") + QStringLiteral("http://127.0.0.1:%1").arg(m_server.port())
                                : tr("Off"));
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, tone);
    m_status->setPalette(palette);

    const std::optional<QString> error = m_server.lastError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());

    const std::optional<MCPServer::Squatter> squatter = m_server.squatter();
    m_squatter->setText(m_server.squatterWarning().value_or(QString()));
    m_squatter->setVisible(squatter.has_value());
    m_registerAgain->setText(tr("Register Again at Port %1").arg(m_server.port()));
    m_registerAgain->setVisible(squatter && m_running);
    m_registerAgain->setEnabled(!m_connecting);

    m_connect->setEnabled(m_running && !m_connecting);
    m_resultLabel->setText(m_result.value_or(QString()));
    m_resultLabel->setVisible(m_result.has_value());
    m_command->setText(command());
    fitCommand();
}
