// The carried pictures and the picture routines: loading by extension, the
// JPG that becomes a bitmap, the two resizes; the GIF writer of the
// pictures' maker read back by Qt's reader; a contact sheet of every
// generated picture among the artefacts.

#include "app/services/ui/pictures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/services/stored_items.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/build_paths.h"
#include "tests/support/temp_dir.h"
#include "tools/artgen/gif_writer.h"

namespace quarvel {
namespace {

// Checks the bytes of the carried pictures and then the routines that turn such bytes into a
// QImage. DrawnItems picks the indexes that both the format test and the contact sheet walk, so
// the two cover the same set. The tests between them need no carried flags or menu images: they
// load by extension, resize images painted on the spot, and send pictures through the GIF writer
// and back. The contact sheet comes last and leaves a PNG for a person to look at, failing only if
// that file cannot be saved.
class PicturesTest : public test::QtServicesTest {};

// Items of the pictures the program draws for itself.
std::vector<int> DrawnItems() {
    std::vector<int> items;
    for (const StoredItem& item : StoredItemTable()) {
        const int i = item.Index;
        // A new drawn item outside these ranges is checked by neither test that uses this list
        // until its index is added here. An index that fits a range but is absent from the table
        // is simply not listed.
        if ((i <= 2) || (i >= 4 && i <= 7) || (i >= 14 && i <= 20) || (i >= 27 && i <= 42) || (i >= 47 && i <= 63) ||
            i == 65 || i == 66)
            items.push_back(i);
    }
    return items;
}

TEST_F(PicturesTest, EveryDrawnItemIsCarriedInTheFormatItsNameSays) {
    for (int index : DrawnItems()) {
        const QByteArray bytes = StoredItemContent(index);
        // ASSERT leaves the whole test at the first empty item, so the flags, menu images and
        // levels further down are not looked at in that run.
        ASSERT_FALSE(bytes.isEmpty()) << index;
        const QString name = QString::fromLatin1(FindStoredItem(index)->FileName).toUpper();
        // The name is in upper case by now, so the case of the extension does not matter, and
        // whatever is neither GIF nor BMP is held to the ICO header. That header needs its length
        // of 4 spelled out: it opens with a zero byte, so without it the array would be empty, and
        // every item starts with an empty array.
        const QByteArray magic = name.endsWith(".GIF")   ? QByteArray("GIF89a")
                                 : name.endsWith(".BMP") ? QByteArray("BM")
                                                         : QByteArray("\0\0\1\0", 4);
        EXPECT_TRUE(bytes.startsWith(magic)) << index;
        // Icons stop at the header check, since BmpOrGif is asked only for the other two formats;
        // item 65 is decoded as an icon further down.
        if (name.endsWith(".ICO")) continue;
        QImage image;
        EXPECT_TRUE(BmpOrGif(image, index)) << index;
        EXPECT_FALSE(image.isNull()) << index;
    }
    for (int n = 0; n < 35; ++n)
        EXPECT_FALSE(StoredResource(QStringLiteral("flags/%1.png").arg(n)).isEmpty()) << "flag " << n;
    // The menu numbers have gaps, so they are listed one by one. The contact sheet repeats this
    // list, and the two must be kept in step.
    for (int n : {22, 32, 33, 36, 65, 66, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77})
        EXPECT_FALSE(StoredResource(QStringLiteral("menu/%1.png").arg(n)).isEmpty()) << "image " << n;
    for (int n = 0; n < 4; ++n)
        EXPECT_FALSE(StoredResource(QStringLiteral("levels/%1.png").arg(n)).isEmpty()) << "level " << n;
    // The icon is a real ICO file that Qt reads.
    QImage icon;
    EXPECT_TRUE(icon.loadFromData(StoredItemContent(65), "ICO"));
}

TEST_F(PicturesTest, LoadingByExtension) {
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    // QImage shares its pixels until one copy is written to, so this copy keeps the red picture
    // even if a loader touches the other.
    const QImage before = image;
    // A stored item that is not a picture, and an unknown extension, leave
    // the image as it was.
    EXPECT_FALSE(BmpOrGif(image, kStoredDictionary));
    // The same bytes are refused as .PNG and accepted as .gif two lines on, so the extension
    // decides, not the content, and lower case is accepted.
    EXPECT_FALSE(ImageAssign(image, StoredItemContent(0), ".PNG"));
    EXPECT_EQ(image, before);
    EXPECT_TRUE(ImageAssign(image, StoredItemContent(0), ".gif"));
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(BmpOrGif(image, 31));
    EXPECT_EQ(image.size(), QSize(48, 48));
}

TEST_F(PicturesTest, AJpgFileBecomesABitmapOfItsFullSize) {
    vrd::test::TempDir dir;
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(10, 120, 200));
    const QString jpg = QString::fromStdString(dir.File("photo.jpg"));
    ASSERT_TRUE(photo.save(jpg, "JPG"));
    QImage image;
    EXPECT_TRUE(ImageAssignFile(image, jpg));
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // No photo.txt is ever written, so this is a name with another extension and no file behind
    // it; the image must stay null.
    const QString txt = QString::fromStdString(dir.File("photo.txt"));
    QImage untouched;
    EXPECT_FALSE(ImageAssignFile(untouched, txt));
    EXPECT_TRUE(untouched.isNull());
}

TEST_F(PicturesTest, Resizes) {
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::green);
    // This resize gives exactly the size asked for and returns a new image, so 640x480 is squeezed
    // to a square. ScaledResizeTImage below changes its argument in place and keeps the
    // proportions.
    const QImage exact = RedimensionaBitmap(photo, 100, 100);
    EXPECT_EQ(exact.size(), QSize(100, 100));
    EXPECT_EQ(exact.format(), QImage::Format_RGB888);
    struct Case {
        QSize from, box, expected;
    };
    // The smaller of the two ratios sets the scale. For 300x300 in 100x60 they are 0.33 and 0.2,
    // giving 60x60; 3x2 grows by 33.3, and its height of 66.7 is rounded to 67.
    const Case cases[] = {{{400, 200}, {100, 100}, {100, 50}},
                          {{200, 400}, {100, 100}, {50, 100}},
                          {{300, 300}, {100, 60}, {60, 60}},
                          {{3, 2}, {100, 100}, {100, 67}}};
    for (const Case& c : cases) {
        QImage logo(c.from, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        ScaledResizeTImage(logo, c.box.width(), c.box.height());
        EXPECT_EQ(logo.size(), c.expected) << c.from.width() << "x" << c.from.height();
    }
}

TEST_F(PicturesTest, TheGifWriterIsReadBackPixelForPixel) {
    QImage flat(300, 7, QImage::Format_RGB32);  // more pixels than one run of codes
    for (int x = 0; x < flat.width(); ++x)
        for (int y = 0; y < flat.height(); ++y) flat.setPixel(x, y, qRgb((x * 7) % 256, y * 30, (x / 3) % 256));
    QImage back;
    ASSERT_TRUE(back.loadFromData(artgen::WriteGif(flat), "GIF"));
    back = back.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), flat.size());
    int differing = 0;
    for (int x = 0; x < flat.width(); ++x)
        for (int y = 0; y < flat.height(); ++y) differing += back.pixel(x, y) != flat.pixel(x, y);
    // At most 256 colours are kept; this picture has more, the others are
    // the nearest.
    EXPECT_LT(differing, flat.width() * flat.height());
    // Two colours fit well within the 256 kept, so here the round trip must be exact. The
    // conversion matters for the comparison, because QImage holds images of different formats to
    // be unequal.
    QImage few(20, 20, QImage::Format_RGB32);
    few.fill(qRgb(1, 2, 3));
    few.setPixel(5, 5, qRgb(250, 0, 0));
    ASSERT_TRUE(back.loadFromData(artgen::WriteGif(few), "GIF"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), few);
}

TEST_F(PicturesTest, ContactSheetOfEveryPictureAndFlag) {
    QImage sheet(900, 520, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int x = 8, y = 8, rowHeight = 0;
    // Places pictures from left to right and starts a new row when one would pass the right
    // margin. A 32-pixel picture moves x from 8 to 52; a 16-pixel one still takes 24 plus 12, to
    // leave room for its label. The 20 added between rows holds the label line.
    auto place = [&](const QImage& image, const QString& label) {
        if (x + image.width() + 8 > sheet.width()) {
            x = 8;
            y += rowHeight + 20;
            rowHeight = 0;
        }
        p.drawImage(x, y, image);
        p.drawText(x, y + image.height() + 12, label);
        x += std::max(image.width(), 24) + 12;
        rowHeight = std::max(rowHeight, image.height());
    };
    for (int index : DrawnItems()) {
        QImage image;
        // No format is named, so Qt works it out from the bytes, as the items are a mix of GIF,
        // BMP and ICO.
        image.loadFromData(StoredItemContent(index));
        place(image, QString::number(index));
    }
    for (int n = 0; n < 35; ++n) {
        QImage flag;
        flag.loadFromData(StoredResource(QStringLiteral("flags/%1.png").arg(n)), "PNG");
        place(flag, QString::number(n));
    }
    for (int n : {22, 32, 33, 36, 65, 66, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77}) {
        QImage image;
        image.loadFromData(StoredResource(QStringLiteral("menu/%1.png").arg(n)), "PNG");
        place(image, "m" + QString::number(n));
    }
    for (int n = 0; n < 4; ++n) {
        QImage image;
        image.loadFromData(StoredResource(QStringLiteral("levels/%1.png").arg(n)), "PNG");
        place(image, "l" + QString::number(n));
    }
    p.end();
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + "/screenshots";
    // Saving an image does not create folders, so the path is made first; mkpath also succeeds
    // when it already exists.
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + "/pictures_contact_sheet.png"));
}

}  // namespace
}  // namespace quarvel
