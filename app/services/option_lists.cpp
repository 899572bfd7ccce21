/*
 * Keeps the option texts in a constant table, turns one key into a translated caption with its
 * options, and works out the pixel layout for showing them. The constructor copies kStored into
 * Items, and Build reads Items alone, so an edit to Items shows in the next Build while the table
 * stays as it is. The option count and Longest that Build returns are the measures LayOutGroupBox
 * takes, so the layout comes after the translation. Neither function keeps anything between calls.
 */
#include "app/services/option_lists.h"

#include <algorithm>
#include <initializer_list>

namespace quarvel {

namespace {

// One row of the table. Lines holds the question first and the options after it, and an option's
// place there, counted from 0 after the question, is its index as long as no option before it is
// blank. Inserting or reordering options therefore changes the numbers a confirmed dialog reports.
struct StoredList {
    const char* Key;
    // An initializer_list does not own its elements. The braces of kStored keep the arrays behind
    // it alive as long as the table itself; a row filled inside a function and copied out would
    // point at an array that is gone.
    std::initializer_list<Phrase> Lines;
};

// The first option of "UseCBXDLLOPC" names the bank-slip component's online
// service in our own words.
const StoredList kStored[] = {
        {"PrintFechOPC", {Pt("Selecione a opção desejada:"), Pt("Nota de Cobrança do Hóspede"), Pt("Nota de Cobrança Separando Pendências"), Pt("Relatório de Consumo"), Pt("Relatório de Ligações"), Pt("Relatório de Descontos/Acréscimos"), Pt("Relatório de Pendências"), Pt("Relatório de Adiantamentos"), Pt("Ficha Nacional de Registro de Hóspedes"), Pt("Nota de Cobrança do Hóspede (Editável)"), Pt("Nota de Cobrança Separando Pendências (Editável)"), Pt("Relatório de Consumo (Editável)"), Pt("Relatório de Ligações (Editável)"), Pt("Relatório de Descontos/Acréscimos (Editável)"), Pt("Relatório de Pendências (Editável)"), Pt("Relatório de Adiantamentos (Editável)"), Pt("Ficha Nacional de Registro de Hóspedes (Editável)"), Pt("Exportar Tabela"), Pt("Filtrar Tabela"), Pt("Etiquetas para Mala Direta"), Pt("Histórico de Hospedagens do Hóspede"), Pt("Enviar E-Mail"), Pt("Emitir Boleto, Carnê ou Recibo")}},
        {"BackUpOPC", {Pt("Selecione a opção desejada:"), Pt("Criar BackUp"), Pt("Restaurar BackUp")}},
        {"PrintListHospOPC", {Pt("Selecione a ordem desejada:"), Pt("Ordenar Registros por Nome"), Pt("Ordenar Registros por Código"), Pt("Ordenar Registros por Nome (Editável)"), Pt("Ordenar Registros por Código (Editável)"), Pt("Filtar Registros por Data de Nascimento e Ordenar por Nome"), Pt("Filtar Registros por Data de Nascimento e Ordenar Código"), Pt("Filtar Registros por Data de Nascimento e Ordenar por Nome (Editável)"), Pt("Filtar Registros por Data de Nascimento e Ordenar por Código (Editável)")}},
        {"PrintApartOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Nome"), Pt("Por Código"), Pt("Por Nome (Somente Livres)"), Pt("Por Nome (Somente Ocupados)"), Pt("Por Código (Somente Livres)"), Pt("Por Código (Somente Ocupados)"), Pt("Por Nome (Editável)"), Pt("Por Código (Editável)"), Pt("Por Nome (Somente Livres Editável)"), Pt("Por Nome (Somente Ocupados Editável)"), Pt("Por Código (Somente Livres Editável)"), Pt("Por Código (Somente Ocupados Editável)")}},
        {"PrintListCategOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Nome"), Pt("Por Código"), Pt("Por Nome (Editável)"), Pt("Por Código (Editável)")}},
        {"PrintListProdOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Nome"), Pt("Por Código"), Pt("Por Nome (Editável)"), Pt("Por Código (Editável)")}},
        {"PrintCtrlDiarioOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Código (Posição Vertical)"), Pt("Por Data de Entrada (Posição Vertical)"), Pt("Por Código (Editável Vertical)"), Pt("Por Data de Entrada (Editável Vertical)"), Pt("Por Código (Posição Horizontal)"), Pt("Por Data de Entrada (Posição Horizontal)"), Pt("Por Código (Editável Horizontal)"), Pt("Por Data de Entrada (Editável Horizontal)")}},
        {"PrintApartOcupOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Nome"), Pt("Por Código"), Pt("Por Nome (Editável)"), Pt("Por Código (Editável)")}},
        {"PrintMovDiaOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Código"), Pt("Por Data de Entrada"), Pt("Por Código (Somente Pendentes)"), Pt("Por Data de Entrada (Somente Pendentes)"), Pt("Por Código (Editável)"), Pt("Por Data de Entrada (Editável)"), Pt("Por Código (Pendentes Editável)"), Pt("Por Data de Entrada (Pendentes Editável)")}},
        {"PrintListBarOPC", {Pt("Selecione a opção desejada:"), Pt("Relatório de Consumo"), Pt("Relatório de Consumo (Editável)"), Pt("Exportar Tabela"), Pt("Filtrar Tabela"), Pt("Emitir Boleto, Carnê ou Recibo")}},
        {"PrintListLigOPC", {Pt("Selecione a opção desejada:"), Pt("Relatório de Ligações"), Pt("Relatório de Ligações (Editável)"), Pt("Exportar Tabela"), Pt("Filtrar Tabela"), Pt("Emitir Boleto, Carnê ou Recibo")}},
        {"PrintListResOPC", {Pt("Selecione a ordem desejada:"), Pt("Listagem por Código"), Pt("Listagem por Data de Entrada"), Pt("Listagem por Código (Editável)"), Pt("Listagem por Data de Entrada (Editável)"), Pt("Ficha de Reserva Individual"), Pt("Ficha de Reserva Individual (Editável)"), Pt("Enviar E-Mail"), Pt("Emitir Boleto, Carnê ou Recibo")}},
        {"PrintHistHospOPC", {Pt("Selecione a ordem desejada:"), Pt("Por Data de Entrada"), Pt("Por Data de Saída"), Pt("Por Data de Entrada (Editável)"), Pt("Por Data de Saída (Editável)")}},
        {"PrintHospOPC", {Pt("Selecione a opção desejada:"), Pt("Histórico de Hospedagens"), Pt("Listagem de Hóspedes"), Pt("Exportar Tabela"), Pt("Filtrar Tabela"), Pt("Etiquetas para Mala Direta"), Pt("Ficha Nacional de Registro de Hóspedes"), Pt("Ficha Nacional de Registro de Hóspedes (Editável)"), Pt("Aniversariantes do Dia"), Pt("Aniversariantes do Dia (Editável)"), Pt("Aniversariantes do Mês"), Pt("Aniversariantes do Mês (Editável)"), Pt("Enviar E-Mail")}},
        {"PrintEditRelatOPC", {Pt("Selecione o banco de dados:"), Pt("Empresa"), Pt("Hóspedes"), Pt("Categorias de Apartamentos"), Pt("Apartamentos"), Pt("Produtos"), Pt("Consumo"), Pt("Ligações Telefônicas"), Pt("Reservas de Hospedagens"), Pt("Hospedagens")}},
        {"CadHospCliOPC", {Pt("Selecione a opção desejada:"), Pt("Cadastro Simples"), Pt("Cadastro Avançado")}},
        {"ExpArqOPC", {Pt("Selecione a opção desejada:"), Pt("Tabela HTML"), Pt("Tabela Excel"), Pt("Tabela TXT"), Pt("Tabela XML"), Pt("Opções Avançadas")}},
        {"CadProdOPC", {Pt("Selecione a opção desejada:"), Pt("Cadastro Simples"), Pt("Cadastro Avançado")}},
        {"CadProdWinOPC", {Pt("Selecione a opção desejada:"), Pt("Dados do Produto"), Pt("Situações Tributáveis"), Pt("Outros Fornecedores do Produto"), Pt("Composição do Produto"), Pt("Garantias de Venda"), Pt("Garantias de Compra"), Pt("Movimentações")}},
        {"PrintProdOPC", {Pt("Selecione a opção desejada:"), Pt("Listagem Simples de Produtos"), Pt("Movimentação de Produtos"), Pt("Exportar Tabela"), Pt("Filtrar Tabela")}},
        {"PrintMovProdOPC", {Pt("Selecione a opção desejada:"), Pt("Relatório Comum"), Pt("Relatório Editável")}},
        {"LogoffOPC", {Pt("Selecione a opção desejada:"), Pt("Logoff em Todas as Janelas"), Pt("Logoff Somente na Abertura"), Pt("Desativar Logoff")}},
        {"ReajusteOPC", {Pt("Selecione a opção desejada:"), Pt("Inserir Acréscimo nos Valores"), Pt("Inserir Desconto nos Valores"), Pt("Não Reajustar os Valores")}},
        {"PrintListEtiqCliOPC", {Pt("Selecione a ordem desejada:"), Pt("66,7 X 25,4 mm com 10 Linhas e 3 Colunas"), Pt("66,7 X 25,4 mm com 10 Linhas e 3 Colunas (Editável)")}},
        {"ImportExportOPC", {Pt("Selecione a opção desejada:"), Pt("Importar Dados"), Pt("Exportar Dados")}},
        {"ImportExportListOPC", {Pt("Selecione o banco de dados:"), Pt("Hóspedes"), Pt("Categorias"), Pt("Apartamentos"), Pt("Produtos"), Pt("Consumo"), Pt("Ligações"), Pt("Reservas"), Pt("Entradas")}},
        {"SkinsOPC", {Pt("Selecione a opção desejada:"), Pt("Ativar Skin"), Pt("Desativar Skin"), Pt("Baixar Skins")}},
        {"FechEntrEditOPC", {Pt("Selecione a opção desejada:"), Pt("Alterar o Registro Selecionado"), Pt("Excluir o(s) Registro(s) Selecionado(s)")}},
        {"CadFormPagtoOPC", {Pt("Selecione a opção desejada:"), Pt("Formas de Pagamento"), Pt("Prazos de Pagamento")}},
        {"DownloadOPC", {Pt("Selecione o programa que vai baixar o arquivo:"), Pt("Baixar através do Quarvel - Perdanova"), Pt("Baixar através do meu gerenciador padrão")}},
        {"RedeOPC", {Pt("Selecione a opção desejada:"), Pt("Mapear Unidade de Rede"), Pt("Desconectar Unidade de Rede"), Pt("Selecionar Banco de Dados"), Pt("Mover Banco de Dados")}},
        {"ExpFilterOPC", {Pt("Selecione a opção desejada:"), Pt("Exportar Tabela"), Pt("Filtrar Tabela")}},
        {"CobrOPC", {Pt("Selecione a opção desejada:"), Pt("Exportar Tabela"), Pt("Filtrar Tabela"), Pt("Emitir Cobrança"), Pt("Gerar Arquivo de Remessa"), Pt("Carregar Arquivo de Retorno")}},
        {"EmitCobrCBXDLLOPC", {Pt("Selecione a opção desejada:"), Pt("Boleto Padrão"), Pt("Boleto Padrão com Endereço no Verso da Folha"), Pt("Boleto Invertido"), Pt("Boleto Invertido com Endereço no Verso da Folha"), Pt("Carnê com Recibo Lateral Direito"), Pt("Carnê com Recibo Lateral Esquerdo"), Pt("Carnê com Recibo no Topo da Folha"), Pt("Enviar Boleto por E-mail")}},
        {"ArqRemessaLayout", {Pt("Selecione o layout do arquivo:")}},
        {"ProssegExportOPC", {Pt("Selecione a opção desejada:"), Pt("Somente os registros selecionados"), Pt("Todos os registros da tabela")}},
        {"SelImgOPC", {Pt("Selecione a opção desejada:"), Pt("Arquivo de imagem"), Pt("Imagem de uma câmera")}},
        {"PrintRecepOPC", {Pt("Selecione a opção desejada:"), Pt("Nota de Cobrança do Hóspede"), Pt("Nota de Cobrança Separando Pendências"), Pt("Relatório de Consumo"), Pt("Relatório de Ligações"), Pt("Relatório de Descontos/Acréscimos"), Pt("Relatório de Pendências"), Pt("Relatório de Adiantamentos"), Pt("Ficha Nacional de Registro de Hóspedes"), Pt("Nota de Cobrança do Hóspede (Editável)"), Pt("Nota de Cobrança Separando Pendências (Editável)"), Pt("Relatório de Consumo (Editável)"), Pt("Relatório de Ligações (Editável)"), Pt("Relatório de Descontos/Acréscimos (Editável)"), Pt("Relatório de Pendências (Editável)"), Pt("Relatório de Adiantamentos (Editável)"), Pt("Ficha Nacional de Registro de Hóspedes (Editável)"), Pt("Histórico de Hospedagens"), Pt("Enviar E-Mail"), Pt("Emitir Boleto, Carnê ou Recibo")}},
        {"PrintListResAtivoOPC", {Pt("Selecione a opção desejada:"), Pt("Somente reservas ativas"), Pt("Somente reservas ativas e usadas"), Pt("Somente reservas canceladas"), Pt("Somente reservas canceladas e usadas"), Pt("Todas as reservas")}},
        {"BDOPC", {Pt("Selecione a opção desejada:"), Pt("Selecionar Banco de Dados Manualmente"), Pt("Procurar Banco de Dados Automaticamente")}},
        {"SendMailOPC", {Pt("Selecione a forma de envio do E-mail:"), Pt("Enviar através do Quarvel - Perdanova"), Pt("Enviar através do meu gerenciador padrão")}},
        {"TypeCadPeople", {Pt("Selecione a opção desejada:"), Pt("Pessoas"), Pt("Empresas")}},
        {"DecryptErrorOPC", {Pt("Selecione a opção desejada:"), Pt("&BackUp"), Pt("Verificar e Reparar o Banco de Dados"), Pt("Selecionar Banco de Dados")}},
        {"UseCBXDLLOPC", {Pt("Selecione a forma de preenchimento:"), Pt("Preencher através da integração com o serviço online do componente de boletos"), Pt("Preencher manualmente todos os dados bancários")}},
        {"EmitCobrOPC", {Pt("Selecione a opção desejada:"), Pt("Boleto"), Pt("Carnê"), Pt("Fatura"), Pt("Entrega"), Pt("Enviar Boleto por E-mail")}},
        {"EmitArqRemessaOPC", {Pt("Selecione o layout do arquivo:"), Pt("C400"), Pt("C240")}},
        {"ArqRetornoLayout", {Pt("Selecione o layout do arquivo:")}},
        {"PrintListAniverOPC", {Pt("Selecione a opção desejada:"), Pt("Aniversariantes do Dia"), Pt("Aniversariantes do Dia (Editável)"), Pt("Aniversariantes do Mês"), Pt("Aniversariantes do Mês (Editável)")}},
};

}  // namespace

// Gives this object its own editable copy of the table. Changes to Items reach neither kStored nor
// another OptionLists, and a newly constructed object starts again from the stored wording.
OptionLists::OptionLists() {
    for (const StoredList& s : kStored) {
        OptionListItem item;
        // The key is read as Latin-1, one character per byte, so keys have to stay plain ASCII: an
        // accented letter saved as UTF-8 would become two characters and no longer equal the key a
        // caller passes.
        item.Key = QLatin1String(s.Key);
        // Items keeps the untranslated base text. Translation waits until Build, so each Build
        // uses whatever its translate argument gives at that moment.
        for (const Phrase& p : s.Lines) item.Lines << p.Base();
        Items.push_back(std::move(item));
    }
}

// Collects the lines first and translates afterwards. For "BackUpOPC", with a translate that
// returns its input, the caption is "Selecione a opção desejada:", option 0 is "Criar BackUp" (12
// characters), option 1 is "Restaurar BackUp" (16 characters) and Longest is 16. translate must
// hold a callable as soon as the key is found, because calling an empty std::function throws.
BuiltOptions OptionLists::Build(const QString& key, const std::function<QString(const QString&)>& translate) const {
    QStringList lines;
    // The search goes on after a match and tells upper from lower case. When two items share the
    // key, only the first one's question becomes the caption; the second one's question stays
    // among the lines and is offered as an option with an index of its own.
    for (const OptionListItem& item : Items)
        if (item.Key == key) lines << item.Lines;
    BuiltOptions built;
    // An unknown key leaves here, as does an item stripped of all its lines. The check has to come
    // before takeFirst, which must not be called on an empty list.
    if (lines.isEmpty()) return built;
    // The first line is taken even when it is blank, so a blanked question gives a blank caption
    // and the first option does not move up into its place. An item with a question alone, such as
    // "ArqRemessaLayout", ends with a caption and no options.
    built.Caption = translate(lines.takeFirst());
    for (const QString& line : lines) {
        // The test looks at the stored line, before translation. With "Criar BackUp" blanked,
        // "Restaurar BackUp" moves from index 1 to 0. A line that has text but translates to
        // nothing still stays as an option and keeps its index.
        if (line.isEmpty()) continue;
        built.Options << translate(line);
        // Measures the translated text just added, since that is what has to fit; the caption is
        // not counted. The cast gives std::max two arguments of the same type, as size() returns a
        // wider integer than int.
        built.Longest = std::max(built.Longest, static_cast<int>(built.Options.back().size()));
    }
    return built;
}

// Starts from the defaults of GroupBoxLayout and derives the rest from the group's size, so width
// and height must be settled first. Longest 16 with 2 options gives a group of 198 x 60, a window
// of 215 x 131, the buttons at height 75, Cancel at 108 and OK at 6, in line with the group's left
// edge.
GroupBoxLayout LayOutGroupBox(int longest, int optionCount, int leastWindowWidth) {
    GroupBoxLayout l;
    // The widest of three demands wins. The text counts from 20 characters on (200 against 198).
    // Taking 17 off the least window width cancels the 17 added below, so a demand of 400 gives a
    // group of 383 and a window of exactly 400. The default of 0 gives -17 and has no effect.
    l.GroupWidth = std::max({l.GroupWidth, longest * 10, leastWindowWidth - 17});
    // One option would come to the default 40 by the formula as well. The condition matters for a
    // list without options, which would otherwise shrink to 20.
    if (optionCount > 1) l.GroupHeight = 20 * optionCount + 20;
    l.WindowWidth = l.GroupWidth + 17;
    // The buttons start at group height + 15 and are 25 high, so they end at group height + 40 and
    // 31 pixels of the window height remain below them.
    l.WindowHeight = l.GroupHeight + 71;
    l.ButtonTop = l.GroupHeight + 15;
    // With the group's left edge at 6 and a button 95 wide, Cancel ends at group width + 5, one
    // pixel inside the group's right edge.
    l.CancelLeft = l.GroupWidth - 90;
    // 102 is one button width of 95 plus a gap of 7, so a change of ButtonWidth has to be followed
    // here and in the 90 above.
    l.OKLeft = l.CancelLeft - 102;
    return l;
}

}  // namespace quarvel
