/*
 * Shows the sign-in state as a form that is torn down and built anew whenever the session signals
 * a change. rebuild reads the session afresh each time; what the pane keeps for itself is the
 * error of the last sign-in click and whether a sign-out is running. Signing out goes from
 * confirmSignOut through signOut to a coroutine that may outlive the pane, so it holds a guarded
 * pointer and checks it after its wait.
 */
#include "settings/account_pane.h"

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "notch/panel/busy_indicator.h"
#include "platform/fonts.h"
#include "platform/gui/clipboard.h"
#include "platform/symbols.h"
#include "settings/common/form_buttons.h"
#include "settings/common/form_style.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

AccountPane::AccountPane(AppEnvironment& env, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_clipboard(clipboard)
{
    setObjectName(u"accountPane"_s);
    QVBoxLayout* layout = FormStyle::paneColumn(this);
    auto* section = new FormSection(u"Account"_s, this, FormSection::Rows::form);
    // rebuild works on m_form, so it has to be set before the signals are connected and before the
    // first call below.
    m_form = section->form();
    layout->addWidget(section);
    layout->addStretch(1);

    connect(&m_env.signInSession(), &SignInSession::isSignedInChanged, this, &AccountPane::rebuild);
    connect(&m_env.signInSession(), &SignInSession::accountChanged, this, &AccountPane::rebuild);
    connect(&m_env.signInSession(), &SignInSession::signInChanged, this, &AccountPane::rebuild);
    rebuild();
}

AccountPane::~AccountPane() = default;

std::optional<QString> AccountPane::message() const
{
    // Said for as long as the sign-in waits on the address, and only then.
    if (m_env.signInSession().signIn().unopenedPage())
        return SignInSession::unopenedSignInPageMessage.toString();
    // The stored error can be the unopened-page text itself. Once the session no longer has such a
    // page that text is out of date, so it is passed over and a failure held by the session can
    // still show.
    if (m_signInError && *m_signInError != SignInSession::unopenedSignInPageMessage)
        return m_signInError;
    if (const auto* failed = std::get_if<AppEnvironment::SignInState::Failed>(&m_env.signInSession().signIn().value))
        return failed->message;
    return std::nullopt;
}

QList<std::pair<QString, QString>> AccountPane::rows() const
{
    QList<std::pair<QString, QString>> out;
    for (int row = 0; row < m_form->rowCount(); ++row) {
        const auto* label = m_form->itemAt(row, QFormLayout::LabelRole);
        const auto* field = m_form->itemAt(row, QFormLayout::FieldRole);
        const auto* span = m_form->itemAt(row, QFormLayout::SpanningRole);
        // A label or button gives its own text; any other widget gives the texts of its direct
        // label and button children, joined with a bar.
        const auto text = [](const QLayoutItem* item) {
            if (!item || !item->widget())
                return QString();
            if (const auto* l = qobject_cast<const QLabel*>(item->widget()))
                return l->text();
            if (const auto* b = qobject_cast<const QPushButton*>(item->widget()))
                return b->text();
            QStringList parts;
            for (const QWidget* child : item->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // isVisibleTo asks whether the child would show along with its container, so the
                // rows can be read before the pane itself is on screen.
                if (!child->isVisibleTo(item->widget()))
                    continue;
                // Icon labels have no text and are left out. Line edits are not read either, so
                // the address row yields just "Copy Address".
                if (const auto* l = qobject_cast<const QLabel*>(child); l && !l->text().isEmpty())
                    parts.append(l->text());
                else if (const auto* b = qobject_cast<const QPushButton*>(child))
                    parts.append(b->text());
            }
            return parts.join(u" | "_s);
        };
        // A row added as one widget has no label item and pairs an empty label with its text: the
        // sign-out row reads as "" and "Sign out…".
        out.append({ text(label), span ? text(span) : text(field) });
    }
    return out;
}

namespace {

    // A row's value, at the row's trailing end.
    QLabel* value(const QString& text)
    {
        auto* label = new QLabel(text);
        // Plain text, so that characters in an account's e-mail are not taken for markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumHeight(FormStyle::rowHeight);
        return label;
    }

} // namespace

void AccountPane::rebuild()
{
    // removeRow also deletes the widgets in the row, so no pointer to one may be used after this
    // loop.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    // From here a pointer is set only if this pass builds its widget, so the accessors return null
    // for whatever the present state does not offer.
    m_signInButton = nullptr;
    m_cancelButton = nullptr;
    m_signOutButton = nullptr;
    m_address = nullptr;
    m_copyAddress = nullptr;

    if (m_env.signInSession().isSignedIn()) {
        // The session can be signed in without account details at hand; a plain status then takes
        // the place of the e-mail.
        if (const auto& account = m_env.signInSession().account())
            m_form->addRow(u"Signed in as"_s, value(account->email));
        else
            m_form->addRow(u"Status"_s, value(u"Signed in"_s));
        auto* signOutRow = new QWidget;
        auto* signOutLine = new QHBoxLayout(signOutRow);
        signOutLine->setContentsMargins(0, 0, 0, 0);
        signOutLine->addStretch(1);
        m_signOutButton = new QPushButton(u"Sign out…"_s, signOutRow);
        // A signal may rebuild the form while a sign-out is running; the flag keeps the new button
        // disabled as the old one was.
        m_signOutButton->setEnabled(!m_isSigningOut);
        FormStyle::markDestructive(m_signOutButton);
        connect(m_signOutButton, &QPushButton::clicked, this, &AccountPane::confirmSignOut);
        signOutLine->addWidget(m_signOutButton);
        m_form->addRow(signOutRow);
        FormStyle::evenLabels(m_form);
        return;
    }

    m_form->addRow(u"Status"_s, value(u"Signed out"_s));
    auto* signInRow = new QWidget;
    auto* row = new QHBoxLayout(signInRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    if (m_env.signInSession().signIn().isWaiting()) {
        row->addWidget(new BusyIndicator(signInRow));
        auto* waiting = new QLabel(u"Waiting for browser approval…"_s, signInRow);
        waiting->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(waiting);
        m_cancelButton = new QPushButton(u"Cancel"_s, signInRow);
        m_cancelButton->setFlat(true);
        // Nothing is rebuilt here: the row changes when the session signals that the wait has
        // ended.
        connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_env.signInSession().cancelSignIn(); });
        row->addWidget(m_cancelButton);
    } else {
        m_signInButton = new QPushButton(u"Sign in…"_s, signInRow);
        m_signInButton->setDefault(true);
        connect(m_signInButton, &QPushButton::clicked, this, [this] {
            // Stored before the rebuild that the state change may cause.
            m_signInError = m_env.signInSession().startSignIn();
            // The result above replaces that of the previous click, so a start without an error
            // clears the message. Rebuilding here shows a new one even if the session sent no
            // signal.
            rebuild();
        });
        row->addWidget(m_signInButton);
    }
    m_form->addRow(u"Sign in"_s, signInRow);

    if (const std::optional<QString> text = message()) {
        auto* problem = new QWidget;
        auto* problemRow = new QHBoxLayout(problem);
        problemRow->setContentsMargins(0, 0, 0, 0);
        problemRow->setSpacing(6);
        auto* icon = new QLabel(problem);
        icon->setPixmap(Symbols::icon(u"exclamationmark.triangle"_sym, palette().color(QPalette::PlaceholderText), 14)
                            .pixmap(14, 14));
        problemRow->addWidget(icon);
        auto* label = new QLabel(*text, problem);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        problemRow->addWidget(label, 1);
        m_form->addRow(problem);
    }

    if (const std::optional<QUrl> page = m_env.signInSession().signIn().unopenedPage()) {
        auto* addressRow = new QWidget;
        auto* addressLayout = new QHBoxLayout(addressRow);
        // The last row: as much room below the box as beside it.
        addressLayout->setContentsMargins(0, 0, 0, FormStyle::cardInsetX - FormStyle::cardInsetY);
        addressLayout->setSpacing(8);
        // The encoded form keeps escapes such as %20 as they are, so the text shown and copied has
        // no bare spaces.
        const QString address = QString::fromUtf8(page->toEncoded());
        // Read-only but selectable, whole: an address has no spaces to wrap at.
        m_address = new QLineEdit(address, addressRow);
        m_address->setObjectName(u"signInAddress"_s);
        m_address->setReadOnly(true);
        // Drawn as its characters, so the user who retypes it types the same address.
        m_address->setFont(Fonts::literal(12));
        // A long address then shows its beginning rather than its end.
        m_address->setCursorPosition(0);
        addressLayout->addWidget(m_address, 1);
        m_copyAddress = new QPushButton(u"Copy Address"_s, addressRow);
        m_copyAddress->setObjectName(u"copySignInAddress"_s);
        // The address is captured by value, so the button copies the text shown beside it whatever
        // the session holds by then.
        connect(m_copyAddress, &QPushButton::clicked, this, [this, address] { m_clipboard.setText(address); });
        addressLayout->addWidget(m_copyAddress);
        m_form->addRow(addressRow);
    }
    FormStyle::evenLabels(m_form);
}

void AccountPane::confirmSignOut()
{
    // One question at a time. m_confirmation is a guarded pointer and turns null when the box is
    // deleted, which allows the next one.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, u"Sign out of Bright Ledger?"_s, u"Sign out of Bright Ledger?"_s,
        QMessageBox::NoButton, this);
    box->setInformativeText(
        u"This computer stops showing your numbers until you sign in again. Your widgets stay as you arranged them."_s);
    QPushButton* confirm = box->addButton(u"Sign out"_s, QMessageBox::DestructiveRole);
    // Return keeps the user signed in.
    box->setDefaultButton(box->addButton(u"Cancel"_s, QMessageBox::RejectRole));
    // Closing the box deletes it, whichever button was used, and that in turn empties
    // m_confirmation.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm, &QPushButton::clicked, this, &AccountPane::signOut);
    m_confirmation = box;
    // open returns at once; the answer arrives later through the clicked signal of the confirm
    // button.
    box->open();
}

void AccountPane::signOut()
{
    // The box is absent when signOut is called directly rather than from its button.
    if (m_confirmation)
        m_confirmation->close();
    // Raised before the task starts, because the task may run to its end without waiting. Raised
    // afterwards, the flag would stay up and the button disabled.
    m_isSigningOut = true;
    if (m_signOutButton)
        m_signOutButton->setEnabled(false);
    spawn(runSignOut(QPointer<AccountPane>(this), m_env), u"sign out"_s);
}

// Static, with its arguments held by value, so the coroutine does not depend on the pane's this
// after the wait.
QCoro::Task<void> AccountPane::runSignOut(QPointer<AccountPane> self, EnvironmentRef env)
{
    // The sign-out goes on when the pane goes away; only the pane's own flag needs it still there,
    // and the pane rebuilds from the coordinator.
    co_await env->signInSession().signOut();
    if (!self || env.gone())
        co_return;
    // Lowered before the rebuild, so that a session still signed in after the attempt gets an
    // enabled button again.
    self->m_isSigningOut = false;
    self->rebuild();
}

} // namespace bl
