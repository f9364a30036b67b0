#include "fonts.h"

#include "icon_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace telvane::fonts {

QFont make(QLatin1StringView family, int pixelSize, QFont::Weight weight) {
    QFont font{QString(family)};
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void install() {
    using namespace Qt::Literals::StringLiterals;

    // The first installed substitute wins; DejaVu is always there on the supported distributions.
    QFont::insertSubstitutions(QString(ui), {u"Noto Sans"_s, u"DejaVu Sans"_s});
    QFont::insertSubstitutions(QString(monospace), {u"DejaVu Sans Mono"_s, u"Noto Sans Mono"_s});
    QFont::insertSubstitutions(QString(courier),
                               {u"Liberation Mono"_s, u"FreeMono"_s, u"DejaVu Sans Mono"_s});
    loadIconFont();
}

} // namespace telvane::fonts
