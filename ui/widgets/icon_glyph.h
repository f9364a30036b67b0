#pragma once

#include "theme/icon_font.h"
#include "theme/palette.h"

#include <QWidget>

namespace telvane {

// A decorative icon of the icon font in a theme colour, at a fixed size.
class IconGlyph final : public QWidget {
    Q_OBJECT
public:
    IconGlyph(Icon icon, int size, ColorRole color, QWidget *parent = nullptr);

    Icon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon m_icon;
    ColorRole m_color;
};

} // namespace telvane
