#pragma once
// Locale string comparison and case mapping of single-byte (Windows-1252)
// and wide (UTF-16) text, by our own frozen table.
//
// Why our own table: stored index keys are ordered by these comparisons, so
// the order must never change underneath a database, as it would with the
// system's or a library's collation data. The table in collation_table.inc
// was derived once from the Unicode character data and is never regenerated
// for a character it already orders.
//
// The rules of the table (in the manner of the Windows string sort):
//  1. Every UTF-16 unit of the Basic Multilingual Plane maps to one to four
//     collation elements of three weights: primary (the letter), secondary
//     (the accents) and tertiary (case and form).
//  2. Texts compare level by level: first the primary weights of the whole
//     texts, then, only when those are all equal, the secondary weights,
//     then the tertiary ones. A text that is a prefix of the other sorts
//     first at that level. So accents count only between texts equal but
//     for accents and case, and case only between texts equal but for case:
//     "cafe" < "Cafe" < "café" < "Café" < "cafes".
//  3. Primary groups in this order: control characters (code order);
//     symbols, punctuation and spaces (string sort: the hyphen and the
//     apostrophe are symbols like the others, they are not skipped), first
//     those of ASCII in the order ' - space ! " # $ % & ( ) * , . / : ; ? @
//     [ \ ] ^ _ ` { | } ~ + < = >, then all others in code order; digits 0
//     to 9, then the digits of other scripts; Latin letters a to z, then the
//     other Latin letters (þ, ŋ, ...) in code order; then every other
//     character in code order (Greek, Cyrillic and the other scripts keep
//     their alphabetical code order; Hangul syllables and ideographs are
//     compared by code).
//  4. An accented letter is its base letter (same primary) with its accents
//     as the secondary weight, so Portuguese names sort with accented
//     letters beside their base letters: a, á, à, â, ã, ä, then b. The
//     accents order: acute, grave, circumflex, tilde, diaeresis, ring,
//     cedilla, caron, breve, macron, dot above, double acute, ogonek, the
//     stroke of ø, đ, ł, ħ, ŧ, ƀ, the hook of ð and ƒ, then the other
//     combining marks in code order. A letter followed by combining marks
//     weighs as the precomposed letter (e + U+0301 equals é).
//  5. Ligatures and compatibility forms expand: æ = a e, œ = o e, ß = s s,
//     ﬁ = f i, ¹ = 1, Ｆ = F, each marked by a tertiary form weight, so they
//     sort beside their expansion and after it when all else is equal.
//  6. Upper case follows lower case at the tertiary level ("a" < "A"); the
//     ignore-case comparison drops that bit only (accents still count).
//  7. Nothing is ignorable: two texts compare equal only when every level is
//     equal (canonically equivalent texts, and case variants when case is
//     ignored).
//
// Single-byte text compares as its Windows-1252 characters in UTF-16. Case
// mapping is the simple one-unit mapping of each UTF-16 unit (ß and other
// letters without a one-unit capital stay as they are); the single-byte
// mappings keep a byte whose counterpart is not in Windows-1252 (µ, ß).

#include <cstddef>
#include <string>
#include <string_view>

namespace vrd::rtl {

// <0, 0 or >0 as a sorts before, with or after b.
int CompareStringAnsi(std::string_view a, std::string_view b, bool ignoreCase);
int CompareStringWide(std::u16string_view a, std::u16string_view b, bool ignoreCase);

// The same answers as CompareStringAnsi and CompareStringWide, for the
// comparisons that run most (index keys): the leading units both texts share
// are passed over (their weights are the same on both sides), and the first
// differing letters, or one text running out of letters, settle most
// comparisons from a small table; only texts whose letters agree fall back
// to the full comparison. The wide form reads 2-byte units in the machine's
// byte order at any address, as stored values lie in records and keys.
int CompareStringAnsiQuick(std::string_view a, std::string_view b, bool ignoreCase);
int CompareStringWideQuick(const void* a, size_t unitsA, const void* b, size_t unitsB, bool ignoreCase);

// The letters alone: <0 or >0 when the primary weights of the two texts
// differ at a position both reach; else 0, and shorter tells whose weights
// end first (-1 a's, 1 b's, 0 both together). A nonzero answer is the sign
// CompareString* gives, and it stays the same whatever follows either text,
// because a text's primary weights are those of its pieces one after the
// other. So it tells when the leading parts of two values already decide
// their order.
int ComparePrimaryAnsi(std::string_view a, std::string_view b, int& shorter);
int ComparePrimaryWide(std::u16string_view a, std::u16string_view b, int& shorter);

// Whether two single characters compare equal (the comparison of texts of
// length 1, as LIKE compares character by character).
bool AnsiCharsEqual(char a, char b, bool ignoreCase);
bool WideCharsEqual(char16_t a, char16_t b, bool ignoreCase);

std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);
std::string AnsiUpperCase(std::string_view text);
// AnsiUpperCase(a) == AnsiUpperCase(b) without making the two copies (the
// upper case maps byte to byte): names looked up among many.
bool AnsiSameUpperCase(std::string_view a, std::string_view b);
std::string AnsiLowerCase(std::string_view text);

}  // namespace vrd::rtl
