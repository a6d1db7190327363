#include "settings/customapps/row_parts.h"

#include "platform/symbols.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl::custom_apps {

QLabel* monoCaption(const QString& text, std::optional<QColor> colour)
{
    QLabel* label = PaneStyle::caption(text, colour, true);
    QFont font(u"JetBrains Mono"_s);
    font.setPixelSize(11);
    label->setFont(font);
    return label;
}

QString pathBreakingAtSlashes(const QString& path)
{
    constexpr QChar breakHere(0x200B); // zero-width space
    constexpr QChar joined(0x2060); // word joiner
    constexpr QChar nonBreakingSpace(0x00A0);
    QString out;
    out.reserve(path.size() * 2);
    for (const QChar c : path) {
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

namespace {
    constexpr char focusedControl[] = "focusedControl";
}

QWidget* renewBody(QWidget* row, QWidget* old)
{
    if (old) {
        QWidget* focused = row->window()->focusWidget();
        if (focused && old->isAncestorOf(focused)) {
            row->setProperty(focusedControl, focused->objectName());
            row->setFocus(Qt::OtherFocusReason);
        }
        row->layout()->removeWidget(old);
        old->hide();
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
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(nameObject);
    texts->addWidget(title);
    for (QLabel* line : lines)
        texts->addWidget(line);
    header->addLayout(texts, 1);
    return header;
}

void settleFocus(QWidget* row, QWidget* body)
{
    const QString name = row->property(focusedControl).toString();
    row->setProperty(focusedControl, QVariant());
    if (name.isEmpty() || row->window()->focusWidget() != row)
        return;
    if (auto* control = body->findChild<QWidget*>(name); control && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
}

ApprovalControl addApprovalControl(QHBoxLayout* header, QWidget* body, const PluginState& state, const QString& name,
    const std::function<void(bool)>& approve)
{
    ApprovalControl out;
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
        QObject::connect(out.toggle, &QCheckBox::clicked, body, [approve](bool on) { approve(on); });
        header->addWidget(out.toggle, 0, Qt::AlignTop);
    }
    return out;
}

} // namespace bl::custom_apps
