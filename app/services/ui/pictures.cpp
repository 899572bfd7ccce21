/*
 * Loads pictures by file extension and resizes them. The loaders decode into a local image and
 * assign it only on success, so a failed call keeps the caller's picture. BmpOrGif finds a stored
 * item and passes its content and extension to ImageAssign.
 */
#include "app/services/ui/pictures.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "app/services/stored_items.h"

namespace quarvel {

namespace {

// Takes the part after the last dot: "a.b.gif" gives ".GIF". A name without one gives ".", which
// no loader accepts.
QString Extension(const QString& name) { return QLatin1Char('.') + QFileInfo(name).suffix().toUpper(); }

}  // namespace

bool ImageAssign(QImage& image, const QByteArray& data, const QString& extension) {
    const QString ext = extension.toUpper();
    const char* format = ext == QLatin1String(".GIF") ? "GIF" : ext == QLatin1String(".BMP") ? "BMP" : nullptr;
    if (format == nullptr) return false;
    QImage read;
    if (!read.loadFromData(data, format)) return false;
    image = read;
    return true;
}

bool BmpOrGif(QImage& image, int index) {
    const StoredItem* item = FindStoredItem(index);
    if (item == nullptr) return false;
    return ImageAssign(image, StoredItemContent(index), Extension(QLatin1String(item->FileName)));
}

bool ImageAssignFile(QImage& image, const QString& path) {
    const QString ext = Extension(path);
    QImage read;
    if (ext == QLatin1String(".GIF") || ext == QLatin1String(".BMP")) {
        if (!read.load(path, ext == QLatin1String(".GIF") ? "GIF" : "BMP")) return false;
    } else if (ext == QLatin1String(".JPG")) {
        if (!read.load(path, "JPG")) return false;
        read = read.convertToFormat(QImage::Format_RGB888);
    } else {
        // The match is exact, so "photo.jpeg" ends here too.
        return false;
    }
    image = read;
    return true;
}

QImage RedimensionaBitmap(const QImage& picture, int width, int height) {
    if (picture.isNull() || width <= 0 || height <= 0) return QImage();
    // Converted last, because smooth scaling can change the pixel format.
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

void ScaledResizeTImage(QImage& image, int width, int height) {
    if (image.isNull()) return;
    // The smaller factor makes both sides fit: 200 × 100 into 50 × 50 gives 0.25, so 50 × 25.
    const double f = std::min(static_cast<double>(height) / image.height(), static_cast<double>(width) / image.width());
    // Keeps a very thin picture from rounding to 0, which would give a null image.
    const int w = std::max(1, static_cast<int>(std::lround(f * image.width())));
    const int h = std::max(1, static_cast<int>(std::lround(f * image.height())));
    image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ExtraiQRPdfLib() {}

}  // namespace quarvel
