#pragma once
// A failure as the receptionist reads it. The engine and the data-access
// framework speak English and name their own insides ("Cannot open
// file:'…' Error code: 16 … - Native error: 30364"); what reaches the screen
// says, in the program's language, what happened and what to do, and keeps
// only the engine's code for support. The engine's whole text stays in
// Detail, for the log.
//
// Recognised, in order (the engine's texts and codes are fixed, so they are
// recognised by them):
//   1. the file held by another program or computer: an open or create
//      refused with a sharing or lock conflict, "is in use", the sessions
//      file full or single-user (20094);
//   2. data held by another desk: a table or record lock refused;
//   3. the file cannot be written: a refused write, a read-only file or
//      dataset, a file changed by another program, an open refused for
//      want of rights or on a read-only disk;
//   4. the file is missing (an open refused so, or no such file);
//   5. a field left empty that must have a value;
//   6. any other failure of the engine or the framework: a general word
//      and the advice to verify and repair.
// The program's own failures (AppError) are its own words, translated; any
// other failure shows as it is.

#include <QString>
#include <exception>

namespace quarvel {

class TranslationLookup;

struct FailureWords {
    // Translated, for the screen.
    QString Shown;
    // The engine's or framework's own text (with its native code); empty
    // for the program's own failures.
    QString Detail;
};

FailureWords WordsForFailure(const std::exception& e, TranslationLookup& lang);

// That a field (its name as shown) must be filled in.
QString FieldRequiredWords(const QString& field, TranslationLookup& lang);

// That the database file (named when given) cannot be written, why that may
// be and what to do.
QString NotWritableWords(const QString& file, TranslationLookup& lang);

}  // namespace quarvel
