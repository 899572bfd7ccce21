#pragma once
// A money amount in Brazilian Portuguese words, in reais and centavos, for
// receipts that state the amount in full. The words are fixed Portuguese
// and are not translated.
//
// The amount first becomes whole cents, correctly rounded (halves away
// from zero), and the text is built from those cents: "GGGGGGGGGGGG,CC",
// the twelve lowest digits of the integer part in four groups of three
// (billions, millions, thousands, units), then the centavos. Higher digits
// are dropped: from one trillion on only the twelve lowest are spelled, and
// every rule below reads the spelled number.
//
//   groups   joined with ", "; the units group with " e " when there are
//            no centavos (", " when there are)
//   unit     " Real" for exactly +1, else " Reais"; "DE Reais" after a
//            blank for a whole number of millions
//   centavos " e " + words + " Centavo" / " Centavos"; no reais named when
//            the integer part is 0; "Zero" for nothing at all
//   sign     dropped (-1 is "Um Reais": only +1 takes " Real")

#include <QString>

namespace quarvel {

// The words of a group of three decimal digits, 0 to 999 ("000" gives an
// empty text, and so does anything that is not three digits).
QString HundredsInWords(const QString& group);
QString AmountInWords(double amount);
// The same for an exact amount in cents.
QString CentsInWords(long long cents);

}  // namespace quarvel
