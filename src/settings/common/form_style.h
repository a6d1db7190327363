#pragma once

#include "platform/colour_scheme.h"

#include <QCheckBox>
#include <QMargins>
#include <QPalette>
#include <QWidget>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace bl {

// The settings window's look: a grouped form of rounded cards on the window's background, in the
// desktop's light or dark scheme.
namespace FormStyle {

    // The one spacing scale of the window and its panes.
    inline constexpr int gapSmall = 4;
    inline constexpr int gap = 8;
    inline constexpr int gapMedium = 12;
    inline constexpr int gapLarge = 20;
    // A card's inner margins and the least height of one of its rows.
    inline constexpr int cardInsetX = 14;
    inline constexpr int cardInsetY = 6;
    inline constexpr int rowHeight = 30;
    inline constexpr int radius = 10;
    // Around a pane's content, inside the window.
    inline constexpr QMargins paneMargins { 24, 20, 24, 20 };

    // Window, card (Base), text and secondary (PlaceholderText) colours of one scheme.
    QPalette palette(ColourScheme scheme);
    // A hairline colour over `palette`'s cards: its text at a low opacity.
    QColor hairline(const QPalette& palette, double opacity = 0.09);

    QFont font(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
    // A pane's column of sections: the pane margins, and the gap between sections.
    QVBoxLayout* paneColumn(QWidget* host);
    // Gives a form's row labels the row height, so they line up with their fields' middles.
    void evenLabels(QFormLayout* form);
    // The caption style of section headers and footers: 11 px, secondary colour.
    QLabel* sectionHeader(const QString& text, QWidget* parent = nullptr);
    QLabel* sectionFooter(const QString& text, QWidget* parent = nullptr);

} // namespace FormStyle

// A rounded card that draws a hairline between each two visible rows of its layout (a box layout
// or a form layout).
class FormCard : public QWidget {
    Q_OBJECT

public:
    explicit FormCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A hairline across a card, as the card draws between its rows: for parting blocks inside one row.
class FormDivider : public QWidget {
    Q_OBJECT

public:
    explicit FormDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A section of the grouped form: an optional caption header, a card of rows, an optional caption
// footer.
class FormSection : public QWidget {
    Q_OBJECT

public:
    enum class Rows { box, form };

    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr, Rows rows = Rows::box);

    FormCard* card() const { return m_card; }
    // The card's layout: one of these two, as chosen at construction.
    QVBoxLayout* rows() const { return m_rows; }
    QFormLayout* form() const { return m_form; }

    void addRow(QWidget* row);
    // A row with `label` at the left and `control` at the right; returns the row.
    QWidget* addRow(const QString& label, QWidget* control);
    QLabel* setFooter(const QString& text);

private:
    FormCard* m_card = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QFormLayout* m_form = nullptr;
    QLabel* m_footer = nullptr;
};

// A row of a card: `label` at the left, `control` (reparented) at the right.
QWidget* formRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

// A check box drawn as a row of the grouped form: its text at the left and a switch at the right.
class SwitchBox : public QCheckBox {
    Q_OBJECT

public:
    explicit SwitchBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the switch is drawn.
    QRect switchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace bl
