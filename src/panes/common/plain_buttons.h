#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace bl {

// A button without a bezel that draws one symbol, centred in a fixed frame that takes every click.
class PlainSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    PlainSymbolButton(QString symbol, double pointSize, QColor tint, QSize frame, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(QString symbol);

    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_pointSize;
    QColor m_tint;
    QSize m_frame;
};

// A button without a bezel that draws its text, dimmed in its own colour while disabled.
class PlainTextButton : public QAbstractButton {
    Q_OBJECT

public:
    PlainTextButton(const QString& text, QFont font, QColor colour, QColor disabledColour, QWidget* parent = nullptr);

    QColor currentColour() const { return isEnabled() ? m_colour : m_disabledColour; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QColor m_colour;
    QColor m_disabledColour;
};

} // namespace bl

namespace bl {

// A small on/off switch (a capsule track with a round knob), checkable like a check box.
class MiniSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit MiniSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return { 26, 15 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bl
