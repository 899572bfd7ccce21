// The column steps of the upgrade: one probe per table, and per column the
// test and the statements. A step of more than one statement undoes its
// first statement when a later one is refused, so that the next start
// finds it due again.

#include <vector>

#include "app/admin/upgrade.h"

namespace quarvel {

namespace {

// The states a probed column can be in that make a step due. Each value is the old state, not the
// wanted one: Missing leads to a column being added, Present to one being dropped, Nullable to a
// refusal of nulls being lifted, and Narrower to a column being widened.
enum class When { Missing, Present, Nullable, Narrower };

// One row of the upgrade table, in one of two forms: a list of statements with an optional Undo,
// or a Move function with a Name. ColumnSteps turns each row into a step and takes the second form
// whenever Move is set, ignoring Statements and Undo then.
struct ColumnChange {
    // Also the source of the table's name: TableOf cuts it out of this text, so a probe must keep
    // the form "Select * From TABLE", followed by a space or the end.
    const char* Probe;
    const char* Column;
    When Test;
    // Run in order, stopping at the first one refused. The first must be the one that changes the
    // tested column, since Undo takes back only that one.
    std::vector<const char*> Statements;
    // Run when a statement after the first is refused.
    const char* Undo = nullptr;
    // A step that moves data runs this instead of statements, under its
    // own name.
    bool (*Move)(UpgradeRun& run) = nullptr;
    // Null for a plain statement step, whose name is then put together from its test, table and
    // column, as in "add VERSAO.Programa".
    const char* Name = nullptr;
    // Narrower: due while the column holds fewer characters.
    int Size = 0;
};

// A step that moves data, due while its column is missing or present.
ColumnChange Moving(const char* name, const char* probe, const char* column, When test, bool (*move)(UpgradeRun&),
                    int size = 0) {
    // Filled by position, so it must follow the field order of ColumnChange. Statements and Undo
    // stay empty because a move function undoes its own work before it returns false; size matters
    // only to the Narrower test.
    return ColumnChange{probe, column, test, {}, nullptr, move, name, size};
}

// The probes serve the column definitions of their result, not its rows. Steps on the same table
// share one constant, and so one read of the table, as long as they stand next to each other in
// Changes.
const char* const kRedeusers = "Select * From REDEUSERS Where ComputerID = Null";
const char* const kAcredesc = "Select * From ACREDESC Where CODACREDESC = Null";
const char* const kPagpend = "Select * From PAGPEND Where CODPAGPEND = Null";
const char* const kEntrahospede = "Select * From ENTRAHOSPEDE Where ENT_CODENTRADA = Null";
const char* const kCobrancas = "Select * From COBRANCAS Where ChaveBoleto = Null";
const char* const kReservas = "Select * From RESERVAS Where RES_CODRESERVA = Null";
// The one probe without a condition, so its text ends with the table's name; TableOf has to cope
// with that.
const char* const kVersao = "Select * From VERSAO";
const char* const kHospede = "Select * From HOSPEDE Where HOS_CODHOSPEDE = Null";
const char* const kPacotes = "Select * From PACOTES Where PCT_CODPACOTE = Null";
const char* const kProduto = "Select * From PRODUTO Where PRO_CODPRODUTO = Null";
const char* const kAcadprod = "Select * From ACADPROD Where CODIGO = Null";
const char* const kAcadfpgt = "Select * From ACADFPGT Where CODIGO = Null";
const char* const kAcadclie = "Select * From ACADCLIE Where CODIGO = Null";
const char* const kContacobr = "Select * From CONTACOBR Where ChaveContaCorrente = Null";
const char* const kConf = "Select * From CONF Where CON_CONTROLE = Null";
const char* const kEstqprod = "Select * From ESTQPROD Where CONTROLE = Null";
const char* const kAcadforn = "Select * From ACADFORN Where CODIGO = Null";

// In the order the probes run.
const std::vector<ColumnChange>& Changes() {
    // The order carries dependencies. PCT_HORADIARIA is added before the settings of CONF are
    // written into it. The consumption lines are taken off SALDO_ATU before that balance is copied
    // into PRO_ESTOQATUAL. END_EMPR brings BAIRRO_EMPR along before the widening of neighbourhoods
    // modifies it. The vector is static because the steps keep references to its rows, so it must
    // neither become a local copy nor change after the first call.
    static const std::vector<ColumnChange> changes = {
        {kRedeusers, "LastConnect", When::Missing, {"ALTER TABLE REDEUSERS ADD (LastConnect DATETIME);"}},
        // Changed only while the column still refuses nulls.
        {kAcredesc, "CODENTRADA", When::Nullable, {"ALTER TABLE ACREDESC MODIFY (CODENTRADA VARCHAR(6) NULL);"}},
        {kAcredesc, "CODRESERVA", When::Nullable, {"ALTER TABLE ACREDESC MODIFY (CODRESERVA VARCHAR(6) NULL);"}},
        {kPagpend, "CODENTRADA", When::Nullable, {"ALTER TABLE PAGPEND MODIFY (CODENTRADA VARCHAR(6) NULL);"}},
        {kPagpend, "CODRESERVA", When::Nullable, {"ALTER TABLE PAGPEND MODIFY (CODRESERVA VARCHAR(6) NULL);"}},
        {kEntrahospede, "ENT_CODRESERVA", When::Missing, {"ALTER TABLE ENTRAHOSPEDE ADD (ENT_CODRESERVA VARCHAR(6))"}},
        {kEntrahospede, "ENT_CHAVEBOLETO", When::Present, {"ALTER TABLE ENTRAHOSPEDE DROP (ENT_CHAVEBOLETO)"}},
        {kEntrahospede, "ENT_PAGPEND", When::Missing, {"ALTER TABLE ENTRAHOSPEDE ADD (ENT_PAGPEND FLOAT)"}},
        {kEntrahospede, "ENT_PAGADIANT", When::Missing, {"ALTER TABLE ENTRAHOSPEDE ADD (ENT_PAGADIANT FLOAT)"}},
        {kCobrancas, "Banco", When::Missing, {"ALTER TABLE COBRANCAS ADD (Banco VARCHAR(50))"}},
        {kCobrancas, "AgenciaSacado", When::Missing, {"ALTER TABLE COBRANCAS ADD (AgenciaSacado VARCHAR(20))"}},
        {kCobrancas, "ContaCorrenteSacado", When::Missing,
         {"ALTER TABLE COBRANCAS ADD (ContaCorrenteSacado VARCHAR(20))"}},
        {kCobrancas, "DataDoc", When::Missing,
         {"ALTER TABLE COBRANCAS ADD (DataDoc DATE, EspecieDoc VARCHAR(6), DataProc DATE, EndNum VARCHAR(6), ValorAbat "
          "FLOAT, ValorMJ FLOAT, ValorDes FLOAT, DataMJ DATE, DataDesc DATE, DataAbat DATE, DataProt DATE, Observacoes "
          "BLOB, Instrucao1 VARCHAR(100), Instrucao2 VARCHAR(100));"}},
        {kReservas, "RES_CHAVEBOLETO", When::Present, {"ALTER TABLE RESERVAS DROP (RES_CHAVEBOLETO)"}},
        {kReservas, "Ativa", When::Missing, {"ALTER TABLE RESERVAS ADD (Ativa LOGICAL DEFAULT True)"}},
        {kReservas, "Usada", When::Missing, {"ALTER TABLE RESERVAS ADD (Usada LOGICAL DEFAULT False)"}},
        {kReservas, "RES_PAGPEND", When::Missing, {"ALTER TABLE RESERVAS ADD (RES_PAGPEND FLOAT)"}},
        {kReservas, "RES_PAGADIANT", When::Missing, {"ALTER TABLE RESERVAS ADD (RES_PAGADIANT FLOAT)"}},
        {kVersao, "Programa", When::Missing,
         {"ALTER TABLE VERSAO ADD (Programa VARCHAR(30))", "UPDATE VERSAO SET Programa = 'Perdanova'"},
         "ALTER TABLE VERSAO DROP (Programa)"},
        {kHospede, "HOS_CELULAR", When::Missing,
         {"ALTER TABLE HOSPEDE ADD (HOS_CELULAR VARCHAR(20))", "ALTER TABLE ACADCLIE ADD (CELULAR VARCHAR(20))"},
         "ALTER TABLE HOSPEDE DROP (HOS_CELULAR)"},
        {kHospede, "HOS_PESJUR", When::Missing,
         {"ALTER TABLE HOSPEDE ADD (HOS_PESJUR LOGICAL DEFAULT False)",
          "UPDATE HOSPEDE SET HOS_PESJUR = False Where HOS_PESJUR = Null"},
         "ALTER TABLE HOSPEDE DROP (HOS_PESJUR)"},
        {kPacotes, "PCT_HORADIARIA", When::Missing,
         {"ALTER TABLE PACOTES ADD (PCT_HORADIARIA TIME, PCT_COBRVLREXTRA INTEGER DEFAULT 0 NOT NULL, PCT_VALOREXTRA "
          "FLOAT)"}},
        Moving("package settings from CONF", kConf, "CON_VALORCEXTRA", When::Present, MovePackageSettings),
        Moving("stock of consumption lines", kEstqprod, "BAR_CONTROLE", When::Missing, MoveStockOfConsumption),
        Moving("stock of bar products", kProduto, "PRO_ESTOQATUAL", When::Missing, MoveBarStock),
        {kProduto, "PRO_CODUNIDMED", When::Missing,
         {"ALTER TABLE PRODUTO ADD (PRO_CODUNIDMED INTEGER);",
          "UPDATE PRODUTO SET PRO_CODUNIDMED = 1 Where PRO_CODUNIDMED = NULL AND PRO_CODPRODUTO <> NULL"},
         "ALTER TABLE PRODUTO DROP (PRO_CODUNIDMED)"},
        {kAcadprod, "CODUNIDMED", When::Missing,
         {"ALTER TABLE ACADPROD ADD (CODUNIDMED INTEGER);",
          "UPDATE ACADPROD SET CODUNIDMED = 1 Where CODUNIDMED = NULL AND CODIGO <> NULL"},
         "ALTER TABLE ACADPROD DROP (CODUNIDMED)"},
        {kAcadfpgt, "MULTIPLO", When::Present, {"ALTER TABLE ACADFPGT DROP (MULTIPLO);"}},
        Moving("client e-mail", kAcadclie, "EMAIL", When::Missing, MoveClientEmail),
        {kAcadclie, "PESJUR", When::Missing,
         {"ALTER TABLE ACADCLIE ADD (PESJUR LOGICAL DEFAULT False)",
          "UPDATE ACADCLIE SET PESJUR = False Where PESJUR = Null"},
         "ALTER TABLE ACADCLIE DROP (PESJUR)"},
        Moving("company address of clients", kAcadclie, "END_EMPR", When::Missing, MoveCompanyAddress),
        {kContacobr, "BairroCedente", When::Missing,
         {"ALTER TABLE CONTACOBR ADD (BairroCedente VARCHAR(30), CEPCedente VARCHAR(10), CidadeCedente VARCHAR(30), "
          "EnderecoCedente VARCHAR(60), NumResCedente VARCHAR(5), UFCedente VARCHAR(2), Emissor INTEGER, TipoCarteiraS "
          "LOGICAL, TipoInscricaoF LOGICAL)"}},
        {kContacobr, "TipoCobranca", When::Missing, {"ALTER TABLE CONTACOBR ADD (TipoCobranca VARCHAR(20))"}},
        {kContacobr, "Carteira", When::Missing, {"ALTER TABLE CONTACOBR ADD (Carteira VARCHAR(15))"}},
        {kContacobr, "Convenio", When::Missing, {"ALTER TABLE CONTACOBR ADD (Convenio VARCHAR(30))"}},
        Moving("widen ACADFORN.BAIRRO", kAcadforn, "BAIRRO", When::Narrower, WidenNeighbourhood, 30),
        Moving("activity types", kHospede, "HOS_TIPOATIV", When::Missing, MoveActivityTypes),
        Moving("widen HOSPEDE.HOS_PAIS", kHospede, "HOS_PAIS", When::Narrower, WidenCountries, 40),
    };
    return changes;
}

// The probed table's name, the word after "From".
std::string TableOf(const char* probe) {
    const std::string text = probe;
    // In "Select * From CONF Where ..." the word " From " starts at 8, so the name starts at 14,
    // and the next space at 18 gives a length of 4: "CONF". For the VERSAO probe no space follows;
    // find then returns npos, the length becomes huge, and substr cuts it to the end of the text.
    const size_t from = text.find(" From ") + 6;
    return text.substr(from, text.find(' ', from) - from);
}

}  // namespace

// Builds the steps without touching the database; the probes and statements run only when Due and
// Apply are called. Both lambdas hold a reference to their row of the static table, which
// therefore outlives them.
std::vector<UpgradeStep> ColumnSteps() {
    std::vector<UpgradeStep> steps;
    for (const ColumnChange& change : Changes()) {
        // Narrower falls through to "null " here, but both rows with that test carry a Name, which
        // takes the place of the verb.
        const char* const verb = change.Test == When::Missing ? "add " : change.Test == When::Present ? "drop " : "null ";
        steps.push_back(UpgradeStep{
            change.Name != nullptr ? std::string(change.Name) : verb + TableOf(change.Probe) + "." + change.Column,
            [&change](UpgradeRun& run) {
                // Called for each step, yet it reads the table only when the probe text differs
                // from the last one or was forgotten.
                const UpgradeRun::ProbedColumn column = run.Column(QString::fromLatin1(change.Probe), change.Column);
                switch (change.Test) {
                    // A failed probe also reports the column as absent, so a missing column alone
                    // proves nothing: without HasTable, an ALTER would be tried on a table the
                    // file lacks. As the table list dates from the start of the run, a table made
                    // during this run gets no column added here either; PACOTES, for one, is
                    // created with PCT_HORADIARIA already in it.
                    case When::Missing: return !column.Present && run.HasTable(TableOf(change.Probe));
                    // No table test is needed for this case or the next two: a table that is
                    // absent yields no column, so the step is not due.
                    case When::Present: return column.Present;
                    case When::Nullable: return column.Present && column.NotNull;
                    // With Size 30, a column of 20 characters is due and one of 30 or more is not,
                    // which is how a finished widening is recognised at the next start.
                    case When::Narrower: return column.Present && column.Size < change.Size;
                }
                // Reached by no value of When; it gives the lambda a result on every path.
                return false;
            },
            [&change](UpgradeRun& run) {
                // Move steps do their own undoing, so nothing is taken back here when one returns
                // false. The probe is forgotten in that case too, as the function may have added
                // its column and dropped it again.
                if (change.Move != nullptr) {
                    // It changes its table: the next test reads it again.
                    const bool done = change.Move(run);
                    run.ForgetProbe();
                    return done;
                }
                // The list of this probe stays as read, as the tests after
                // this one expect the table as it was.
                for (size_t i = 0; i < change.Statements.size(); ++i) {
                    if (run.Run(QString::fromUtf8(change.Statements[i]))) continue;
                    // A refused first statement has changed nothing, so Undo runs only from the
                    // second on. Example: Programa is added to VERSAO, then the UPDATE is refused;
                    // dropping Programa makes the column missing again, and the next start repeats
                    // both statements. Without the undo the column would be present and the UPDATE
                    // would never be tried again.
                    if (i > 0 && change.Undo != nullptr) run.Run(QString::fromUtf8(change.Undo));
                    return false;
                }
                return true;
            }});
    }
    return steps;
}

}  // namespace quarvel
