/*
 * Builds the parts that app and plugin rows share, and carries the keyboard focus across a
 * rebuild. A row calls renewBody, fills the new body with rowHeader and addApprovalControl, and
 * ends with settleFocus. The two focus functions communicate through a property on the row and
 * find the control by object name, so a control must keep its name from one build to the next.
 * Path captions show text with invisible marks added, and originalOf maps a selection in it back
 * to the plain text.
 */
#include "settings/customapps/row_parts.h"

#include "platform/symbols.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl::custom_apps {

namespace {
    QLabel* asMono(QLabel* label)
    {
        QFont font(u"JetBrains Mono"_s);
        font.setPixelSize(11);
        label->setFont(font);
        return label;
    }
}

QLabel* monoCaption(const QString& text, std::optional<QColor> colour)
{
    return asMono(PaneStyle::caption(text, colour, true));
}

// For "/a b/c-d" the result is "/", break, "a", no-break space, "b", "/", break, "c", "-", joiner,
// "d". Each character yields at most two, which is what the reserve allows for.
QString pathBreakingAtSlashes(const QString& path)
{
    constexpr QChar breakHere(0x200B); // zero-width space
    constexpr QChar joined(0x2060); // word joiner
    constexpr QChar nonBreakingSpace(0x00A0);
    QString out;
    out.reserve(path.size() * 2);
    for (const QChar c : path) {
        // Tested before the punctuation case, since "/" is punctuation too and would get the
        // joiner instead of the break.
        if (c == u'/') {
            out += c;
            out += breakHere;
        } else if (c.isSpace()) {
            out += nonBreakingSpace;
        } else if (c.isPunct() || c.isSymbol()) {
            // Hyphens, dots and the like offer a break after them: the joiner takes it away.
            out += c;
            out += joined;
        } else {
            out += c;
        }
    }
    return out;
}

// Walks both texts together: a character that matches the next one of the original advances j, an
// added mark does not. With original "/a b" and shown "/", break, "a", no-break space, "b",
// `before` is 0, 1, 1, 2, 3, 4. Start 2 and length 2 then give mid(1, 2), which is "a " with its
// ordinary space.
QString originalOf(const QString& original, const QString& shown, qsizetype start, qsizetype length)
{
    // How many characters of the original stand before each position of the shown text.
    QList<qsizetype> before(shown.size() + 1, 0);
    qsizetype j = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        before[i] = j;
        const QChar s = shown.at(i);
        if (j < original.size() && (s == original.at(j) || (s == QChar(0x00A0) && original.at(j).isSpace())))
            ++j;
    }
    before[shown.size()] = j;
    // QLabel reports a start of -1 when nothing is selected; that becomes 0, and with length 0 the
    // result is empty.
    start = std::clamp<qsizetype>(start, 0, shown.size());
    const qsizetype end = std::clamp<qsizetype>(start + length, start, shown.size());
    return original.mid(before[start], before[end] - before[start]);
}

namespace {
    // The row's property that holds the object name of the focused control between renewBody and
    // settleFocus.
    constexpr char focusedControl[] = "focusedControl";

    // QLabel copies the text it shows; this one hands over the text it stands for.
    class MarkedCaption : public QLabel {
    public:
        // Takes the text without marks. The text set on the label must be this one plus marks, or
        // originalOf cannot line the two up.
        explicit MarkedCaption(QString original)
            : m_original(std::move(original))
        {
        }

    protected:
        void keyPressEvent(QKeyEvent* event) override
        {
            // Copy is handled here because QLabel's own handling would put the marks on the
            // clipboard.
            if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
                copyTo(QClipboard::Clipboard);
                event->accept();
                return;
            }
            QLabel::keyPressEvent(event);
        }

        void mouseReleaseEvent(QMouseEvent* event) override
        {
            // The base class goes first, so that the selection is complete and the copy below
            // replaces the marked text it put there.
            QLabel::mouseReleaseEvent(event);
            if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
                copyTo(QClipboard::Selection);
        }

        void contextMenuEvent(QContextMenuEvent* event) override
        {
            // popup returns at once, so the menu has to delete itself when it closes.
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* copy = menu->addAction(tr("Copy"), this, [this] { copyTo(QClipboard::Clipboard); });
            copy->setEnabled(hasSelectedText());
            menu->addAction(tr("Select All"), this, [this] { setSelection(0, int(text().size())); });
            menu->popup(event->globalPos());
            event->accept();
        }

    private:
        void copyTo(QClipboard::Mode mode) const
        {
            QGuiApplication::clipboard()->setText(
                originalOf(m_original, text(), selectionStart(), selectedText().size()), mode);
        }

        QString m_original;
    };
}

QLabel* pathCaption(const QString& lead, const QString& path, std::optional<QColor> colour)
{
    auto* label = new MarkedCaption(lead + path);
    // The lead gets no marks and matches the original one to one, so a selection may span both
    // parts.
    label->setText(lead + pathBreakingAtSlashes(path));
    return asMono(PaneStyle::asCaption(label, colour, true));
}

QWidget* renewBody(QWidget* row, QWidget* old)
{
    if (old) {
        // The focus must leave the old body before hide(), which would otherwise move it on. The
        // window's focusWidget also answers while the window is inactive.
        QWidget* focused = row->window()->focusWidget();
        if (focused && old->isAncestorOf(focused)) {
            row->setProperty(focusedControl, focused->objectName());
            row->setFocus(Qt::OtherFocusReason);
        }
        row->layout()->removeWidget(old);
        old->hide();
        // Deletion is deferred so that a control whose click led to this rebuild outlives its own
        // signal; until then the body is hidden and out of the layout.
        old->deleteLater();
    }
    auto* body = new QWidget(row);
    // Above whatever else the row keeps across rebuilds.
    static_cast<QVBoxLayout*>(row->layout())->insertWidget(0, body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return body;
}

// The returned layout has no parent yet. The caller must add it to the body's layout, which also
// gives the `lines` labels their parent.
QHBoxLayout* rowHeader(
    QWidget* body, const MetricApp& icon, const QString& name, const QString& nameObject, const QList<QLabel*>& lines)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->setAlignment(Qt::AlignTop);
    header->addWidget(new AppIconView(icon, 32, true, std::nullopt, body), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, body);
    // The name is shown literally, even if it contains markup.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(nameObject);
    texts->addWidget(title);
    for (QLabel* line : lines)
        texts->addWidget(line);
    // The stretch gives the texts the spare width and pushes controls added later to the right
    // edge.
    header->addLayout(texts, 1);
    return header;
}

void settleFocus(QWidget* row, QWidget* body)
{
    const QString name = row->property(focusedControl).toString();
    // Cleared before the early return, so a remembered name serves one rebuild only.
    row->setProperty(focusedControl, QVariant());
    // If the focus is no longer on the row, it has moved elsewhere since and is left there.
    if (name.isEmpty() || row->window()->focusWidget() != row)
        return;
    if (auto* control = body->findChild<QWidget*>(name); control && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
}

ApprovalControl addApprovalControl(QHBoxLayout* header, QWidget* body, const PluginState& state, const QString& name,
    const std::function<void(bool)>& approve)
{
    ApprovalControl out;
    // Modified is tested first, then invalid; the switch covers the remaining states and is on
    // only when the state is ready.
    if (std::holds_alternative<PluginState::Modified>(state.value)) {
        out.allow = new QPushButton(u"Allow"_s, body);
        out.allow->setObjectName(u"allow"_s);
        QObject::connect(out.allow, &QPushButton::clicked, body, [approve] { approve(true); });
        header->addWidget(out.allow, 0, Qt::AlignTop);
    } else if (state.isInvalid()) {
        auto* warning = new QLabel(body);
        warning->setObjectName(u"invalidSymbol"_s);
        warning->setPixmap(Symbols::icon(u"exclamationmark.triangle.fill"_sym, PaneStyle::orange(), 16).pixmap(16, 16));
        header->addWidget(warning, 0, Qt::AlignTop);
    } else {
        out.toggle = new SwitchBox(QString(), body);
        out.toggle->setObjectName(u"approvalSwitch"_s);
        out.toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        out.toggle->setAccessibleName(u"Enable "_s + name);
        out.toggle->setChecked(state.isReady());
        // clicked fires for the user's action only, so setting the switch from code does not call
        // approve. With the body as context, the connection ends with it.
        QObject::connect(out.toggle, &QCheckBox::clicked, body, [approve](bool on) { approve(on); });
        header->addWidget(out.toggle, 0, Qt::AlignTop);
    }
    return out;
}

} // namespace bl::custom_apps
