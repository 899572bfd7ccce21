#pragma once
// The rules of the small input dialogs, apart from their windows, so that
// the windows and the scripted dialogs of the tests apply the same ones.
//
// Dialog units: the input box and the combo choice are laid out in units
// of the window font's average character: X the width (the extent of the
// 52 letters "A" to "Z" and "a" to "z", divided by 52), Y its height; a
// length of n horizontal units is n * X / 4 pixels, of n vertical units
// n * Y / 8, each a multiply-then-divide rounded to the nearest integer.
//
// Edit masks: the input box takes the platform's masks in the set the
// program uses, written into Qt's input mask:
//   0  a digit, required          9  a digit, optional
//   L  a letter, required         l  a letter, optional
//   A  a letter or digit, required a  a letter or digit, optional
//   / : the regional date and time separators
//   \x the character x as it is   any other character but the ones below:
//                                 itself, as it is
//   ";1;_" at the end: literals kept in the text, "_" for a blank place
//   (also what a mask without that tail means).
// Every other mask character (# C c > < ! _ and the tails ";0" or a
// blank other than "_") is refused with an error when the dialog is asked.

#include <QDateTime>
#include <QString>

namespace quarvel {

class TranslationLookup;

// n * numerator / denominator, rounded to the nearest integer.
int MulDiv(int n, int numerator, int denominator);

struct AverageChar {
    int Width = 0;   // X
    int Height = 0;  // Y
};
// From the extent of the 52 letters.
AverageChar TamanhoMedioCaractere(int extentWidth, int extentHeight);

struct InputBoxLayout {
    int ClientWidth = 0, ClientHeight = 0;
    int LabelLeft = 0, LabelTop = 0;
    int EditTop = 0, EditWidth = 0;
    int ButtonWidth = 0, ButtonHeight = 0, ButtonTop = 0, OKLeft = 0, CancelLeft = 0;
};
// InputMaskWin's layout.
InputBoxLayout LayOutInputBox(AverageChar c);
// The longest text the input box takes.
inline constexpr int kInputMaxLength = 255;

// The platform's edit mask as Qt's input mask (empty for none); raises
// AppError for a mask outside the supported set.
QString EditMaskToQt(const QString& mask);

// The date-range window's rule for the end date: empty when it may close,
// else the message "A data final tem que ser posterior a data inicial "
// + the start as date-and-time text in single quotes + "!". An end equal
// to the start is accepted. lang null: the base language.
QString EndDateRefusal(TranslationLookup* lang, const QDateTime& start, const QDateTime& end);
// The date-and-time text of the regional settings ("07/03/2026", with
// " 10:20:30" unless midnight).
QString DateTimeText(const QDateTime& value);

// The new-password prompt's rule: empty when the two typings are equal and
// at least minLength long, else the message naming the rule broken.
QString NewPasswordRefusal(TranslationLookup* lang, const QString& password, const QString& confirmation,
                           int minLength);
// The longest password the prompt takes.
inline constexpr int kPasswordMaxLength = 64;

}  // namespace quarvel

namespace quarvel {

// The date-range window's caption: "Intervalo de datas (Data Inicial)" or
// "... (Data Final)", and its calendar's hint.
QString DateRangeCaption(TranslationLookup* lang, bool startDate);
QString DateRangeHint(TranslationLookup* lang, bool startDate);

}  // namespace quarvel
