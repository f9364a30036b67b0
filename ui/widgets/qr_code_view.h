#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>
#include <vector>

namespace telvane {

// One QR symbol: a square of dark (true) and light modules, row by row.
struct QrSymbol {
    int version = 0;
    int width = 0;
    std::vector<bool> modules;

    bool isDark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)]; }

    // The bytes in 8-bit mode, error correction level L, the smallest version that holds them.
    // None when they do not fit in any version.
    static std::optional<QrSymbol> encode(const QByteArray &data);
};

// Draws a QR symbol in near-black square modules on white, with a quiet border, at a fixed
// width. Empty (all white) when the data does not fit in a symbol.
class QrCodeView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kQuietZone = 10;
    static constexpr QRgb kModuleColor = 0xFF111111;

    explicit QrCodeView(const QByteArray &data, QWidget *parent = nullptr);

    const QByteArray &data() const { return m_data; }
    const std::optional<QrSymbol> &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_data;
    std::optional<QrSymbol> m_symbol;
};

} // namespace telvane
