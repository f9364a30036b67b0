#pragma once

#include "theme/palette.h"

#include <QWidget>

namespace telvane {

// One line of text in a theme colour that ends in an ellipsis when it does not fit. Its
// accessible name is the whole text.
class ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const QFont &font, ColorRole color,
                Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ColorRole m_color;
    Qt::Alignment m_alignment;
};

} // namespace telvane
