#pragma once
// A small GIF writer for pictures of flat colours: one frame, a global
// palette of the picture's colours (at most 256; any further colour takes
// its nearest), LZW codes of 9 bits with a clear code often enough that
// the code width never grows.

#include <QByteArray>
#include <QImage>

namespace quarvel::artgen {

QByteArray WriteGif(const QImage& picture);

}  // namespace quarvel::artgen
