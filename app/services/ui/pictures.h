#pragma once
// The picture routines of the central form: stored pictures and picture
// files loaded by their extension, and the two resizes (an exact one for
// photos, a proportional one for the logo). A picture is a QImage; "a
// bitmap" is a 24-bit RGB image.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quarvel {

// ImageAssign: data read as a GIF (".GIF") or a bitmap (".BMP") into image;
// the extension is compared upper-cased. Any other extension, or data that
// does not read, leaves image unchanged. True when image was assigned.
bool ImageAssign(QImage& image, const QByteArray& data, const QString& extension);

// BmpOrGif: the stored item index loaded by its file name's extension.
bool BmpOrGif(QImage& image, int index);

// ImageAssignFile: a ".GIF", ".BMP" or ".JPG" file into image; a JPG
// becomes a bitmap of its full size. Other files leave image unchanged.
bool ImageAssignFile(QImage& image, const QString& path);

// RedimensionaBitmap: a new 24-bit bitmap of width × height with the
// picture stretched over all of it.
QImage RedimensionaBitmap(const QImage& picture, int width, int height);

// ScaledResizeTImage: the picture reduced (or enlarged) by the smaller of
// width / its width and height / its height, each side rounded.
void ScaledResizeTImage(QImage& image, int width, int height);

// The report PDF library belongs to another system: nothing is written.
void ExtraiQRPdfLib();

}  // namespace quarvel
