// Descriptors of the hotel tables: the front office (rooms, categories, rate packages, guests, reservations,
// stays and their lines), billing, the company and version rows, the network
// notices, user access and the report designer.

#include "app/admin/schema.h"

namespace quarvel::schema {

namespace {

using T = ColumnType;

// Rows fill Column in the order Name, Type, Size, NotNull, Default, Quoted, so the first one here
// is a VARCHAR of 6 that refuses null. The array needs static storage because Table keeps only a
// span over it. CAT_CODCATEGORIA has the type and size of APA_CODCATEGORIA and PCT_CODCATEGORIA; a
// wider code here would not fit there.
constexpr Column kCategoria[] = {
    {"CAT_CODCATEGORIA", T::Varchar, 6, kNotNull},
    {"CAT_CATEGORIA", T::Varchar, 30, kNotNull},
};

// APA_CODCATEGORIA gets an ordinary index below. Table can describe a primary key and indexes but
// no foreign key, so nothing in this descriptor makes the category exist. APA_CODENTRADA may be
// null, so a row can stand without an entry code.
constexpr Column kApartamento[] = {
    {"APA_CODAPARTAMENTO", T::Varchar, 6, kNotNull},
    {"APA_CODCATEGORIA", T::Varchar, 6, kNotNull},
    {"APA_APARTAMENTO", T::Varchar, 30, kNotNull},
    {"APA_SITUACAO", T::Varchar, 10, kNotNull},
    {"APA_CODENTRADA", T::Varchar, 6},
    {"APA_MANUTENCAO", T::Integer},
};

// Size counts for VARCHAR only; the 0 on other types is there to reach the NotNull position.
// PCT_COBRVLREXTRA is required but has the default "0", so an insert that omits it stores 0, while
// one that omits PCT_VALORDIARIA1 fails. The table has no primary key although PCT_CODPACOTE
// numbers itself; RES_CODPACOTE and ENT_CODPACOTE are plain integers that can hold that number.
constexpr Column kPacotes[] = {
    {"PCT_CODPACOTE", T::Autoinc},
    {"PCT_CODCATEGORIA", T::Varchar, 6, kNotNull},
    {"PCT_NOME", T::Varchar, 30, kNotNull},
    {"PCT_VALORDIARIA1", T::Float, 0, kNotNull},
    {"PCT_PORHORA1", T::Float},
    {"PCT_PORMINUTO1", T::Float},
    {"PCT_ATEPESSOAS", T::Integer, 0, kNotNull},
    {"PCT_VALORDIARIA2", T::Float, 0, kNotNull},
    {"PCT_PORHORA2", T::Float},
    {"PCT_PORMINUTO2", T::Float},
    {"PCT_HORADIARIA", T::Time},
    {"PCT_COBRVLREXTRA", T::Integer, 0, kNotNull, "0"},
    {"PCT_VALOREXTRA", T::Float},
};

// Only the code, the name and HOS_SALARIO are required. HOS_SALARIO has no default, so an insert
// must name it even when the amount is unknown, for example with 0. HOS_PESJUR becomes False when
// omitted, but it is not NOT NULL, so an explicit null is still stored.
constexpr Column kHospede[] = {
    {"HOS_CODHOSPEDE", T::Varchar, 6, kNotNull},
    {"HOS_HOSPEDE", T::Varchar, 40, kNotNull},
    {"HOS_ENDERECO", T::Varchar, 40},
    {"HOS_BAIRRO", T::Varchar, 30},
    {"HOS_CIDADE", T::Varchar, 30},
    {"HOS_ESTADO", T::Varchar, 10},
    {"HOS_CEP", T::Varchar, 10},
    {"HOS_TELEFONE", T::Varchar, 20},
    {"HOS_IDADE", T::Integer},
    {"HOS_IDENTIDADE", T::Varchar, 20},
    {"HOS_CPF", T::Varchar, 15},
    {"HOS_CGC", T::Varchar, 20},
    {"HOS_INSCRICAO", T::Varchar, 20},
    {"HOS_SEXO", T::Varchar, 1},
    {"HOS_NATURALIDADE", T::Varchar, 20},
    {"HOS_NASCIONALIDADE", T::Varchar, 20},
    {"HOS_PROFISSAO", T::Varchar, 30},
    {"HOS_EMPRESA", T::Varchar, 40},
    {"HOS_REGISTROEBT", T::Varchar, 30},
    {"HOS_EMPREENDIMENTO", T::Varchar, 30},
    {"HOS_TIPOEMPR", T::Varchar, 20},
    {"HOS_CATEMPR", T::Varchar, 20},
    {"HOS_ENDERECOEMPR", T::Varchar, 40},
    {"HOS_BAIRROEMPR", T::Varchar, 30},
    {"HOS_CIDADEEMPR", T::Varchar, 30},
    {"HOS_ESTADOEMPR", T::Varchar, 10},
    {"HOS_CEPEMPR", T::Varchar, 10},
    {"HOS_TELEFONEEMPR", T::Varchar, 20},
    {"HOS_FAXEMPR", T::Varchar, 20},
    {"HOS_ULTIMAPROCEDENCIA", T::Varchar, 70},
    {"HOS_PROXIMODESTINO", T::Varchar, 70},
    {"HOS_MOTIVOVIAGEM", T::Varchar, 20},
    {"HOS_MEIOTRANSPORTE", T::Varchar, 20},
    {"HOS_INTERNET", T::Varchar, 30},
    {"HOS_SALARIO", T::Float, 0, kNotNull},
    {"HOS_DATANASCIMENTO", T::Date},
    {"HOS_DATACADASTRO", T::Date},
    {"HOS_PAIS", T::Varchar, 40},
    {"HOS_PAISEMPR", T::Varchar, 40},
    {"HOS_OBSERVACAO", T::Varchar, 4002},
    {"HOS_OUTROS", T::Blob},
    {"HOS_CELULAR", T::Varchar, 20},
    {"HOS_PESJUR", T::Logical, 0, false, "False"},
    {"HOS_TIPOATIV", T::Varchar, 6},
};

// The dates are required but the times and amounts are not, and the amounts have no default, so
// readers must expect null in them, and a sum with a null operand is null. A row inserted without
// Ativa and Usada starts as True and False. RESERVADO takes its columns from this table, so a
// change here concerns the board's copy too.
constexpr Column kReservas[] = {
    {"RES_CODRESERVA", T::Varchar, 6, kNotNull},
    {"RES_CODAPARTAMENTO", T::Varchar, 6, kNotNull},
    {"RES_CODHOSPEDE", T::Varchar, 6, kNotNull},
    {"RES_DATAENTRADA", T::Date, 0, kNotNull},
    {"RES_DATASAIDA", T::Date, 0, kNotNull},
    {"RES_HORAENTRADA", T::Time},
    {"RES_HORAPREVISAO", T::Time},
    {"RES_VALORDIARIA", T::Float},
    {"RES_QTDDIARIA", T::Integer},
    {"RES_TOTALDIARIA", T::Float},
    {"RES_SUBTOTAL", T::Float},
    {"RES_DESCACRESC", T::Float},
    {"RES_TOTALGERAL", T::Float},
    {"RES_PENDENCIAS", T::Float},
    {"RES_ADIANTAMENTO", T::Float},
    {"RES_FORMAPAGAMENTO", T::Integer},
    {"RES_QTDADULTOS", T::Integer},
    {"RES_QTDCRIANCAS", T::Integer},
    {"RES_QTDPAGANTES", T::Integer},
    {"RES_PORHORA", T::Float},
    {"RES_PORMINUTO", T::Float},
    {"RES_QTDHORAS", T::Integer},
    {"RES_QTDMINUTOS", T::Integer},
    {"RES_TIPOCALCULO", T::Integer},
    {"RES_TOTALHORAS", T::Float},
    {"RES_TOTALMINUTOS", T::Float},
    {"RES_VLRNORMAL", T::Float},
    {"RES_QTDEXTRA", T::Float},
    {"RES_VLREXTRA", T::Float},
    {"RES_QTDNORMAL", T::Integer},
    {"RES_TOTALEXTRAS", T::Float},
    {"RES_CODFPAGTO", T::Varchar, 6, kNotNull},
    {"RES_CODPACOTE", T::Integer},
    {"Ativa", T::Logical, 0, false, "True"},
    {"Usada", T::Logical, 0, false, "False"},
    {"RES_PAGPEND", T::Float},
    {"RES_PAGADIANT", T::Float},
};

// Stricter than RESERVAS: many amounts are NOT NULL and no column has a default, so an insert must
// supply each of them, with 0 where nothing is charged yet. ENT_DATASAIDA and ENT_HORASAIDA may be
// null, which lets a row be written before the departure is known. ENT_QTDNORMAL is an integer
// while ENT_QTDEXTRA is a float, so 1.5 can be kept only in the second. OCUPADO copies these
// columns.
constexpr Column kEntrahospede[] = {
    {"ENT_CODENTRADA", T::Varchar, 6, kNotNull},
    {"ENT_CODAPARTAMENTO", T::Varchar, 6, kNotNull},
    {"ENT_CODHOSPEDE", T::Varchar, 6, kNotNull},
    {"ENT_DATAENTRADA", T::Date, 0, kNotNull},
    {"ENT_HORAENTRADA", T::Time, 0, kNotNull},
    {"ENT_VALORDIARIA", T::Float, 0, kNotNull},
    {"ENT_QTDNORMAL", T::Integer},
    {"ENT_VLRNORMAL", T::Float, 0, kNotNull},
    {"ENT_QTDEXTRA", T::Float, 0, kNotNull},
    {"ENT_VLREXTRA", T::Float, 0, kNotNull},
    {"ENT_SUBTOTAL", T::Float, 0, kNotNull},
    {"ENT_DESCACRESC", T::Float, 0, kNotNull},
    {"ENT_DATASAIDA", T::Date},
    {"ENT_HORASAIDA", T::Time},
    {"ENT_QTDDIARIA", T::Integer},
    {"ENT_TOTALBAR", T::Float, 0, kNotNull},
    {"ENT_TOTALLIGACAO", T::Float, 0, kNotNull},
    {"ENT_TOTALDIARIA", T::Float, 0, kNotNull},
    {"ENT_TOTALGERAL", T::Float, 0, kNotNull},
    {"ENT_PREVISAO", T::Date},
    {"ENT_DESCACRESCGERAL", T::Float, 0, kNotNull},
    {"ENT_TOTALPAGO", T::Float, 0, kNotNull},
    {"ENT_QTDADULTOS", T::Integer},
    {"ENT_QTDCRIANCAS", T::Integer},
    {"ENT_QTDPAGANTES", T::Integer, 0, kNotNull},
    {"ENT_FORMAPAGAMENTO", T::Integer, 0, kNotNull},
    {"ENT_PENDENCIAS", T::Float, 0, kNotNull},
    {"ENT_HORAPREVISAO", T::Time},
    {"ENT_PORHORA", T::Float},
    {"ENT_PORMINUTO", T::Float},
    {"ENT_QTDHORAS", T::Integer},
    {"ENT_QTDMINUTOS", T::Integer},
    {"ENT_TIPOCALCULO", T::Integer},
    {"ENT_TOTALHORAS", T::Float},
    {"ENT_TOTALMINUTOS", T::Float},
    {"ENT_TOTALEXTRAS", T::Float},
    {"ENT_CODFPAGTO", T::Varchar, 6, kNotNull},
    {"ENT_CODRESERVA", T::Varchar, 6},
    {"ENT_CODPACOTE", T::Integer},
    {"ENT_PAGPEND", T::Float},
    {"ENT_PAGADIANT", T::Float},
};

// A row can carry an entry code, a reservation code, both or neither; only the guest code is
// required. With no key and no index, the table accepts the same guest twice for one entry, so
// uniqueness rests with the code that inserts.
constexpr Column kAcompanhantes[] = {
    {"ACO_CODENTRADA", T::Varchar, 6},
    {"ACO_CODRESERVA", T::Varchar, 6},
    {"ACO_CODHOSPEDE", T::Varchar, 6, kNotNull},
};

// LIG_CONTROLE is a plain integer, not Autoinc, so the inserting code must choose a number. It is
// the whole primary key, hence unique across all entries and not just within one. LIG_TOTAL is a
// stored column that may be null; nothing in the descriptor computes it from the minutes and their
// price.
constexpr Column kLigacao[] = {
    {"LIG_CONTROLE", T::Integer, 0, kNotNull},
    {"LIG_CODENTRADA", T::Varchar, 6, kNotNull},
    {"LIG_DATALIGACAO", T::Date},
    {"LIG_HORALIGACAO", T::Time},
    {"LIG_NUMCHAMADO", T::Varchar, 30},
    {"LIG_MINFALADO", T::Float, 0, kNotNull},
    {"LIG_MINVALOR", T::Float, 0, kNotNull},
    {"LIG_TOTAL", T::Float},
};

// The primary key joins BAR_CONTROLE, BAR_CODENTRADA and BAR_CODPRODUTO, unlike LIGACAO's single
// number. Control 1 may therefore appear for entry "000001" and again for "000002", but not twice
// for the same entry and product.
constexpr Column kBar[] = {
    {"BAR_CONTROLE", T::Integer, 0, kNotNull},
    {"BAR_CODENTRADA", T::Varchar, 6, kNotNull},
    {"BAR_CODPRODUTO", T::Varchar, 6, kNotNull},
    {"BAR_DATA", T::Date, 0, kNotNull},
    {"BAR_COMANDA", T::Varchar, 30},
    {"BAR_QUANTIDADE", T::Float, 0, kNotNull},
    {"BAR_VALORUNITARIO", T::Float, 0, kNotNull},
    {"BAR_VALORTOTAL", T::Float},
};

// Several columns share a line here; the table's column order runs left to right, then down, so
// re-wrapping is harmless but reordering is not. TIPO is required and has no default, so an insert
// must state it.
constexpr Column kAcredesc[] = {
    {"CODACREDESC", T::Autoinc},       {"CODENTRADA", T::Varchar, 6},          {"CODRESERVA", T::Varchar, 6},
    {"DESCRICAO", T::Varchar, 30},     {"DATAHORA", T::DateTime, 0, kNotNull}, {"VALOR", T::Float, 0, kNotNull},
    {"TIPO", T::Logical, 0, kNotNull},
};

// PAGO has neither NOT NULL nor a default: a row inserted without it holds null, which a test for
// False does not match. As in ACREDESC, both the entry and the reservation code may be null.
constexpr Column kPagpend[] = {
    {"CODPAGPEND", T::Autoinc},   {"CODENTRADA", T::Varchar, 6}, {"CODRESERVA", T::Varchar, 6},
    {"CODCOBR", T::Integer},      {"DESCRICAO", T::Varchar, 30}, {"PAGO", T::Logical},
    {"CODFPAGTO", T::Varchar, 6}, {"DATAHORA", T::DateTime},     {"VALOR", T::Float, 0, kNotNull},
};

// Files upgraded from older versions have one more column between DataProt and Observacoes, so
// rows are best addressed by column name, not by position. ValorPago is required while
// DataPagamento is not: an unpaid row needs an amount such as 0 and leaves the date null.
// ValorBoleto, ValorOutrosAcrescimos and ValorPago are Currency, but ValorAbat, ValorMJ and
// ValorDes are Float, so arithmetic across them can bring in binary rounding.
constexpr Column kCobrancas[] = {
    {"ChaveBoleto", T::Autoinc},
    {"ChaveContaCorrente", T::Integer},
    {"NomeSacado", T::Varchar, 50, kNotNull},
    {"CNPJCPFSacado", T::Varchar, 19, kNotNull},
    {"EnderecoEmailSacado", T::Varchar, 64},
    {"EnderecoSacado", T::Varchar, 60, kNotNull},
    {"BairroSacado", T::Varchar, 30, kNotNull},
    {"CidadeSacado", T::Varchar, 30, kNotNull},
    {"EstadoSacado", T::Varchar, 2, kNotNull},
    {"CEPSacado", T::Varchar, 10, kNotNull},
    {"Banco", T::Varchar, 50},
    {"AgenciaSacado", T::Varchar, 20},
    {"ContaCorrenteSacado", T::Varchar, 20},
    {"DataVencimento", T::Date, 0, kNotNull},
    {"ValorBoleto", T::Currency, 0, kNotNull},
    {"PercentualJuros", T::Float},
    {"PercentualMulta", T::Float},
    {"PercentualDesconto", T::Float},
    {"ValorOutrosAcrescimos", T::Currency},
    {"Demonstrativo", T::Varchar, 250},
    {"InstrucoesCaixa", T::Varchar, 250},
    {"NossoNumero", T::Varchar, 20, kNotNull},
    {"DataPagamento", T::Date},
    {"ValorPago", T::Currency, 0, kNotNull},
    {"NumRegCobr", T::Integer, 0, kNotNull},
    {"Periodo", T::Varchar, 10, kNotNull},
    {"MargemSuperior", T::Integer},
    {"MargemEsquerda", T::Integer},
    {"BOL_CODENTRADA", T::Varchar, 6},
    {"BOL_CODRESERVA", T::Varchar, 6},
    {"DataDoc", T::Date},
    {"EspecieDoc", T::Varchar, 6},
    {"DataProc", T::Date},
    {"EndNum", T::Varchar, 6},
    {"ValorAbat", T::Float},
    {"ValorMJ", T::Float},
    {"ValorDes", T::Float},
    {"DataMJ", T::Date},
    {"DataDesc", T::Date},
    {"DataAbat", T::Date},
    {"DataProt", T::Date},
    {"Observacoes", T::Blob},
    {"Instrucao1", T::Varchar, 100},
    {"Instrucao2", T::Varchar, 100},
};

// The three NossoNumero columns are text of 20, the size of NossoNumero in COBRANCAS, so leading
// zeros survive. Text also compares by character: "9" sorts after "10" unless both are padded to
// one width. Banco holds 3 characters here but 50 in COBRANCAS, so a value from there may not fit.
constexpr Column kContacobr[] = {
    {"ChaveContaCorrente", T::Autoinc},
    {"Banco", T::Varchar, 3, kNotNull},
    {"AgenciaCedente", T::Varchar, 20, kNotNull},
    {"ContaCorrenteCedente", T::Varchar, 20, kNotNull},
    {"CodigoCedente", T::Varchar, 20, kNotNull},
    {"NomeCedente", T::Varchar, 100, kNotNull},
    {"CNPJCPFCedente", T::Varchar, 19, kNotNull},
    {"InicioNossoNumero", T::Varchar, 20, kNotNull},
    {"FimNossoNumero", T::Varchar, 20, kNotNull},
    {"ProximoNossoNumero", T::Varchar, 20, kNotNull},
    {"EnderecoEmailCedente", T::Varchar, 64},
    {"URLImagensBoletoEmail", T::Varchar, 250},
    {"URLLogotipoBoletoEmail", T::Varchar, 250},
    {"CaminhoLogotipoBoletoImpr", T::Varchar, 250},
    {"IdentificacaoCedenteBolet", T::Varchar, 250, kNotNull},
    {"BairroCedente", T::Varchar, 30},
    {"CEPCedente", T::Varchar, 10},
    {"CidadeCedente", T::Varchar, 30},
    {"EnderecoCedente", T::Varchar, 60},
    {"NumResCedente", T::Varchar, 5},
    {"UFCedente", T::Varchar, 2},
    {"Emissor", T::Integer},
    {"TipoCarteiraS", T::Logical},
    {"TipoInscricaoF", T::Logical},
    {"TipoCobranca", T::Varchar, 20},
    {"Carteira", T::Varchar, 15},
    {"Convenio", T::Varchar, 30},
};

// Nothing is required and there is no key, so the schema allows no row, several rows or a row of
// nulls, and readers must cope with each. EMP_CEP holds 15 characters against 10 in HOS_CEP, so a
// long value cannot be copied across whole.
constexpr Column kEmpresa[] = {
    {"EMP_CONTROLE", T::Varchar, 6}, {"EMP_EMPRESA", T::Varchar, 40},   {"EMP_ENDERECO", T::Varchar, 40},
    {"EMP_BAIRRO", T::Varchar, 30},  {"EMP_CIDADE", T::Varchar, 30},    {"EMP_ESTADO", T::Varchar, 10},
    {"EMP_CEP", T::Varchar, 15},     {"EMP_TELEFONE", T::Varchar, 20},  {"EMP_FAX", T::Varchar, 20},
    {"EMP_CGC", T::Varchar, 20},     {"EMP_INSCRICAO", T::Varchar, 20}, {"EMP_EMAIL", T::Varchar, 50},
    {"EMP_PAIS", T::Varchar, 40},
};

// Only the key is required; either of the two values may be null, so a range test on them needs a
// case for that.
constexpr Column kConf[] = {
    {"CON_CONTROLE", T::Integer, 0, kNotNull},
    {"CON_VALORINICIAL", T::Float},
    {"CON_VALORFINAL", T::Float},
};

// The creation script inserts a row right after creating this table, so a new database never
// starts with it empty. NumVers holds 7 characters: "10.2.15" fits, "10.2.150" does not.
constexpr Column kVersao[] = {
    {"NumVers", T::Varchar, 7},
    {"Programa", T::Varchar, 30},
};

// ComputerID is neither required nor a key, so keeping one row per computer is up to the code that
// writes: it has to update an existing row before it inserts another.
constexpr Column kRedeusers[] = {
    {"ComputerID", T::Varchar, 50},
    {"LastUpdate", T::DateTime},
    {"LastConnect", T::DateTime},
};

// There is no key, number or time here, so identical messages can stand side by side and the table
// itself records no order among them.
constexpr Column kRedemsg[] = {
    {"Slot", T::Varchar, 50},
    {"Msg", T::Varchar, 50},
};

// IDUSER is not Autoinc and not a key, so the number is chosen, and kept unique, by the code that
// inserts. The other AC tables that have an IDUSER declare it as the same plain integer.
// PRIVILEGIADO is an integer too, so it is compared with numbers, not with True or False.
constexpr Column kAcusers[] = {
    {"IDUSER", T::Integer},     {"NOME", T::Varchar, 30},
    {"LOGIN", T::Varchar, 15},  {"SENHA", T::Varchar, 255},  // a salted password hash; 30 characters cannot hold one
    {"EMAIL", T::Varchar, 100}, {"PRIVILEGIADO", T::Integer},
    {"TIPO", T::Varchar, 1},    {"PERFIL", T::Integer},
};

// No column holds a value or a flag, so a row can say something only by being present; taking it
// back means deleting the row.
constexpr Column kAcperms[] = {
    {"IDUSER", T::Integer},
    {"MODULO", T::Varchar, 50},
    {"OBJNAME", T::Varchar, 50},
};

// The columns of ACPERMS in the same order, with FORMNAME added at the end.
constexpr Column kAcpermsex[] = {
    {"IDUSER", T::Integer},
    {"MODULO", T::Varchar, 50},
    {"OBJNAME", T::Varchar, 50},
    {"FORMNAME", T::Varchar, 50},
};

// DATA is text, not a DateTime, so the database sorts and compares it by character and date
// functions need a conversion first. MSG is 250 long against 255 in ACMSG, so a full-length text
// from there does not fit here.
constexpr Column kAclog[] = {
    {"IDUSER", T::Integer},
    {"MSG", T::Varchar, 250},
    {"DATA", T::Varchar, 14},
    {"NIVEL", T::Integer},
};

// DTSEND and DTRECEIVE are text of 12, shorter than the 14 of ACLOG's DATA, so a full value from
// the log cannot be stored in them.
constexpr Column kAcmsg[] = {
    {"IDMSG", T::Integer},    {"USRFROM", T::Integer},    {"USRTO", T::Integer},         {"SUBJECT", T::Varchar, 50},
    {"MSG", T::Varchar, 255}, {"DTSEND", T::Varchar, 12}, {"DTRECEIVE", T::Varchar, 12},
};

// The primary key is NAME with PARENT_ID, not FOLDER_ID: "Reports" may exist under parents 1 and 2
// but only once under each. PARENT_ID is required, so a folder at the top needs a number there,
// not null. FOLDER_ID is indexed but may be null and does not number itself.
constexpr Column kRbFolder[] = {
    {"FOLDER_ID", T::Integer},
    {"NAME", T::Varchar, 60, kNotNull},
    {"PARENT_ID", T::Integer, 0, kNotNull},
};

// MODIFIED is part of the primary key, so two items of the same folder, type and name can coexist
// if their MODIFIED differs, and changing it changes the row's key. MODIFIED and DELETED are
// floats, not DateTime columns, and DELETED may be null.
constexpr Column kRbItem[] = {
    {"ITEM_ID", T::Integer},
    {"FOLDER_ID", T::Integer, 0, kNotNull},
    {"NAME", T::Varchar, 60, kNotNull},
    {"ITEM_SIZE", T::Integer},
    {"ITEM_TYPE", T::Integer, 0, kNotNull},
    {"MODIFIED", T::Float, 0, kNotNull},
    {"DELETED", T::Float},
    {"TEMPLATE", T::Blob},
};

// TABLE_NAME has an index but no primary key, and Index carries no uniqueness flag, so the
// descriptor does not rule out two aliases for one table.
constexpr Column kRbTable[] = {
    {"TABLE_NAME", T::Varchar, 60},
    {"TABLE_ALIAS", T::Varchar, 60},
};

// The five columns from SELECTABLE to MANDATORY are one-character text, not Logical, and may be
// null, so they are compared with a letter or digit and never with True or False.
constexpr Column kRbField[] = {
    {"TABLE_NAME", T::Varchar, 60, kNotNull},
    {"FIELD_NAME", T::Varchar, 60, kNotNull},
    {"FIELD_ALIAS", T::Varchar, 60},
    {"DATATYPE", T::Varchar, 60},
    {"SELECTABLE", T::Varchar, 1},
    {"SEARCHABLE", T::Varchar, 1},
    {"SORTABLE", T::Varchar, 1},
    {"AUTOSEARCH", T::Varchar, 1},
    {"MANDATORY", T::Varchar, 1},
};

// The key is the ordered pair of names: (A, B) and (B, A) are two rows, but (A, B) can occur only
// once. A join on several fields must therefore fit in one row, and OPERATORS, at 60 characters,
// leaves less room than the 255 of each field list.
constexpr Column kRbJoin[] = {
    {"TABLE_NAME1", T::Varchar, 60, kNotNull},
    {"TABLE_NAME2", T::Varchar, 60, kNotNull},
    {"JOIN_TYPE", T::Varchar, 60},
    {"FIELD_NAMES1", T::Varchar, 255},
    {"OPERATORS", T::Varchar, 60},
    {"FIELD_NAMES2", T::Varchar, 255},
};

}  // namespace

// The list is built on the first call, once even if threads race for it, and lives until the
// program ends. The reference, and pointers to its tables such as FindTable and ScriptTables
// return, stay valid because the vector is const and never grows. The order here is the documented
// one; ScriptTables gives the script's.
const std::vector<Table>& FrontOfficeTables() {
    // Entries read name, columns, primary key, indexes; std::nullopt means no primary key and {}
    // no index. Index columns are matched to the arrays above by text alone, which the compiler
    // does not check, so renaming a column means editing both places. Index names need be unique
    // only within a table: idxPrimaryKey serves both COBRANCAS and CONTACOBR. Some indexes repeat
    // their primary key's columns, as in RB_FIELD and RB_JOIN; they belong to the shared file
    // format, so they stay.
    static const std::vector<Table> tables = {
        {"CATEGORIA", kCategoria, Index{"RDB$PRIMARY11", {"CAT_CODCATEGORIA"}}, {}},
        {"APARTAMENTO",
         kApartamento,
         Index{"RDB$PRIMARY12", {"APA_CODAPARTAMENTO"}},
         {Index{"RDB$FOREIGN16", {"APA_CODCATEGORIA"}}}},
        {"PACOTES", kPacotes, std::nullopt, {}},
        {"HOSPEDE", kHospede, Index{"RDB$PRIMARY14", {"HOS_CODHOSPEDE"}}, {}},
        {"RESERVAS", kReservas, Index{"RDB$PRIMARY24", {"RES_CODRESERVA"}}, {}},
        {"ENTRAHOSPEDE",
         kEntrahospede,
         Index{"RDB$PRIMARY20", {"ENT_CODENTRADA"}},
         {Index{"RDB$FOREIGN17", {"ENT_CODAPARTAMENTO"}}, Index{"RDB$FOREIGN18", {"ENT_CODHOSPEDE"}}}},
        {"ACOMPANHANTES", kAcompanhantes, std::nullopt, {}},
        {"LIGACAO", kLigacao, Index{"RDB$PRIMARY21", {"LIG_CONTROLE"}}, {}},
        {"BAR", kBar, Index{"RDB$PRIMARY22", {"BAR_CONTROLE", "BAR_CODENTRADA", "BAR_CODPRODUTO"}}, {}},
        {"ACREDESC", kAcredesc, std::nullopt, {}},
        {"PAGPEND", kPagpend, std::nullopt, {}},
        {"COBRANCAS",
         kCobrancas,
         Index{"idxPrimaryKey", {"ChaveBoleto"}},
         {Index{"ChaveContaCorrente", {IndexColumn{"ChaveContaCorrente", kNoCase}}},
          Index{"NossoNumero", {IndexColumn{"NossoNumero", kNoCase}}}}},
        {"CONTACOBR", kContacobr, Index{"idxPrimaryKey", {"ChaveContaCorrente"}}, {}},
        {"EMPRESA", kEmpresa, std::nullopt, {}},
        {"CONF", kConf, Index{"RDB$PRIMARY13", {"CON_CONTROLE"}}, {}},
        {"VERSAO", kVersao, std::nullopt, {}},
        {"REDEUSERS", kRedeusers, std::nullopt, {}},
        {"REDEMSG", kRedemsg, std::nullopt, {}},
        {"ACUSERS", kAcusers, std::nullopt, {}},
        {"ACPERMS", kAcperms, std::nullopt, {}},
        {"ACPERMSEX", kAcpermsex, std::nullopt, {}},
        {"ACLOG", kAclog, std::nullopt, {}},
        {"ACMSG", kAcmsg, std::nullopt, {}},
        {"RB_FOLDER",
         kRbFolder,
         Index{"RDB$PRIMARY80", {"NAME", "PARENT_ID"}},
         {Index{"FOLDER_ID_IDX", {"FOLDER_ID"}}, Index{"FOLDER_PARENT_IDX", {"PARENT_ID"}}}},
        {"RB_ITEM",
         kRbItem,
         Index{"RDB$PRIMARY81", {"FOLDER_ID", "ITEM_TYPE", "NAME", "MODIFIED"}},
         {Index{"ITEM_ID_IDX", {"ITEM_ID"}}, Index{"ITEM_FOLDER_TYPE_NAME_IDX", {"FOLDER_ID", "ITEM_TYPE", "NAME"}}}},
        {"RB_TABLE", kRbTable, std::nullopt, {Index{"RB_TABLE_NAME_IDX", {"TABLE_NAME"}}}},
        {"RB_FIELD",
         kRbField,
         Index{"RDB$PRIMARY82", {"TABLE_NAME", "FIELD_NAME"}},
         {Index{"RB_TABLE_FIELD_NAME_IDX", {"TABLE_NAME", "FIELD_NAME"}},
          Index{"RB_TABLE_FIELD_ALIAS_IDX", {"TABLE_NAME", "FIELD_ALIAS"}}}},
        {"RB_JOIN",
         kRbJoin,
         Index{"RDB$PRIMARY83", {"TABLE_NAME1", "TABLE_NAME2"}},
         {Index{"RB_TABLE1_TABLE2_IDX", {"TABLE_NAME1", "TABLE_NAME2"}}}},
    };
    return tables;
}

}  // namespace quarvel::schema
