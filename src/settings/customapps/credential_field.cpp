#include "settings/customapps/credential_field.h"

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "core/stores/secret_store.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

CredentialField::CredentialField(AppEnvironment& env, QString connectorId, ConnectorAuthField field, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_connectorId(std::move(connectorId))
    , m_field(std::move(field))
{
    setObjectName(u"credentialField"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);

    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    auto* label = new QLabel(m_field.required ? m_field.label : m_field.label + u" (optional)"_s, this);
    label->setObjectName(u"fieldLabel"_s);
    label->setTextFormat(Qt::PlainText);
    labels->addWidget(label);
    if (m_field.help && !m_field.help->isEmpty()) {
        QLabel* help = PaneStyle::caption(*m_field.help);
        help->setObjectName(u"fieldHelp"_s);
        labels->addWidget(help);
    }
    row->addLayout(labels, 1);
    row->addSpacing(12);

    using Kind = ConnectorAuthField::Kind;
    if (m_field.type == Kind::select) {
        m_choice = new QComboBox(this);
        // With a default among the options there is always a choice: no empty entry to fall back to.
        if (!m_field.choiceDefault())
            m_choice->addItem(u"—"_s, QString());
        for (const ConnectorAuthField::Option& option : m_field.options.value_or(QList<ConnectorAuthField::Option> {}))
            m_choice->addItem(option.label, option.value);
        m_choice->setFixedWidth(220);
        connect(m_choice, &QComboBox::activated, this, [this](int index) {
            m_value = m_choice->itemData(index).toString();
            save();
        });
        row->addWidget(m_choice);
    } else if (m_field.type == Kind::boolean) {
        m_switch = new SwitchBox(QString(), this);
        m_switch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
            m_value = on ? u"true"_s : u"false"_s;
            save();
        });
        row->addWidget(m_switch);
    } else {
        m_text = new QLineEdit(this);
        m_text->setFixedWidth(220);
        if (m_field.isSecret())
            m_text->setEchoMode(QLineEdit::Password);
        if (m_field.placeholder && !m_field.placeholder->isEmpty())
            m_text->setPlaceholderText(*m_field.placeholder);
        connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) { m_value = text; });
        connect(m_text, &QLineEdit::returnPressed, this, &CredentialField::save);
        m_text->installEventFilter(this);
        row->addWidget(m_text);
    }

    m_problem = PaneStyle::caption(QString(), PaneStyle::orange(), true);
    m_problem->setObjectName(u"fieldProblem"_s);
    m_problem->hide();
    outer->addWidget(m_problem);

    // Nothing can be committed until the stored value is in: a save before then would overwrite it.
    setEnabled(false);
    spawn(load(QPointer<CredentialField>(this), &m_env, m_connectorId, m_field.key), u"credential read"_s);
}

std::optional<QString> CredentialField::problem() const
{
    return m_problem->isHidden() ? std::nullopt : std::optional(m_problem->text());
}

void CredentialField::setProblem(const std::optional<QString>& text)
{
    m_problem->setText(text.value_or(QString()));
    m_problem->setVisible(text.has_value());
}

bool CredentialField::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the input stores what was typed, but only a real change: a pass of the focus over
    // an untouched field must not write (or delete) anything.
    if (watched == m_text && event->type() == QEvent::FocusOut && m_loaded && m_value != m_committed)
        save();
    // At rest a long key shows from its start, not cut through its first dot.
    if (watched == m_text && event->type() == QEvent::FocusOut)
        m_text->setCursorPosition(0);
    return QWidget::eventFilter(watched, event);
}

void CredentialField::showValue()
{
    if (m_text) {
        m_text->setText(m_value);
        if (!m_text->hasFocus())
            m_text->setCursorPosition(0);
    }
    if (m_switch)
        m_switch->setChecked(m_value == u"true");
    if (m_choice) {
        int index = m_choice->findData(m_value);
        if (index < 0 && !m_value.isEmpty()) {
            // A stored choice the manifest no longer offers is still what the app runs with: shown
            // as it is, not as another entry, until the user picks one.
            m_choice->addItem(m_value, m_value);
            index = m_choice->count() - 1;
        }
        m_choice->setCurrentIndex(std::max(index, 0));
    }
}

QCoro::Task<void> CredentialField::load(
    QPointer<CredentialField> self, AppEnvironment* env, QString connectorId, QString key)
{
    std::optional<QString> stored;
    bool failed = false;
    try {
        stored = co_await env->secrets().read(SecretKey::plugin(connectorId, key));
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // Left disabled and unloaded: an empty input here could be saved over the real key.
        self->setProblem(u"Could not read this credential from the keyring."_s);
        emit self->settled();
        co_return;
    }
    self->m_value = stored.value_or(QString());
    self->m_committed = self->m_value;
    self->m_loaded = true;
    // Nothing chosen yet: the manifest's default is shown, and a run gets it without it being
    // stored, so showing the pane writes nothing.
    if (const std::optional<QString> fallback = self->m_field.choiceDefault(); self->m_value.isEmpty() && fallback)
        self->m_value = *fallback;
    self->showValue();
    self->setEnabled(true);
    emit self->settled();
}

void CredentialField::save()
{
    if (!m_loaded)
        return;
    m_committed = m_value;
    spawn(store(QPointer<CredentialField>(this), &m_env, m_connectorId, m_field.key, m_value), u"credential write"_s);
}

QCoro::Task<void> CredentialField::store(
    QPointer<CredentialField> self, AppEnvironment* env, QString connectorId, QString key, QString value)
{
    const std::optional<QString> refusal = co_await env->customApps().storeCredential(connectorId, key, value);
    if (!self)
        co_return;
    self->setProblem(refusal);
    emit self->settled();
}

} // namespace bl
