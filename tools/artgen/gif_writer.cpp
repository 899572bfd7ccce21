/*
 * Turns a picture into the bytes of a single-frame GIF. WriteGif first maps each pixel to a
 * palette index, then writes header, palette and image descriptor in the fixed order the format
 * requires, and last passes the indexes through CodeWriter. Nothing is compressed: each pixel
 * becomes one literal code, so the LZW data is valid but larger than the pixels.
 */
#include "tools/artgen/gif_writer.h"

#include <QHash>
#include <vector>

namespace quarvel::artgen {

namespace {

// Low byte first, as GIF stores its 16-bit numbers.
void PutU16(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

int Distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// Packs codes of a fixed width, low bits first, into sub-blocks.
class CodeWriter {
public:
    // At most 7 bits are left over from the previous call, so bits_ never holds more than 16.
    void Put(int code) {
        bits_ |= static_cast<uint32_t>(code) << count_;
        count_ += 9;
        while (count_ >= 8) {
            data_.push_back(static_cast<char>(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Call once, after the last Put: it pads the leftover bits with zeros to a full byte. Each
    // sub-block starts with its length, at most 255, and a zero length ends the chain, so 300
    // bytes become blocks of 255 and 45.
    QByteArray Blocks() {
        if (count_ > 0) data_.push_back(static_cast<char>(bits_ & 0xff));
        QByteArray out;
        for (size_t at = 0; at < data_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data_.size() - at);
            out.append(static_cast<char>(n));
            out.append(data_.data() + at, static_cast<qsizetype>(n));
        }
        out.append('\0');
        return out;
    }

private:
    std::vector<char> data_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

QByteArray WriteGif(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> palette;
    QHash<QRgb, int> index;
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Forcing the alpha bits makes equal colours equal keys.
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            auto it = index.find(c);
            if (it == index.end()) {
                if (palette.size() < 256) {
                    it = index.insert(c, static_cast<int>(palette.size()));
                    palette.push_back(c);
                } else {
                    int best = 0;
                    for (size_t i = 1; i < palette.size(); ++i)
                        if (Distance(c, palette[i]) < Distance(c, palette[static_cast<size_t>(best)]))
                            best = static_cast<int>(i);
                    // Remembering the substitute means the palette is searched once per extra
                    // colour, not once per pixel. From here index can outgrow palette.
                    it = index.insert(c, best);
                }
            }
            pixels.push_back(static_cast<uint8_t>(it.value()));
        }
    }
    // The header announces 256 entries, so a shorter palette is filled with black.
    palette.resize(256, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    PutU16(out, image.width());
    PutU16(out, image.height());
    out.append(static_cast<char>(0xf7));  // global palette of 256 colours
    out.append('\0');
    out.append('\0');
    for (QRgb c : palette) {
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(',');
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, image.width());
    PutU16(out, image.height());
    out.append('\0');
    out.append(static_cast<char>(8));  // minimum code size
    // A decoder adds one table entry per code after the first that follows a clear. 250 pixels add
    // 249 entries, 258 to 506, short of the 512 at which codes would widen to 10 bits.
    constexpr int kClear = 256, kEnd = 257, kRun = 250;
    CodeWriter codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % kRun == 0) codes.Put(kClear);
        codes.Put(pixels[i]);
    }
    codes.Put(kEnd);
    out.append(codes.Blocks());
    out.append(';');
    return out;
}

}  // namespace quarvel::artgen
