// Makes the program's pictures at build time, from flat designs of this
// project's own, drawn with Qt's painter on the offscreen platform:
//   artgen OUTPUT_DIR
// It writes the stored pictures under their file names (".gif" items as
// GIF, ".bmp" items as BMP, the program icon as ICO), the 35 language
// flags (flags/N.png), the central form's image list (menu/N.png) and the
// log viewer's four level icons (levels/N.png), and art.qrc naming them all
// under the prefix /stored.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>
#include <vector>

#include "app/services/stored_items.h"
#include "tools/artgen/gif_writer.h"

namespace {

using quarvel::FindStoredItem;

// DrawGlyph has a case for each of these and no default, so a new value draws a blank picture
// until it gets its own case.
enum class Glyph { Door, DoorOpen, Key, Lock, Calendar, Clock, Bed, Person, People, Plate, Square, Rounded,
                   Circle, Disk, Cross, Envelope, Exit, ArrowIn, ArrowOut, Check, Stars, Tick, Untick, Globe, Undo,
                   Letter, Logo };

// The tables below fill this by position, so reordering the fields silently changes the meaning of
// their rows. New fields belong at the end with a default, as the last two have, because most rows
// stop after Ink.
struct Design {
    int Item;          // stored item, or -1
    int Size;          // square side (the logo is wider)
    Glyph Shape;
    // Zero also tells Draw to use a white canvas. It cannot be confused with opaque black, which
    // is 0xff000000.
    QRgb Fill;
    QRgb Ink;
    bool Cleaning = false;  // a broom drawn over it
    // UTF-8, read only by the shapes that write text; the others ignore it.
    const char* Text = "";
};

// A QRgb is laid out as 0xAARRGGBB, so kFree has red 2e, green 9e and blue 4f.
constexpr QRgb kFree = 0xff2e9e4f, kBusy = 0xffc8322d, kReserved = 0xff2f62b8, kKey = 0xffd9a520, kPaper = 0xfff4f1e8,
               kInk = 0xff33302b, kWood = 0xff8a5a2b, kSky = 0xff3b82c4;

// The stored pictures: the classic theme's GIFs, the new model's bitmaps,
// the board backgrounds and doors, the icon and the logo.
const std::vector<Design> kStored = {
    {0, 32, Glyph::Door, kFree, kInk},          {1, 32, Glyph::Door, kBusy, kInk},
    {2, 32, Glyph::Door, kReserved, kInk},      {4, 32, Glyph::Door, kFree, kInk, true},
    {5, 32, Glyph::Door, kBusy, kInk, true},    {6, 32, Glyph::Key, kPaper, kKey},
    {7, 32, Glyph::Lock, kPaper, kKey},         {14, 24, Glyph::Calendar, kPaper, kBusy},
    {15, 24, Glyph::Clock, kPaper, kInk},       {16, 24, Glyph::Bed, kPaper, kReserved},
    {17, 24, Glyph::Person, kPaper, kWood},     {18, 24, Glyph::People, kPaper, kWood},
    {19, 32, Glyph::Stars, kPaper, kKey},       {20, 32, Glyph::Stars, kPaper, kSky},
    {27, 16, Glyph::Square, kFree, kInk},       {28, 16, Glyph::Square, kBusy, kInk},
    {29, 16, Glyph::Square, kReserved, kInk},   {30, 16, Glyph::Square, kFree, kInk, true},
    {63, 16, Glyph::Square, kBusy, kInk, true}, {31, 48, Glyph::DoorOpen, kFree, kInk},
    {32, 48, Glyph::Door, kBusy, kInk},         {33, 48, Glyph::Door, kReserved, kInk},
    {34, 48, Glyph::DoorOpen, kFree, kInk, true}, {35, 48, Glyph::Door, kBusy, kInk, true},
    {36, 32, Glyph::Key, kPaper, kKey},         {37, 32, Glyph::Lock, kPaper, kKey},
    {38, 24, Glyph::Calendar, kPaper, kBusy},   {39, 24, Glyph::Clock, kPaper, kInk},
    {40, 24, Glyph::Bed, kPaper, kReserved},    {41, 24, Glyph::Person, kPaper, kWood},
    {42, 24, Glyph::People, kPaper, kWood},     {47, 64, Glyph::Square, 0xffe6e1d3, 0xffe6e1d3},
    {48, 64, Glyph::Square, kPaper, kInk},      {49, 64, Glyph::Rounded, kPaper, kInk},
    {50, 64, Glyph::Circle, kPaper, kInk},      {51, 48, Glyph::DoorOpen, kFree, kWood},
    {52, 48, Glyph::Door, kBusy, kWood},        {53, 48, Glyph::Door, kReserved, kWood},
    {54, 48, Glyph::DoorOpen, kFree, kWood, true}, {55, 48, Glyph::Door, kBusy, kWood, true},
    {56, 20, Glyph::Key, kPaper, kKey},         {57, 20, Glyph::Lock, kPaper, kKey},
    {58, 20, Glyph::Calendar, kPaper, kBusy},   {59, 20, Glyph::Clock, kPaper, kInk},
    {60, 20, Glyph::Bed, kPaper, kReserved},    {61, 20, Glyph::Person, kPaper, kWood},
    {62, 20, Glyph::People, kPaper, kWood},     {65, 32, Glyph::Letter, kSky, 0xffffffff, false, "Q"},
    {66, 200, Glyph::Logo, kPaper, kSky, false, "Quarvel"},
};

// The central form's image list, at the indexes the dialogs and the
// translation editor use.
const std::vector<std::pair<int, Design>> kMenuImages = {
    {22, {-1, 16, Glyph::Disk, 0, kSky}},      {32, {-1, 16, Glyph::Cross, 0, kBusy}},
    {33, {-1, 16, Glyph::Envelope, 0, kWood}}, {36, {-1, 16, Glyph::Exit, 0, kInk}},
    {65, {-1, 16, Glyph::ArrowIn, 0, kFree}},  {66, {-1, 16, Glyph::Letter, kSky, 0xffffffff, false, "Q"}},
    {68, {-1, 16, Glyph::Globe, 0, kSky}},     {69, {-1, 16, Glyph::Check, 0, kFree}},
    {70, {-1, 16, Glyph::Tick, 0, kFree}},     {71, {-1, 16, Glyph::Untick, 0, kInk}},
    {72, {-1, 16, Glyph::ArrowOut, 0, kReserved}}, {73, {-1, 16, Glyph::Tick, 0, kSky}},
    {74, {-1, 16, Glyph::ArrowIn, 0, kSky}},   {75, {-1, 16, Glyph::Undo, 0, kWood}},
    {76, {-1, 16, Glyph::Stars, 0, kKey}},     {77, {-1, 16, Glyph::Letter, kKey, kInk, false, "?"}},
};

// The log viewer's levels 0 to 3.
const std::vector<Design> kLevels = {
    {-1, 16, Glyph::Letter, kFree, 0xffffffff, false, "i"},
    {-1, 16, Glyph::Letter, kKey, kInk, false, "!"},
    {-1, 16, Glyph::Letter, kBusy, 0xffffffff, false, "x"},
    {-1, 16, Glyph::Letter, 0xff6b1f8f, 0xffffffff, false, "#"},
};

// A flag: stripes (horizontal or vertical, with weights), a Nordic cross,
// or the language code on a coloured plate where the flag is intricate.
struct Flag {
    char Kind;  // 'h', 'v', '+' (cross), 'p' (plate)
    // For stripes, the colours from top to bottom or from left to right. For a cross, the ground,
    // the cross and an optional thinner cross inside it. For a plate, the single ground colour.
    std::vector<QRgb> Colours;
    // Either empty, meaning equal stripes, or one entry for each colour: DrawFlag indexes it by
    // colour without checking the length.
    std::vector<int> Weights;
};

// The position is the N of flags/N.png and also the index into kCodes, so the two tables must keep
// the same order and length. A row inserted in the middle would renumber each flag after it.
const Flag kFlags[35] = {
    {'p', {0xff007a4d}, {}},                                          // af
    {'h', {0xfffcdd09, 0xffda121a, 0xfffcdd09, 0xffda121a, 0xfffcdd09, 0xffda121a, 0xfffcdd09, 0xffda121a,
           0xfffcdd09}, {}},                                          // ca
    {'p', {0xff11457e}, {}},                                          // cs
    {'p', {0xff00b140}, {}},                                          // cy
    {'+', {0xffc8102e, 0xffffffff}, {}},                              // da
    {'h', {0xff000000, 0xffdd0000, 0xffffce00}, {}},                  // de
    {'h', {0xffaa151b, 0xfff1bf00, 0xffaa151b}, {1, 2, 1}},           // es
    {'h', {0xff0072ce, 0xff000000, 0xffffffff}, {}},                  // et
    {'+', {0xffffffff, 0xff002f6c}, {}},                              // fi
    {'v', {0xff002395, 0xffffffff, 0xffed2939}, {}},                  // fr
    {'v', {0xff169b62, 0xffffffff, 0xffff883e}, {}},                  // ga
    {'p', {0xff0099cc}, {}},                                          // gl
    {'h', {0xffff0000, 0xffffffff, 0xff171796}, {}},                  // hr
    {'h', {0xff00209f, 0xffd21034}, {}},                              // ht
    {'h', {0xffce2939, 0xffffffff, 0xff477050}, {}},                  // hu
    {'h', {0xffce1126, 0xffffffff}, {}},                              // id
    {'+', {0xff02529c, 0xffffffff, 0xffdc1e35}, {}},                  // is
    {'v', {0xff009246, 0xffffffff, 0xffce2b37}, {}},                  // it
    {'p', {0xff012169}, {}},                                          // en
    {'h', {0xfffdb913, 0xff006a44, 0xffc1272d}, {}},                  // lt
    {'h', {0xff9e3039, 0xffffffff, 0xff9e3039}, {2, 1, 2}},           // lv
    {'p', {0xff010066}, {}},                                          // ms
    {'v', {0xffffffff, 0xffcf142b}, {}},                              // mt
    {'h', {0xffae1c28, 0xffffffff, 0xff21468b}, {}},                  // nl
    {'+', {0xffba0c2f, 0xffffffff, 0xff00205b}, {}},                  // no
    {'h', {0xffffffff, 0xffdc143c}, {}},                              // pl
    {'v', {0xff002b7f, 0xfffcd116, 0xffce1126}, {}},                  // ro
    {'h', {0xffffffff, 0xff0b4ea2, 0xffee1c25}, {}},                  // sk
    {'v', {0xff006600, 0xffff0000}, {2, 3}},                          // pt
    {'h', {0xffffffff, 0xff005da4, 0xffed1c24}, {}},                  // sl
    {'p', {0xffe41e20}, {}},                                          // sq
    {'+', {0xff006aa7, 0xfffecc00}, {}},                              // sv
    {'p', {0xff1eb53a}, {}},                                          // sw
    {'p', {0xff0038a8}, {}},                                          // tl
    {'p', {0xffe30a17}, {}},                                          // tr
};
// Not quite alphabetical: "en" sits at 18 and "pt" at 28, and sorting the list would put wrong
// codes on the plates. DrawFlag reads it only for the 'p' rows, but the others hold the places.
const char* const kCodes[35] = {"af", "ca", "cs", "cy", "da", "de", "es", "et", "fi", "fr", "ga", "gl",
                                "hr", "ht", "hu", "id", "is", "it", "en", "lt", "lv", "ms", "mt", "nl",
                                "no", "pl", "ro", "sk", "pt", "sl", "sq", "sv", "sw", "tl", "tr"};

// Draws the handle from the upper right to just left of the middle, then the bristles spreading to
// the lower left. Sizes are fractions of r, so it fits each picture size. It leaves the painter
// with no pen and a yellow brush, so whatever draws after it must set its own.
void Broom(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(0xff6b4423), r.width() / 14));
    p.drawLine(QPointF(r.right() - r.width() * 0.15, r.top() + r.height() * 0.15),
               QPointF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.65));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffe8c547));
    QPolygonF bristles;
    bristles << QPointF(r.left() + r.width() * 0.40, r.top() + r.height() * 0.58)
             << QPointF(r.left() + r.width() * 0.52, r.top() + r.height() * 0.70)
             << QPointF(r.left() + r.width() * 0.30, r.bottom() - 1) << QPointF(r.left() + 1, r.bottom() - r.height() * 0.2);
    p.drawPolygon(bristles);
}

// Shapes are mostly placed by fractions of r, so one case serves several sizes. The pen starts as
// ink and the brush as empty; the cases change both and do not restore them, which works because
// Draw makes a new painter for each picture. Antialiasing stays off, the painter's default, so a
// picture holds just a few flat colours, well within the 256 that a GIF palette can carry.
void DrawGlyph(QPainter& p, const QRectF& r, const Design& d) {
    const QColor ink(d.Ink), fill(d.Fill);
    // The stroke grows with the picture but is at least one pixel: 1 at width 16, 2 at 32 and 3 at
    // 48.
    const double w = r.width(), h = r.height(), line = std::max(1.0, w / 16);
    p.setPen(QPen(ink, line));
    p.setBrush(Qt::NoBrush);
    switch (d.Shape) {
    case Glyph::Door:
    case Glyph::DoorOpen: {
        // The frame is painted in beige first; what the door leaf leaves uncovered shows as the
        // frame or, for an open door, as the opening.
        const QRectF frame(r.left() + w * 0.2, r.top() + h * 0.08, w * 0.6, h * 0.86);
        p.setBrush(QColor(0xffdcd3c0));
        p.drawRect(frame);
        p.setBrush(fill);
        if (d.Shape == Glyph::Door) {
            // Inset on the left, top and right only, so the closed leaf reaches down to the floor
            // line.
            p.drawRect(frame.adjusted(line, line, -line, 0));
            p.setBrush(ink);
            p.drawEllipse(QPointF(frame.right() - w * 0.12, frame.center().y()), line * 1.2, line * 1.2);
        } else {
            QPolygonF leaf;
            // The leaf hangs on the frame's left side and ends at 55 percent of its width. Its
            // free edge starts lower and ends higher than the hinged one, which makes it look
            // turned away from the viewer.
            leaf << frame.topLeft() << QPointF(frame.left() + frame.width() * 0.55, frame.top() + h * 0.08)
                 << QPointF(frame.left() + frame.width() * 0.55, frame.bottom() - h * 0.04) << frame.bottomLeft();
            p.drawPolygon(leaf);
        }
        break;
    }
    case Glyph::Key:
        p.setBrush(ink);
        p.drawEllipse(QPointF(r.left() + w * 0.3, r.center().y()), w * 0.18, w * 0.18);
        // The shaft is two strokes thick and centred on the middle line; the bit drawn next hangs
        // down from that line near its end.
        p.drawRect(QRectF(r.left() + w * 0.4, r.center().y() - line, w * 0.5, line * 2));
        p.drawRect(QRectF(r.left() + w * 0.75, r.center().y(), line * 2, h * 0.18));
        break;
    case Glyph::Lock:
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
        // to 180 * 16 is the upper half: the shackle. The body then covers its open ends.
        p.drawArc(QRectF(r.left() + w * 0.3, r.top() + h * 0.12, w * 0.4, h * 0.45), 0, 180 * 16);
        p.setBrush(ink);
        p.drawRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.42, w * 0.56, h * 0.45));
        break;
    case Glyph::Calendar:
        p.setBrush(QColor(0xffffffff));
        p.drawRect(r.adjusted(w * 0.1, h * 0.15, -w * 0.1, -h * 0.08));
        p.setBrush(ink);
        // Painted over the white sheet as its header band, with the same left edge and width.
        p.drawRect(QRectF(r.left() + w * 0.1, r.top() + h * 0.15, w * 0.8, h * 0.2));
        break;
    case Glyph::Clock:
        p.setBrush(QColor(0xffffffff));
        p.drawEllipse(r.adjusted(w * 0.1, h * 0.1, -w * 0.1, -h * 0.1));
        p.drawLine(r.center(), QPointF(r.center().x(), r.top() + h * 0.25));
        p.drawLine(r.center(), QPointF(r.right() - w * 0.3, r.center().y()));
        break;
    case Glyph::Bed:
        p.setBrush(ink);
        p.drawRect(QRectF(r.left() + w * 0.1, r.top() + h * 0.5, w * 0.8, h * 0.2));
        p.drawRect(QRectF(r.left() + w * 0.1, r.top() + h * 0.3, w * 0.1, h * 0.55));
        p.drawEllipse(QPointF(r.left() + w * 0.32, r.top() + h * 0.42), w * 0.08, w * 0.08);
        break;
    case Glyph::People:
        // The second person is lighter and painted first, so that the front figure overlaps it.
        p.setBrush(ink.lighter(130));
        p.drawEllipse(QPointF(r.left() + w * 0.65, r.top() + h * 0.3), w * 0.12, w * 0.12);
        p.drawRect(QRectF(r.left() + w * 0.5, r.top() + h * 0.48, w * 0.3, h * 0.4));
        // The front figure is the Person case itself, so a change there alters both pictures.
        [[fallthrough]];
    case Glyph::Person:
        p.setBrush(ink);
        p.drawEllipse(QPointF(r.left() + w * 0.4, r.top() + h * 0.3), w * 0.13, w * 0.13);
        p.drawRect(QRectF(r.left() + w * 0.24, r.top() + h * 0.5, w * 0.32, h * 0.42));
        break;
    case Glyph::Square:
        p.setBrush(fill);
        p.drawRect(r.adjusted(line, line, -line, -line));
        break;
    case Glyph::Rounded:
        p.setBrush(fill);
        p.drawRoundedRect(r.adjusted(line, line, -line, -line), w / 6, h / 6);
        break;
    case Glyph::Circle:
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(line, line, -line, -line));
        break;
    // From here to Undo many margins are fixed pixel counts instead of fractions. They suit 16
    // pixels, the size of the designs that use these shapes; in a larger picture the margins would
    // stay as thin.
    case Glyph::Disk:
        p.setBrush(ink);
        p.drawRect(r.adjusted(2, 2, -2, -2));
        p.setBrush(QColor(0xffffffff));
        p.drawRect(QRectF(r.left() + w * 0.3, r.top() + 2, w * 0.4, h * 0.3));
        break;
    case Glyph::Cross:
        // The pen has to be replaced because the default stroke is a single pixel at this size;
        // here it becomes 2.5.
        p.setPen(QPen(ink, line * 2.5));
        p.drawLine(r.topLeft() + QPointF(3, 3), r.bottomRight() - QPointF(3, 3));
        p.drawLine(r.topRight() + QPointF(-3, 3), r.bottomLeft() + QPointF(3, -3));
        break;
    case Glyph::Envelope:
        p.setBrush(QColor(0xffffffff));
        p.drawRect(r.adjusted(1, h * 0.2, -1, -h * 0.2));
        // The flap is two lines meeting at the centre, drawn after the white body, whose fill
        // would otherwise cover them.
        p.drawLine(QPointF(r.left() + 1, r.top() + h * 0.2), r.center());
        p.drawLine(r.center(), QPointF(r.right() - 1, r.top() + h * 0.2));
        break;
    case Glyph::Exit:
        // The brush is still empty here, so the doorway is an outline and the line drawn next
        // stays visible inside it.
        p.drawRect(r.adjusted(w * 0.45, 1, -1, -1));
        p.drawLine(QPointF(r.left() + 1, r.center().y()), QPointF(r.left() + w * 0.6, r.center().y()));
        p.drawLine(QPointF(r.left() + 1, r.center().y()), QPointF(r.left() + w * 0.2, r.top() + h * 0.3));
        break;
    case Glyph::ArrowIn:
    case Glyph::ArrowOut: {
        const bool in = d.Shape == Glyph::ArrowIn;
        p.setPen(QPen(ink, line * 2));
        p.drawLine(QPointF(r.center().x(), r.top() + 2), QPointF(r.center().x(), r.bottom() - 3));
        // The same shaft serves both directions and only the head moves. At size 16 the inward
        // arrow has its tip at 13 and its barbs end at 8.2; the outward one has its tip at 2 and
        // its barbs end at 6.8.
        const double tip = in ? r.bottom() - 3 : r.top() + 2, back = in ? tip - h * 0.3 : tip + h * 0.3;
        p.drawLine(QPointF(r.center().x(), tip), QPointF(r.left() + w * 0.2, back));
        p.drawLine(QPointF(r.center().x(), tip), QPointF(r.right() - w * 0.2, back));
        break;
    }
    // Both names give the same mark; the designs tell them apart by colour alone.
    case Glyph::Check:
    case Glyph::Tick:
        p.setPen(QPen(ink, line * 2.5));
        p.drawLine(QPointF(r.left() + w * 0.15, r.center().y()), QPointF(r.left() + w * 0.4, r.bottom() - h * 0.2));
        p.drawLine(QPointF(r.left() + w * 0.4, r.bottom() - h * 0.2), QPointF(r.right() - w * 0.1, r.top() + h * 0.2));
        break;
    case Glyph::Untick:
        p.drawRect(r.adjusted(2, 2, -3, -3));
        break;
    case Glyph::Globe:
        p.drawEllipse(r.adjusted(1, 1, -2, -2));
        // Squeezed to 40 percent of the width, this second ellipse reads as a meridian, and the
        // line after it as the equator.
        p.drawEllipse(r.adjusted(w * 0.3, 1, -w * 0.3, -2));
        p.drawLine(QPointF(r.left() + 1, r.center().y()), QPointF(r.right() - 2, r.center().y()));
        break;
    case Glyph::Undo:
        // Starts at 30 degrees and runs 240 anticlockwise over the top and left to the bottom,
        // leaving the lower right open. The short line drawn next is the tail end of the arrow.
        p.drawArc(r.adjusted(2, 3, -2, -1), 30 * 16, 240 * 16);
        p.drawLine(QPointF(r.left() + 2, r.top() + h * 0.35), QPointF(r.left() + w * 0.35, r.top() + h * 0.35));
        break;
    case Glyph::Stars:
        p.setBrush(ink);
        // The middle dot sits lower, because i % 2 is 1 only for it. At size 32 the centres are
        // (8, 9.6), (16, 16) and (24, 9.6).
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(r.left() + w * (0.25 + 0.25 * i), r.top() + h * (0.3 + 0.2 * (i % 2))), w * 0.09,
                          w * 0.09);
        break;
    case Glyph::Letter:
    case Glyph::Plate: {
        // Without a pen the plate gets no outline in the ink colour.
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, w / 5, h / 5);
        QFont font(QStringLiteral("Sans"));
        font.setBold(true);
        // The cast rounds down: height 16 gives letters of 11 pixels, and 32 gives 22.
        font.setPixelSize(static_cast<int>(h * 0.7));
        // Text would otherwise be smoothed even though shapes are not, adding blended shades
        // between ink and plate.
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        // The pen must be set again, since text is drawn with the pen and NoPen would leave it
        // invisible.
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8(d.Text));
        break;
    }
    case Glyph::Logo: {
        p.fillRect(r, fill);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        // A square badge at the left with a margin of 6 pixels. For the 200 by 66 logo it is 54
        // pixels wide, and the name starts at x = 66, clear of it.
        p.drawRoundedRect(QRectF(r.left() + 6, r.top() + 6, h - 12, h - 12), 8, 8);
        QFont font(QStringLiteral("Sans"));
        font.setBold(true);
        font.setPixelSize(static_cast<int>(h * 0.38));
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(r.left() + h, r.top(), w - h, h), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(d.Text));
        p.setPen(QColor(0xffffffff));
        // Uses the same rectangle as the badge so that the letter is centred on it, and the font
        // set above.
        p.drawText(QRectF(r.left() + 6, r.top() + 6, h - 12, h - 12), Qt::AlignCenter, QStringLiteral("Q"));
        break;
    }
    }
    // After the switch, so that the broom lies over the finished picture whatever the shape was.
    if (d.Cleaning) Broom(p, r);
}

// With logo set, the height is a third of the width by integer division, so 200 gives 66. The flag
// is not worked out from the shape; main passes it for the Logo design.
QImage Draw(const Design& d, bool logo = false) {
    QImage image(logo ? d.Size : d.Size, logo ? d.Size / 3 : d.Size, QImage::Format_RGB32);
    // RGB32 keeps no transparency, so this colour stays visible around the shape, for example in
    // the corners outside a rounded plate. Letters and designs with a zero Fill get white, the
    // rest the paper colour.
    image.fill(d.Shape == Glyph::Letter || d.Shape == Glyph::Plate || d.Fill == 0 ? QColor(0xffffffff)
                                                                                   : QColor(kPaper));
    QPainter p(&image);
    DrawGlyph(p, QRectF(0, 0, image.width(), image.height()), d);
    return image;
}

// n must be from 0 to 34: it indexes both kFlags and kCodes unchecked.
QImage DrawFlag(int n) {
    QImage image(20, 14, QImage::Format_RGB32);
    QPainter p(&image);
    const Flag& f = kFlags[n];
    const QRectF r(0, 0, 20, 14);
    if (f.Kind == 'h' || f.Kind == 'v') {
        std::vector<int> weights = f.Weights;
        // Equal weights let the striped flags share one calculation, whether or not their row
        // gives proportions.
        if (weights.empty()) weights.assign(f.Colours.size(), 1);
        int total = 0;
        for (int w : weights) total += w;
        double at = 0;
        for (size_t i = 0; i < f.Colours.size(); ++i) {
            // Each stripe takes its share of the height or width. For {2, 3} across 20 pixels the
            // parts are 2 * 20 / 5 = 8 and 3 * 20 / 5 = 12.
            const double part = weights[i] * (f.Kind == 'h' ? r.height() : r.width()) / total;
            // The extra half pixel closes gaps where fractional edges meet, as with nine stripes
            // of about 1.56 pixels. The next stripe paints over the excess, and at the last one it
            // falls outside the image.
            p.fillRect(f.Kind == 'h' ? QRectF(0, at, r.width(), part + 0.5) : QRectF(at, 0, part + 0.5, r.height()),
                       QColor(f.Colours[i]));
            at += part;
        }
    } else if (f.Kind == '+') {
        p.fillRect(r, QColor(f.Colours[0]));
        // The upright covers x from 5 to 9, left of the middle at 10, as on Nordic flags; the
        // crossbar is centred in the 14 rows.
        p.fillRect(QRectF(5, 0, 4, 14), QColor(f.Colours[1]));
        p.fillRect(QRectF(0, 5, 20, 4), QColor(f.Colours[1]));
        if (f.Colours.size() > 2) {
            // Two pixels inside an arm of four, so one pixel of the second colour is left on
            // either side.
            p.fillRect(QRectF(6, 0, 2, 14), QColor(f.Colours[2]));
            p.fillRect(QRectF(0, 6, 20, 2), QColor(f.Colours[2]));
        }
    } else {
        p.fillRect(r, QColor(f.Colours[0]));
        QFont font(QStringLiteral("Sans"));
        font.setBold(true);
        font.setPixelSize(10);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(0xffffffff));
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(kCodes[n]).toUpper());
    }
    // The border comes last so that no stripe covers it. It keeps flags with white areas, such as
    // the lower half of "id", distinct from a white background.
    p.setPen(QColor(0xff808080));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the given width and height, so 19 by 13 lands
    // exactly on the edge of the 20 by 14 image.
    p.drawRect(QRectF(0, 0, 19, 13));
    return image;
}

// True only if the file opened and the write took all the bytes; && keeps the write from running
// on a file that did not open.
bool Save(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writing to an open file means that Qt takes the format from the argument, not from the name, so
// the caller must make the two agree. It also returns false if Qt has no writer for that format.
bool SaveImage(const QString& path, const QImage& image, const char* format) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && image.save(&file, format);
}

}  // namespace

// Returns 0 when everything was written, 1 when a write failed and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen OUTPUT_DIR\n");
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform as it is built. With the
    // offscreen one no display is needed, so this runs on a build machine; the application object
    // itself is needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath also makes the missing parents, OUTPUT_DIR included, and accepts folders that exist.
    // One that cannot be made shows up as a failed save below.
    QDir().mkpath(out + "/flags");
    QDir().mkpath(out + "/menu");
    QDir().mkpath(out + "/levels");
    // Gathers each picture's name relative to the output folder, in the order written, for
    // art.qrc.
    QStringList files;
    // In the loops below the save stands to the left of "&& ok", so it still runs after an earlier
    // failure, and one failure keeps ok false to the end.
    bool ok = true;
    for (const Design& d : kStored) {
        // The result is used without a null test, so each Item in kStored has to be a known stored
        // item; the -1 rows belong only in the other two tables.
        const QString name = QString::fromLatin1(FindStoredItem(d.Item)->FileName);
        // Takes what follows the last dot, in lower case, so ".GIF" and ".gif" are handled alike.
        // The name itself keeps its case in the file and in art.qrc.
        const QString ext = name.section('.', -1).toLower();
        const QImage image = Draw(d, d.Shape == Glyph::Logo);
        // GIF goes through the project's own writer because Qt reads that format but does not
        // write it. An extension other than gif or ico ends up as BMP.
        if (ext == "gif") ok = Save(out + "/" + name, quarvel::artgen::WriteGif(image)) && ok;
        else if (ext == "ico") ok = SaveImage(out + "/" + name, image, "ICO") && ok;
        else ok = SaveImage(out + "/" + name, image.convertToFormat(QImage::Format_RGB888), "BMP") && ok;
        files << name;
    }
    for (const auto& [index, d] : kMenuImages) {
        // The number comes from the table and not from the position, so the gaps between the
        // indexes stay and rows can be reordered freely.
        const QString name = QStringLiteral("menu/%1.png").arg(index);
        ok = SaveImage(out + "/" + name, Draw(d), "PNG") && ok;
        files << name;
    }
    for (size_t i = 0; i < kLevels.size(); ++i) {
        // Here the row's position is the level, so reordering kLevels would give the levels each
        // other's icons.
        const QString name = QStringLiteral("levels/%1.png").arg(i);
        ok = SaveImage(out + "/" + name, Draw(kLevels[i]), "PNG") && ok;
        files << name;
    }
    // The bound must match the length of kFlags and kCodes; a language added there needs it raised
    // as well.
    for (int n = 0; n < 35; ++n) {
        const QString name = QStringLiteral("flags/%1.png").arg(n);
        ok = SaveImage(out + "/" + name, DrawFlag(n), "PNG") && ok;
        files << name;
    }
    // The file paths are relative to art.qrc, which lies in the same output folder. With the
    // prefix, flags/0.png is reached as :/stored/flags/0.png.
    QByteArray qrc("<RCC>\n  <qresource prefix=\"/stored\">\n");
    // Names go in without XML escaping, so a stored file name must not contain characters such as
    // & or <.
    for (const QString& f : files) qrc += "    <file>" + f.toUtf8() + "</file>\n";
    qrc += "  </qresource>\n</RCC>\n";
    // Written last, once the list is complete. It is written even if a picture failed, and the
    // exit code then tells the build not to rely on it.
    ok = Save(out + "/art.qrc", qrc) && ok;
    // One message covers any number of failed writes and names the folder, not the file.
    if (!ok) std::fprintf(stderr, "artgen: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
