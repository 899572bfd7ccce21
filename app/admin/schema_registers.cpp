// Descriptors of the hotel tables: registers (clients, suppliers, carriers, sellers, code tables) and the
// product, stock, price and warranty tables.

#include "app/admin/schema.h"

namespace quarvel::schema {

namespace {

using T = ColumnType;

// Entries give name, type, size, not-null flag, default and quoted flag in that order, and fields
// left off keep their defaults. The order of the entries is the column order in the CREATE TABLE
// text. NATURAL ends in true, so AppendColumn writes its name in single quotes; the false and {}
// before it only fill the places up to that flag. PESJUR passes size 0, which is written for
// Varchar alone, and comes out as PESJUR LOGICAL DEFAULT False. RegisterTables names CODIGO, CGC,
// CPF and NOME again as index columns, so a rename must be made in both places.
constexpr Column kAcadclie[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 50},
    {"ENDERECO", T::Varchar, 40},
    {"BAIRRO", T::Varchar, 30},
    {"CIDADE", T::Varchar, 35},
    {"UF", T::Varchar, 2},
    {"CEP", T::Varchar, 9},
    {"CX_POSTAL", T::Varchar, 5},
    {"FONE", T::Varchar, 30},
    {"FAX", T::Varchar, 30},
    {"CONTATO", T::Varchar, 30},
    {"CGC", T::Varchar, 18},
    {"INSCRICAO", T::Varchar, 15},
    {"PRACA", T::Varchar, 6},
    {"DATA_FICHA", T::Date},
    {"CI", T::Varchar, 10},
    {"CPF", T::Varchar, 14},
    {"TIT_ELEITOR", T::Varchar, 12},
    {"DATA_NASC", T::Date},
    {"SEXO", T::Varchar, 10},
    {"EST_CIVIL", T::Varchar, 10},
    {"NATURAL", T::Varchar, 20, false, {}, true},
    {"FILIACAO", T::Varchar, 60},
    {"NUM_DEPEND", T::Integer},
    {"CONJUGE", T::Varchar, 40},
    {"NASC_CONJ", T::Date},
    {"ALUGUEL", T::Varchar, 3},
    {"VAL_ALUGUEL", T::Float},
    {"TEMP_RESID", T::Varchar, 20},
    {"EMPRESA", T::Varchar, 50},
    {"FONE_EMPR", T::Varchar, 30},
    {"ADMISSAO", T::Date},
    {"CEP_EMPR", T::Varchar, 9},
    {"CIDA_EMPR", T::Varchar, 35},
    {"UF_EMPR", T::Varchar, 2},
    {"FUNCAO", T::Varchar, 20},
    {"EMPR_ANT", T::Varchar, 40},
    {"TEMP_SERV", T::Varchar, 15},
    {"REF_COML", T::Varchar, 50},
    {"REF_BANC", T::Varchar, 50},
    {"CONS_SPC", T::Date},
    {"OBS_SPC", T::Varchar, 40},
    {"TIPO_ATIV", T::Varchar, 6},
    {"OBS_GERAL", T::Memo},
    {"VENDEDOR", T::Varchar, 6},
    {"COBR_ENDER", T::Varchar, 40},
    {"COBR_BAIRR", T::Varchar, 30},
    {"COBR_CIDAD", T::Varchar, 35},
    {"COBR_UF", T::Varchar, 2},
    {"COBR_CEP", T::Varchar, 9},
    {"ICM_IPI", T::Varchar, 1},
    {"NOMEMAE", T::Varchar, 60},
    {"MES_NASC", T::Integer},
    {"FOTO", T::Blob},
    {"RENDA", T::Float},
    {"PERC_LIMITE", T::Float},
    {"LIMITE_CRED", T::Float},
    {"CELULAR", T::Varchar, 20},
    {"PESJUR", T::Logical, 0, false, "False"},
    {"EMAIL", T::Varchar, 50},
    {"END_EMPR", T::Varchar, 40},
    {"BAIRRO_EMPR", T::Varchar, 30},
    {"PAIS", T::Varchar, 40},
    {"PAIS_EMPR", T::Varchar, 40},
};

// Only CODIGO is required; a row without DESCRICAO is accepted. TIPO_ATIV in kAcadclie has the
// same width of 6, but CreateTableStatement writes no foreign keys, so the database is not told of
// any link between the two.
constexpr Column kAcadativ[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 30},
};

// CODIGO is 3 characters here, not the 6 of most code tables, and BANCO in kAcadctac has the same
// width. Widen both together if the code ever grows.
constexpr Column kAcadbanc[] = {
    {"CODIGO", T::Varchar, 3, kNotNull},
    {"NOME", T::Varchar, 30},
};

// FORA_ESTB and the CALC_ columns are three-character text, not Logical, and have neither a
// default nor NOT NULL. A reader must therefore cope with NULL and with any short text, not just
// two values.
constexpr Column kAcadcfop[] = {
    {"CODIGO", T::Varchar, 6, kNotNull}, {"DESCRICAO", T::Varchar, 30}, {"CONTROLE", T::Varchar, 9},
    {"CALC_ICMS", T::Varchar, 3},        {"FORA_ESTB", T::Varchar, 3},  {"CALC_FUNR", T::Varchar, 3},
    {"CALC_IPI", T::Varchar, 3},         {"CALC_SICM", T::Varchar, 3},
};

// DESCRICAO is 40 wide here against 30 in kAcadativ, so text copied between such tables may not
// fit.
constexpr Column kAcadconv[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 40},
};

// The first three columns together form the primary key, which is why all three are NOT NULL: the
// same CTA_CORR may occur again under another BANCO or AGENCIA. CTA_CORR comes last in that key,
// so the key does not help a search by CTA_CORR alone; the separate index CONTA does.
constexpr Column kAcadctac[] = {
    {"BANCO", T::Varchar, 3, kNotNull},
    {"AGENCIA", T::Varchar, 6, kNotNull},
    {"CTA_CORR", T::Varchar, 15, kNotNull},
    {"NOME_AGE", T::Varchar, 40},
    {"NOME_COR", T::Varchar, 40},
    {"CONTATO", T::Varchar, 40},
    {"FONE", T::Varchar, 20},
    {"DATA", T::Date},
    {"SALDO", T::Float},
};

// The label column is NOME rather than DESCRICAO, and its index in RegisterTables is built on that
// name.
constexpr Column kAcadcust[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 30},
};

// RAZAO_SOCIAL, CGC and NOME each have an index of their own, and none of the three is required.
// CODIGO has the width of COD_FORN in kAprdforn, COD_FORNEC in kCompgrnt and FORNECEDOR in
// kAcadprod; keep these widths equal.
constexpr Column kAcadforn[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 30},
    {"RAZAO_SOCIAL", T::Varchar, 40},
    {"ENDERECO", T::Varchar, 40},
    {"BAIRRO", T::Varchar, 30},
    {"CIDADE", T::Varchar, 35},
    {"UF", T::Varchar, 2},
    {"CEP", T::Varchar, 9},
    {"CX_POSTAL", T::Varchar, 5},
    {"CGC", T::Varchar, 18},
    {"INSCRICAO", T::Varchar, 15},
    {"FONE", T::Varchar, 30},
    {"FAX", T::Varchar, 30},
    {"REPRESENTANTE", T::Varchar, 35},
    {"PAIS", T::Varchar, 40},
};

// ARREDOND and ARRED_SN are plain text and the two INDICE columns are FLOAT. None has a default,
// so a row inserted with CODIGO alone holds NULL in all of them.
constexpr Column kAcadfpgt[] = {
    {"CODIGO", T::Varchar, 6, kNotNull}, {"NOME", T::Varchar, 30}, {"ARREDOND", T::Varchar, 16},
    {"ARRED_SN", T::Varchar, 1},         {"INDICE_R", T::Float},   {"INDICE_M", T::Float},
    {"LOCALECF", T::Varchar, 2},
};

// GRUPO in kAcadprod and GRUPO_PROD in kPrecotbl are as wide as this CODIGO, so a longer code here
// would no longer fit there.
constexpr Column kAcadgprd[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 30},
};

// The columns equal those of kAcadativ and kAcadgprd, yet the array is separate, so one table can
// change without altering the others.
constexpr Column kAcadhist[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 30},
};

// Same columns as kAcadconv, again held apart so that a change to one leaves the other table as it
// is.
constexpr Column kAcadobsr[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 40},
};

// DEBI_CRED is free text of up to 7 characters; the descriptor sets no list of permitted values,
// so a check on its content has to be made by the code that writes it.
constexpr Column kAcadopbc[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"DESCRICAO", T::Varchar, 40},
    {"DEBI_CRED", T::Varchar, 7},
};

// PRACA in kAcadclie has the width of this CODIGO, and no constraint in the script joins them.
constexpr Column kAcadprac[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 30},
};

// Both columns make up the key, so one FPAGTO can have several rows but not the same DIAS twice:
// 30 and 60 under one FPAGTO are two rows, a second 30 is refused. The 0 before kNotNull only
// fills the size field, and the column is written as DIAS INTEGER NOT NULL.
constexpr Column kAcadprzo[] = {
    {"FPAGTO", T::Varchar, 6, kNotNull},
    {"DIAS", T::Integer, 0, kNotNull},
};

// The code is 2 characters, the same width as COD_STRIB in kAprdtrib.
constexpr Column kAcadsitt[] = {
    {"CODIGO", T::Varchar, 2, kNotNull},
    {"DESCRICAO", T::Varchar, 45},
};

// CPF and CGC are both present and both optional, so a row may hold either, both or neither. Each
// has its own index, and neither is declared unique.
constexpr Column kAcadtran[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 40},
    {"ENDERECO", T::Varchar, 40},
    {"BAIRRO", T::Varchar, 30},
    {"CIDADE", T::Varchar, 35},
    {"UF", T::Varchar, 2},
    {"CEP", T::Varchar, 9},
    {"CPF", T::Varchar, 14},
    {"CGC", T::Varchar, 18},
    {"INSCRICAO", T::Varchar, 15},
    {"FONE", T::Varchar, 30},
    {"FAX", T::Varchar, 30},
    {"PAIS", T::Varchar, 40},
};

// Close to kAcadtran but not the same: NOME is 30 instead of 40, INSCRICAO is absent and COMISSAO
// is added. Code that handles both tables cannot assume equal columns or widths.
constexpr Column kAcadvend[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 30},
    {"ENDERECO", T::Varchar, 40},
    {"BAIRRO", T::Varchar, 30},
    {"CIDADE", T::Varchar, 35},
    {"UF", T::Varchar, 2},
    {"CEP", T::Varchar, 9},
    {"CPF", T::Varchar, 14},
    {"CGC", T::Varchar, 18},
    {"FONE", T::Varchar, 30},
    {"FAX", T::Varchar, 30},
    {"COMISSAO", T::Float},
    {"PAIS", T::Varchar, 40},
};

// CODIGO is 8 wide, longer than the 6 of most code tables, so a buffer or field sized for those
// would cut it.
constexpr Column kPlanocta[] = {
    {"CODIGO", T::Varchar, 8, kNotNull},
    {"NOME", T::Varchar, 30},
    {"DEB_CRE", T::Varchar, 7},
};

constexpr Column kTpmoedas[] = {
    {"CODIGO", T::Varchar, 6, kNotNull},
    {"NOME", T::Varchar, 30},
};

// The name and both prices are NOT NULL besides the key, so an insert that leaves out a price
// fails, while PRO_ESTOQATUAL may be NULL and must not be read as zero without a check. The key is
// 6 wide, unlike the 13 of CODIGO in kAcadprod.
constexpr Column kProduto[] = {
    {"PRO_CODPRODUTO", T::Varchar, 6, kNotNull},
    {"PRO_PRODUTO", T::Varchar, 40, kNotNull},
    {"PRO_UNIDADE", T::Varchar, 20},
    {"PRO_PRECOCUSTO", T::Float, 0, kNotNull},
    {"PRO_PRECOVENDA", T::Float, 0, kNotNull},
    {"PRO_ESTOQATUAL", T::Float},
    {"PRO_CODUNIDMED", T::Integer},
};

// Two codes are required here: CODIGO, 13 wide and the primary key, and CODPRODUTO, 6 wide like
// PRO_CODPRODUTO in kProduto. CODPRODUTO stands near the end and is easily missed, but an insert
// without it is refused. It has no index, so a search by it reads the table. The price, cost and
// percentage columns are FLOAT and may be NULL; being binary fractions, amounts such as 0.10 are
// not held exactly, so don't compare them for equality.
constexpr Column kAcadprod[] = {
    {"CODIGO", T::Varchar, 13, kNotNull},
    {"GRUPO", T::Varchar, 6},
    {"FORNECEDOR", T::Varchar, 6},
    {"NOME", T::Varchar, 50},
    {"REFERENCIA", T::Varchar, 15},
    {"UNIDADE", T::Varchar, 3},
    {"REF_TECNICA", T::Memo},
    {"SALDO_INI", T::Float},
    {"SALDO_ATU", T::Float},
    {"EST_MINIMO", T::Float},
    {"ULTM_COMPRA", T::Date},
    {"ULTM_VENDA", T::Date},
    {"PRECO_CUST", T::Float},
    {"CUSTO_MINI", T::Float},
    {"PRECO_VEND", T::Float},
    {"MESES_GRNT", T::Integer},
    {"PERC_COMIS", T::Float},
    {"LOCALIZACAO", T::Varchar, 50},
    {"PESO_BRUTO", T::Float},
    {"PESO_LIQUI", T::Float},
    {"CLASSIFICA", T::Varchar, 2},
    {"PERC_IPI", T::Float},
    {"PERC_CICM", T::Float},
    {"PERC_ICM", T::Float},
    {"PERC_IMP", T::Float},
    {"PERC_FRETE", T::Float},
    {"PERC_JAQUIS", T::Float},
    {"CUSTOMEDIO", T::Float},
    {"CUSTMEDANT", T::Float},
    {"CUSTOAQUIS", T::Float},
    {"CUSTOVENDA", T::Float},
    {"PERCLBRUTO", T::Float},
    {"PERCLLIQUI", T::Float},
    {"PERCCOMISS", T::Float},
    {"PERCMAXDES", T::Float},
    {"VLRCUSTAQU", T::Float},
    {"VLR_IPI", T::Float},
    {"VLR_FRETE", T::Float},
    {"VLRCRE_ICMS", T::Float},
    {"VLR_ICMS", T::Float},
    {"VLR_IMPOSTO", T::Float},
    {"VLR_COMISS", T::Float},
    {"VLR_L_LIQ", T::Float},
    {"VLR_L_BRUTO", T::Float},
    {"VLR_J_AQUIS", T::Float},
    {"CCUSTO", T::Varchar, 6},
    {"CUSTO1", T::Float},
    {"CUSTO2", T::Float},
    {"CUSTO3", T::Float},
    {"CUSTO4", T::Float},
    {"CUSTO5", T::Float},
    {"CUSTO6", T::Float},
    {"TIPO", T::Varchar, 10},
    {"REGISTRO", T::Varchar, 10},
    {"PRIATIVO", T::Varchar, 30},
    {"COMPOSTO", T::Varchar, 3},
    {"CODPRODUTO", T::Varchar, 6, kNotNull},
    {"CODUNIDMED", T::Integer},
};

// One row per pair of CODIGO and PRODUTO, so using more of the same PRODUTO means raising
// QUANTIDADE, not adding a row. The key leads with CODIGO; the way back from a PRODUTO goes
// through the second index.
constexpr Column kAprdcomp[] = {
    {"CODIGO", T::Varchar, 13, kNotNull},
    {"PRODUTO", T::Varchar, 13, kNotNull},
    {"NOM_PROD", T::Varchar, 50},
    {"QUANTIDADE", T::Float},
};

// A pure link table: the pair is the whole row and also the key, so any number of COD_FORN can be
// tied to one COD_PROD, each once.
constexpr Column kAprdforn[] = {
    {"COD_PROD", T::Varchar, 13, kNotNull},
    {"COD_FORN", T::Varchar, 6, kNotNull},
};

// The key allows one row per COD_PROD and UF. With COD_PROD first it also finds all rows of one
// product, while a search by UF alone has no index to use.
constexpr Column kAprdtrib[] = {
    {"COD_PROD", T::Varchar, 13, kNotNull},
    {"UF", T::Varchar, 2, kNotNull},
    {"PERC_ICM", T::Float},
    {"REDU_ICM", T::Float},
    {"COD_STRIB", T::Varchar, 2},
    {"CLASS_IPI", T::Varchar, 12},
    {"PERC_IPI", T::Float},
    {"CLAS_FISC", T::Varchar, 2},
    {"OBSERVAC", T::Varchar, 50},
    {"TRIBUTO", T::Varchar, 21},
    {"PERC_SICM", T::Float},
};

// CONTROLE tells apart several rows of one PRODUTO, even on the same date. DATA is optional here
// although the index DATAPRODUTO starts with it.
constexpr Column kEstqprod[] = {
    {"PRODUTO", T::Varchar, 13, kNotNull},
    {"CONTROLE", T::Integer, 0, kNotNull},
    {"DATA", T::Date},
    {"TIPO", T::Varchar, 15},
    {"ORIGEM", T::Varchar, 15},
    {"QUANTIDADE", T::Float},
    {"BAR_CONTROLE", T::Integer},
};

// DATA is part of the key and a plain date without time, so a PRODUTO has at most one row per day.
// A second entry for that day has to update ENTRADA, SAIDA and SALDO in the existing row.
constexpr Column kMvtoprod[] = {
    {"PRODUTO", T::Varchar, 13, kNotNull},
    {"DATA", T::Date, 0, kNotNull},
    {"TIPO", T::Varchar, 15},
    {"ORIGEM", T::Varchar, 15},
    {"ENTRADA", T::Float},
    {"SAIDA", T::Float},
    {"SALDO", T::Float},
};

// The 2-character CODIGO matches the leading key column of kPrecotbl.
constexpr Column kTblpreco[] = {
    {"CODIGO", T::Varchar, 2, kNotNull},
    {"NOME", T::Varchar, 30},
};

// One VALOR_UNI per CODIGO and COD_PRODUTO. NOME_PROD, GRUPO_PROD and FORNE_PROD have the widths
// of NOME, GRUPO and FORNECEDOR in kAcadprod and sit in this table because its indexes sort on
// them; the script holds no rule that keeps them in step with kAcadprod.
constexpr Column kPrecotbl[] = {
    {"CODIGO", T::Varchar, 2, kNotNull},
    {"COD_PRODUTO", T::Varchar, 13, kNotNull},
    {"VALOR_UNI", T::Float},
    {"PERC_COMIS", T::Float},
    {"NOME_PROD", T::Varchar, 50},
    {"GRUPO_PROD", T::Varchar, 6},
    {"FORNE_PROD", T::Varchar, 6},
};

// CONTROLE is Integer, not Autoinc, so the code that inserts must supply it. The note number,
// client and dates lie outside the key and may be NULL.
constexpr Column kVendgrnt[] = {
    {"CONTROLE", T::Integer, 0, kNotNull},
    {"COD_PRODUTO", T::Varchar, 13, kNotNull},
    {"NRO_SERIE", T::Varchar, 20, kNotNull},
    {"NRO_NOTA", T::Varchar, 6},
    {"SER_NOTA", T::Varchar, 3},
    {"COD_CLIENTE", T::Varchar, 6},
    {"DT_NOTA", T::Date},
    {"VCTO_GRNT", T::Date},
};

// Unlike kVendgrnt, the note number and series belong to the key and are therefore required. The
// same NRO_SERIE can be entered again under another note.
constexpr Column kCompgrnt[] = {
    {"NRO_NOTA", T::Varchar, 6, kNotNull},
    {"SER_NOTA", T::Varchar, 3, kNotNull},
    {"COD_FORNEC", T::Varchar, 6, kNotNull},
    {"PRODUTO", T::Varchar, 13, kNotNull},
    {"NRO_SERIE", T::Varchar, 20, kNotNull},
    {"DT_NOTA", T::Date},
    {"VCTO_GRNT", T::Date},
};

}  // namespace

// The list is built on the first call and then shared, and FindTable hands out pointers into it,
// so it must never be changed or copied in its place. Key and index names are unique across these
// tables, hence the numbers in NOME1 or CGC2; give a new index an unused name. Names can mislead:
// index CODIGO of APRDCOMP covers PRODUTO, and CODIGO1 of APRDFORN covers COD_FORN. Entry order
// here does not affect the script, but a new table must also be entered in kScriptOrder or
// ScriptTables leaves it out.
const std::vector<Table>& RegisterTables() {
    static const std::vector<Table> tables = {
        {"ACADCLIE",
         kAcadclie,
         Index{"RDB$PRIMARY31", {"CODIGO"}},
         {Index{"CGC", {"CGC"}}, Index{"CPF", {"CPF"}}, Index{"NOME1", {"NOME"}}}},
        {"ACADATIV", kAcadativ, Index{"RDB$PRIMARY28", {"CODIGO"}}, {Index{"DESCRICAO", {"DESCRICAO"}}}},
        {"ACADBANC", kAcadbanc, Index{"RDB$PRIMARY29", {"CODIGO"}}, {Index{"NOME", {"NOME"}}}},
        {"ACADCFOP", kAcadcfop, Index{"RDB$PRIMARY30", {"CODIGO"}}, {Index{"DESCRICAO1", {"DESCRICAO"}}}},
        {"ACADCONV", kAcadconv, Index{"RDB$PRIMARY32", {"CODIGO"}}, {Index{"DESCRICAO2", {"DESCRICAO"}}}},
        {"ACADCTAC",
         kAcadctac,
         Index{"RDB$PRIMARY33", {"BANCO", "AGENCIA", "CTA_CORR"}},
         {Index{"CONTA", {"CTA_CORR"}}}},
        {"ACADCUST", kAcadcust, Index{"RDB$PRIMARY34", {"CODIGO"}}, {Index{"NOME2", {"NOME"}}}},
        {"ACADFORN",
         kAcadforn,
         Index{"RDB$PRIMARY35", {"CODIGO"}},
         {Index{"CGC1", {"CGC"}}, Index{"RAZAO", {"RAZAO_SOCIAL"}}, Index{"NOME3", {"NOME"}}}},
        {"ACADFPGT", kAcadfpgt, Index{"RDB$PRIMARY36", {"CODIGO"}}, {Index{"NOME4", {"NOME"}}}},
        {"ACADGPRD", kAcadgprd, Index{"RDB$PRIMARY37", {"CODIGO"}}, {Index{"DESCRICAO3", {"DESCRICAO"}}}},
        {"ACADHIST", kAcadhist, Index{"RDB$PRIMARY38", {"CODIGO"}}, {Index{"DESCRICAO4", {"DESCRICAO"}}}},
        {"ACADOBSR", kAcadobsr, Index{"RDB$PRIMARY41", {"CODIGO"}}, {Index{"DESCRICAO5", {"DESCRICAO"}}}},
        {"ACADOPBC", kAcadopbc, Index{"RDB$PRIMARY42", {"CODIGO"}}, {Index{"DESCRICAO6", {"DESCRICAO"}}}},
        {"ACADPRAC", kAcadprac, Index{"RDB$PRIMARY45", {"CODIGO"}}, {Index{"NOME6", {"NOME"}}}},
        {"ACADPRZO", kAcadprzo, Index{"RDB$PRIMARY47", {"FPAGTO", "DIAS"}}, {}},
        {"ACADSITT", kAcadsitt, Index{"RDB$PRIMARY48", {"CODIGO"}}, {Index{"DESCRICAO7", {"DESCRICAO"}}}},
        {"ACADTRAN",
         kAcadtran,
         Index{"RDB$PRIMARY49", {"CODIGO"}},
         {Index{"CGC2", {"CGC"}}, Index{"CPF1", {"CPF"}}, Index{"NOME8", {"NOME"}}}},
        {"ACADVEND",
         kAcadvend,
         Index{"RDB$PRIMARY50", {"CODIGO"}},
         {Index{"CGC3", {"CGC"}}, Index{"CPF2", {"CPF"}}, Index{"NOME9", {"NOME"}}}},
        {"PLANOCTA", kPlanocta, Index{"RDB$PRIMARY69", {"CODIGO"}}, {Index{"NOME10", {"NOME"}}}},
        {"TPMOEDAS", kTpmoedas, Index{"RDB$PRIMARY76", {"CODIGO"}}, {Index{"NOME13", {"NOME"}}}},
        {"PRODUTO", kProduto, Index{"RDB$PRIMARY23", {"PRO_CODPRODUTO"}}, {}},
        {"ACADPROD",
         kAcadprod,
         Index{"RDB$PRIMARY46", {"CODIGO"}},
         {Index{"REFERENCIA", {"REFERENCIA"}}, Index{"GRUPOFORNECNOME", {"GRUPO", "FORNECEDOR", "NOME"}},
          Index{"NOME7", {"NOME"}}}},
        {"APRDCOMP", kAprdcomp, Index{"RDB$PRIMARY51", {"CODIGO", "PRODUTO"}}, {Index{"CODIGO", {"PRODUTO"}}}},
        {"APRDFORN", kAprdforn, Index{"RDB$PRIMARY52", {"COD_PROD", "COD_FORN"}}, {Index{"CODIGO1", {"COD_FORN"}}}},
        {"APRDTRIB", kAprdtrib, Index{"RDB$PRIMARY53", {"COD_PROD", "UF"}}, {}},
        {"ESTQPROD",
         kEstqprod,
         Index{"RDB$PRIMARY59", {"PRODUTO", "CONTROLE"}},
         {Index{"DATAPRODUTO", {"DATA", "PRODUTO"}}}},
        {"MVTOPROD",
         kMvtoprod,
         Index{"RDB$PRIMARY61", {"PRODUTO", "DATA"}},
         {Index{"DATAPRODUTO1", {"DATA", "PRODUTO"}}}},
        {"TBLPRECO", kTblpreco, Index{"RDB$PRIMARY74", {"CODIGO"}}, {Index{"NOME12", {"NOME"}}}},
        {"PRECOTBL",
         kPrecotbl,
         Index{"RDB$PRIMARY70", {"CODIGO", "COD_PRODUTO"}},
         {Index{"TABELAGRUPOFORNEPROD", {"CODIGO", "GRUPO_PROD", "FORNE_PROD", "COD_PRODUTO"}},
          Index{"TABELAGRUPOPROD", {"CODIGO", "GRUPO_PROD", "COD_PRODUTO"}}, Index{"NOME11", {"NOME_PROD"}},
          Index{"PRODUTO2", {"COD_PRODUTO"}}}},
        {"VENDGRNT",
         kVendgrnt,
         Index{"RDB$PRIMARY78", {"CONTROLE", "COD_PRODUTO", "NRO_SERIE"}},
         {Index{"PRODUTONROSERIEDATA1", {"COD_PRODUTO", "NRO_SERIE", "DT_NOTA"}}, Index{"NROSERIE1", {"NRO_SERIE"}},
          Index{"CLIDATANROSERIE", {"COD_CLIENTE", "DT_NOTA", "NRO_SERIE"}},
          Index{"NTSERPRODUTONROSERIE", {"NRO_NOTA", "SER_NOTA", "COD_PRODUTO", "NRO_SERIE"}}}},
        {"COMPGRNT",
         kCompgrnt,
         Index{"RDB$PRIMARY54", {"NRO_NOTA", "SER_NOTA", "COD_FORNEC", "PRODUTO", "NRO_SERIE"}},
         {Index{"PRODUTONROSERIEDATA", {"PRODUTO", "NRO_SERIE", "DT_NOTA"}}, Index{"NROSERIE", {"NRO_SERIE"}},
          Index{"FORNECDATANROSERIE", {"COD_FORNEC", "DT_NOTA", "NRO_SERIE"}}}},
    };
    // The static local lives until the program ends, so the reference stays valid for callers.
    return tables;
}

}  // namespace quarvel::schema
