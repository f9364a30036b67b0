#include "qr_code_view.h"

#include <QPainter>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace telvane {

std::optional<QrSymbol> QrSymbol::encode(const QByteArray &data) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return std::nullopt;

    QrSymbol symbol{code->version, code->width, {}};
    const auto count =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    symbol.modules.reserve(count);
    // The lowest bit of each byte tells whether the module is dark; the others describe its role.
    for (std::size_t i = 0; i < count; ++i)
        symbol.modules.push_back((code->data[i] & 1) != 0);
    return symbol;
}

QrCodeView::QrCodeView(const QByteArray &data, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_symbol(QrSymbol::encode(m_data)) {
    setFixedSize(kWidth, kWidth);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_symbol || m_symbol->width == 0)
        return;

    // Module edges are rounded to whole pixels from one scale, so neighbours meet without
    // seams or overlaps even when the module size is fractional.
    const int n = m_symbol->width;
    const qreal scale = static_cast<qreal>(kWidth - 2 * kQuietZone) / n;
    const auto edge = [&](int i) { return kQuietZone + static_cast<int>(std::lround(i * scale)); };
    const QColor dark = QColor::fromRgba(kModuleColor);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (m_symbol->isDark(x, y))
                painter.fillRect(
                    QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)),
                    dark);
        }
    }
}

} // namespace telvane
