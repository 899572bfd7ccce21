#pragma once
// The code tables of the hotel model: about twenty small registers (banks,
// payment forms and terms, suppliers, sellers, carriers, cost centres,
// fiscal codes, tax situations, histories, remarks, bank operations and
// accounts, currency types, chart of accounts, activity types, product
// groups, client places, agreements, price lists, units of measure) that
// share one set of rules. Each member is a row of one table of
// descriptors (CodeTableMembers); the three handlers are written once and
// read their member's row:
//
//   before the post   a member numbered by its next code takes Maximo of
//                     its code column (zero-padded to the column's width)
//                     when the code is empty; a typed code stays. A code
//                     given here that another desk took meanwhile is
//                     replaced by the next one, a few times at most.
//   after the post    while a user is logged in, the save line (level 1);
//                     then, logged in or not, RedeGravaDados.
//   before a delete   the member's question, if it has one (No abandons
//                     silently); the delete line waits for the delete and
//                     its RedeGravaDados, and is dropped when it fails.
//
// The few differences are data of the row: the key typed by the user
// (fiscal operation codes, bank accounts), the payment form's code
// (terms), the engine's number (units); save lines kept in Portuguese
// (bank accounts, agreements); the delete opening of fiscal codes,
// translated twice; no lines at all (terms). The special rules: a
// payment form's surcharge clears its adjustment index; a term takes its
// payment form; a payment form or unit still in use asks before it goes.
//
// A next code wider than its column (a 100th tax situation) is refused by
// the engine at the post; the refusal passes on as it stands.

#include <QString>
#include <QVariant>
#include <vector>

#include "app/services/text.h"

namespace vrd {
class TVRDTable;
namespace data {
class TDataSet;
class TDataSource;
}  // namespace data
}  // namespace vrd

namespace quarvel {

class Services;
class TDM;

namespace model {

class HotelModel;

// How a member's code is given before its save.
enum class NextCode {
    Padded,    // Maximo of the code column, zero-padded to its width
    Typed,     // the user types the key
    FromForm,  // the payment form's code (terms)
    Engine,    // the engine numbers the rows
};

// The member's special rule.
enum class CodeRule { None, PaymentForm, PaymentTerms, Unit };

struct CodeTableMember {
    const char* dataSet;
    const char* table;
    // The column the lines name as the code, and the one the next code
    // fills (Padded).
    const char* codeColumn;
    // The column the delete line names the row by.
    const char* nameColumn;
    // The save line up to the code.
    Phrase saveLine;
    // The delete line up to the name.
    Phrase deleteOpening;
    // The words between the name and the code of the delete line.
    Phrase codeLabel;
    NextCode next;
    CodeRule rule;
    // Whether lines are written at all, and whether the save line passes
    // through the translation lookup.
    bool audited = true;
    bool saveTranslated = true;
    // The register's own name, translated by itself inside the delete
    // opening, which is then translated once more (fiscal codes); empty
    // for the others.
    const char* twiceTranslatedName = nullptr;
};

// The words between a deleted row's name and its code.
inline constexpr Phrase kRecordCodeWords = Pt(", referente ao código de registro: ");

// The 21 members, in the order of the registers.
const std::vector<CodeTableMember>& CodeTableMembers();

class CodeTables {
public:
    // The members' datasets belong to the model (the payment forms are
    // the model's own TBFPagto).
    CodeTables(HotelModel& model, TDM& dm, Services& services);

    vrd::TVRDTable& Table(const char* dataSet);
    vrd::data::TDataSource& DsTBFPagto() { return *dsTBFPagto_; }

private:
    static constexpr int kCodeRetries = 5;
    struct Bound {
        const CodeTableMember* member;
        vrd::TVRDTable* table;
        bool codeGiven = false;
        int retries = 0;
    };
    void Bind(Bound& b);
    // The one handler before a post of every member.
    void BeforePost(Bound& b);
    // The question of a payment form or unit still in use: false on No.
    bool AskBeforeDelete(const CodeTableMember& m, vrd::TVRDTable& t);
    QString SaveLine(const CodeTableMember& m, vrd::TVRDTable& t);
    QString DeleteLine(const CodeTableMember& m, vrd::TVRDTable& t);
    QString Tr(Phrase p) const;
    int Count(const QString& sql, const QVariant& key);

    HotelModel& model_;
    TDM& dm_;
    Services& services_;
    std::vector<Bound> bound_;
    vrd::data::TDataSource* dsTBFPagto_ = nullptr;
    QString pendingLine_;
};

}  // namespace model
}  // namespace quarvel
