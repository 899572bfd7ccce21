/*
 * Keeps the menus as constant data and turns them into the menu model. BuildMenuModel walks the
 * table once and works out each item's parent from row order and depth, so the table stores no
 * links. Item names are the keys that tie things together: MenuCommands finds items by them, and
 * AccessLineText uses them to pick the line a command writes. HasChildren reads the finished
 * model, not the table, so it gives a useful answer only after the build.
 */
#include "app/shell/main_menu.h"

#include <array>
#include <vector>

namespace quarvel {

namespace {

// Short names that keep each row of the table below on one line.
constexpr MenuKind M = MenuKind::Main;
constexpr MenuKind P = MenuKind::Popup;

// Row order is the tree: a main-menu row belongs to the nearest earlier row one level up.
// "N1GruposdeProdutos1" to "UnidadesMedida" at depth 2 fall under "Genricos1", and "Hospede1" at
// depth 1 goes back under "Cadastros". Depth may therefore rise by only one from row to row, and
// moving a row can move it to another menu. Names must stay unique because lookups go by name,
// while captions may repeat: "Hospede1" and "Hospede2" both read "Hóspedes". The board's commands
// stand twice, under "Comandos" and as popup rows, with different names, so each copy has its own
// state and handler.
constexpr std::array kTable = {
    MenuEntry{M, 0, Pt("&Cadastros"), "Cadastros"},
    MenuEntry{M, 1, Pt("&0- Empresa"), "Empresa1"},
    MenuEntry{M, 1, Pt("&1- Genéricos"), "Genricos1"},
    MenuEntry{M, 2, Pt("&1- Grupos de Produtos"), "N1GruposdeProdutos1"},
    MenuEntry{M, 2, Pt("&2- Praças de Clientes"), "N2PraasdeClientes1"},
    MenuEntry{M, 2, Pt("&3- Códigos Fiscais"), "N3CdigosFiscais1"},
    MenuEntry{M, 2, Pt("&4- Situação Tributária"), "N4SituaoTributria1"},
    MenuEntry{M, 2, Pt("&5- Formas de Pagamento"), "N5FormadePagamento1"},
    MenuEntry{M, 2, Pt("&6- Históricos"), "N6Histricos1"},
    MenuEntry{M, 2, Pt("&7- Observações"), "N7Observaes1"},
    MenuEntry{M, 2, Pt("&8- Bancos"), "N8Bancos1"},
    MenuEntry{M, 2, Pt("&9- Operações/Bancos"), "N9OperaesBancos1"},
    MenuEntry{M, 2, Pt("&a- Tipos de Moedas"), "aTipodeMoedas1"},
    MenuEntry{M, 2, Pt("&b- Plano de Contas"), "bPlanodeContas1"},
    MenuEntry{M, 2, Pt("&c- Tipos de Atividades"), "cTiposdeAtividades1"},
    MenuEntry{M, 2, Pt("&d - Centros de Custo"), "dCentrosdeCusto1"},
    MenuEntry{M, 2, Pt("&e - Unidades de Medida"), "UnidadesMedida"},
    MenuEntry{M, 1, Pt("Hóspedes"), "Hospede1"},
    MenuEntry{M, 1, Pt("&2- Fornecedores"), "N3Fornecedores1"},
    MenuEntry{M, 1, Pt("&3- Mercadorias"), "N4Mercadorias1"},
    MenuEntry{M, 2, Pt("&1- Manutenção"), "Manuteno1"},
    MenuEntry{M, 2, Pt("&2- Ajuste de Preços"), "AjustedePreos1"},
    MenuEntry{M, 2, Pt("&3- Recodifica Produtos"), "RecodificaProdutos1"},
    MenuEntry{M, 2, Pt("&4- Compostos"), "Compostos1"},
    MenuEntry{M, 1, Pt("&4- Vendedores"), "N5Vendedores1"},
    MenuEntry{M, 1, Pt("&5- Transportadores"), "N6Transportadores1"},
    MenuEntry{M, 1, Pt("&6- Contas Correntes"), "N7ContasCorrentes1"},
    MenuEntry{M, 1, Pt("&7- Listas de Preços"), "N8ListasdePreos1"},
    MenuEntry{M, 1, Pt("&8- Convênios"), "N9Convnios1"},
    MenuEntry{M, 1, Pt("&9- Apartamentos"), "Apartamentos1"},
    MenuEntry{M, 2, Pt("Categorias"), "Categoria1"},
    MenuEntry{M, 2, Pt("Pacotes de Preços"), "PacotesPrecos"},
    MenuEntry{M, 2, Pt("Quartos"), "Apartamento1"},
    MenuEntry{M, 1, Pt("&Sair"), "Sair1"},
    MenuEntry{M, 0, Pt("&Movimentação"), "Movimentacao"},
    MenuEntry{M, 1, Pt("Cobranças"), "Cobrancas"},
    MenuEntry{M, 2, Pt("Emissão de Boletos, Carnês ou Recibos"), "EmissaoCobrancas"},
    MenuEntry{M, 1, Pt("Estoque"), "Estoque"},
    MenuEntry{M, 1, Pt("&Recepção"), "Recepcao"},
    MenuEntry{M, 2, Pt("&Ocupação"), "Ocupacao"},
    MenuEntry{M, 2, Pt("Comandos"), "Comandos"},
    MenuEntry{M, 3, Pt("Reservar"), "MReservar"},
    MenuEntry{M, 3, Pt("Disponibilidade"), "MDisponibilidade"},
    MenuEntry{M, 3, Pt("Ch&eck In"), "MCheckIn"},
    MenuEntry{M, 3, Pt("&Ligacões"), "MLigacoes"},
    MenuEntry{M, 3, Pt("Consumo"), "MConsumo"},
    MenuEntry{M, 3, Pt("Descontos/Acréscimos"), "MDescAcres"},
    MenuEntry{M, 3, Pt("Pendências"), "MPendencias"},
    MenuEntry{M, 3, Pt("Adiantamentos"), "MAdiantamentos"},
    MenuEntry{M, 3, Pt("Check Out"), "MCheckOut"},
    MenuEntry{M, 3, Pt("Relatórios da Hospedagem"), "MRelatHosp"},
    MenuEntry{M, 3, Pt("Emissão de Cobranças"), "MEmissaoCobr"},
    MenuEntry{M, 3, Pt("&Cancelar"), "MCancelar"},
    MenuEntry{M, 3, Pt("Limpeza"), "MLimpeza"},
    MenuEntry{M, 3, Pt("Atualizar informações"), "MAtualizarInf"},
    MenuEntry{M, 1, Pt("Reser&vas"), "Reservas1"},
    MenuEntry{M, 1, Pt("Pendências"), "BuscaEdio1"},
    MenuEntry{M, 2, Pt("Pendentes"), "Pendentes1"},
    MenuEntry{M, 2, Pt("Não Pendentes"), "NoPendentes1"},
    MenuEntry{M, 1, Pt("Fechamentos"), "Fechamentos2"},
    MenuEntry{M, 1, Pt("Mapa de Hospedagens"), "MapaHosp"},
    MenuEntry{M, 1, Pt("Unidades Habitacionais"), "HabitHosp", true},
    MenuEntry{M, 0, Pt("R&elatórios"), "Relatorios"},
    MenuEntry{M, 1, Pt("Hóspedes"), "Hospede2"},
    MenuEntry{M, 2, Pt("Listagem de Hóspedes"), "ListagemdeHospede1"},
    MenuEntry{M, 2, Pt("Aniversariantes"), "RelatAniver"},
    MenuEntry{M, 2, Pt("Ficha e Histórico"), "FichasdeHspedes1"},
    MenuEntry{M, 2, Pt("Etiquetas para Mala Direta"), "EtiquetasPMalaDireta"},
    MenuEntry{M, 1, Pt("Produtos"), "Produto2"},
    MenuEntry{M, 2, Pt("Listagem de Produtos"), "ListagemdeProdutos1"},
    MenuEntry{M, 2, Pt("Movimentação de Produtos"), "MovimentaodeProdutos"},
    MenuEntry{M, 1, Pt("Categorias"), "Categoria2"},
    MenuEntry{M, 2, Pt("Listagem de Categorias"), "ListagemdeCategorias1"},
    MenuEntry{M, 1, Pt("Apartamentos"), "Apartamento2"},
    MenuEntry{M, 2, Pt("Listagem de Apartamentos"), "ListagemdeApartamentos1"},
    MenuEntry{M, 1, Pt("Recepção"), "Recepo3"},
    MenuEntry{M, 2, Pt("Controle Diário"), "ControleDiriodoHotel1"},
    MenuEntry{M, 2, Pt("Apartamentos Ocupados"), "ApartamentosOcupados1"},
    MenuEntry{M, 2, Pt("Disponibilidade de Hospedagem"), "DisponibilidadeHospedagem"},
    MenuEntry{M, 2, Pt("Movimentação"), "Movimentao1"},
    MenuEntry{M, 3, Pt("Movimentação do Dia"), "MovimentacaoDia"},
    MenuEntry{M, 3, Pt("Movimentação por Turno"), "MovimentacaoTurno"},
    MenuEntry{M, 1, Pt("Reservas"), "Reservas2"},
    MenuEntry{M, 2, Pt("Listagem de Reservas"), "relatriodeReservas1"},
    MenuEntry{M, 1, Pt("Gráficos"), "MGraficos"},
    MenuEntry{M, 2, Pt("Ocupação"), "SGOcupacao"},
    MenuEntry{M, 2, Pt("Reservas"), "SGReservas"},
    MenuEntry{M, 0, Pt("C&onfigurações"), "Configuracoes"},
    MenuEntry{M, 1, Pt("Logotipo"), "Logotipo"},
    MenuEntry{M, 1, Pt("Skins"), "ConfiguracaoSkins"},
    MenuEntry{M, 1, Pt("Rede"), "ConfiguraRede"},
    MenuEntry{M, 1, Pt("Símbolo Monetário"), "SimboloMonetario"},
    MenuEntry{M, 1, Pt("Formato de Data"), "FormatoData"},
    MenuEntry{M, 1, Pt("Customização dos Ícones dos quartos"), "CustomizaoQuartos"},
    MenuEntry{M, 2, Pt("Tamanho"), "Tamanho"},
    MenuEntry{M, 3, Pt("Normal"), "Normal"},
    MenuEntry{M, 3, Pt("Grande"), "Grande"},
    MenuEntry{M, 2, Pt("Estilo"), "Estilo"},
    MenuEntry{M, 3, Pt("Clássico"), "Classico"},
    MenuEntry{M, 3, Pt("Novo Modelo"), "NovoModelo"},
    MenuEntry{M, 3, Pt("Personalizado"), "Personalizado"},
    MenuEntry{M, 1, Pt("Monitoramento do Sistema"), "MonitoramentoSistema"},
    MenuEntry{M, 2, Pt("Alertar sobre novas atualizações na internet"), "AlertarAtualizacaoInternet"},
    MenuEntry{M, 1, Pt("Idioma"), "Idioma"},
    MenuEntry{M, 0, Pt("Utilitá&rios"), "Utilitarios"},
    MenuEntry{M, 1, Pt("Calculadora"), "Calculadora1"},
    MenuEntry{M, 1, Pt("&BackUp"), "BackUp"},
    MenuEntry{M, 1, Pt("Editor de Relatórios"), "EditorRelatorios"},
    MenuEntry{M, 1, Pt("Instalar Certificado Digital"), "InstalarCertDig"},
    MenuEntry{M, 1, Pt("Teste de Desempenho"), "TesteDesempenho"},
    MenuEntry{M, 1, Pt("Importar/Exportar Dados"), "ImportarExportarDados"},
    MenuEntry{M, 1, Pt("Verificar e Reparar o Banco de Dados"), "VerificarRepararBD"},
    MenuEntry{M, 1, Pt("Criar Atalho no DeskTop"), "CriarAtalhoDeskTop"},
    MenuEntry{M, 1, Pt("Tradução"), "Traducao"},
    MenuEntry{M, 0, Pt("&Segurança"), "Seguranca"},
    MenuEntry{M, 1, Pt("Configuração de Logoff"), "ConfiguracaoLogoff"},
    MenuEntry{M, 1, Pt("Cadastro de Usuários"), "CadUsers", true},
    MenuEntry{M, 1, Pt("Perfil de Usuários"), "PerfUsers", true},
    MenuEntry{M, 1, Pt("Log do Sistema"), "LogSis", true},
    MenuEntry{M, 1, Pt("Trocar Senha"), "TrocSenha", true},
    MenuEntry{M, 1, Pt("Correio de Usuários"), "CorreioUsuarios", true},
    MenuEntry{M, 1, Pt("Efetuar Logoff"), "EfetLogoff", true},
    MenuEntry{M, 0, Pt("A&juda"), "MenuAjuda"},
    MenuEntry{M, 1, Pt("&Conteúdo da Ajuda"), "ContedodaAjuda"},
    MenuEntry{M, 1, Pt("Atualizar Sistema"), "AtualizarSistema"},
    MenuEntry{M, 1, Pt("Dúvidas/Sugestões"), "DuvidasSugestoes"},
    MenuEntry{M, 1, Pt("Sobre o Programa"), "Sobre"},
    MenuEntry{P, 0, Pt("Reservar"), "Reservar"},
    MenuEntry{P, 0, Pt("Disponibilidade"), "Disponibilidade"},
    MenuEntry{P, 0, Pt("Ch&eck In"), "CheckIn"},
    MenuEntry{P, 0, Pt("&Ligacões"), "Ligacoes"},
    MenuEntry{P, 0, Pt("Consumo"), "Consumo"},
    MenuEntry{P, 0, Pt("Descontos/Acréscimos"), "DescAcres"},
    MenuEntry{P, 0, Pt("Pendências"), "Pendencias"},
    MenuEntry{P, 0, Pt("Adiantamentos"), "Adiantamentos"},
    MenuEntry{P, 0, Pt("Check Out"), "CheckOut"},
    MenuEntry{P, 0, Pt("Relatórios da Hospedagem"), "RelatoriosDaHospedagem"},
    MenuEntry{P, 0, Pt("Emissão de Cobranças"), "EmissaoDeCobrancas"},
    MenuEntry{P, 0, Pt("&Cancelar"), "Cancelar"},
    MenuEntry{P, 0, Pt("Limpeza"), "Limpeza"},
    MenuEntry{P, 0, Pt("Atualizar informações"), "AtualizarInformacoes"},
};

// Rows are matched by item name, so their order does not matter, but each Item must spell a Name
// of kTable exactly. The texts are fixed phrases and are not put together from the menu table: a
// changed caption or a moved item does not alter them. Each ends in a colon and a space because
// the user's name is to follow. An item without a row here still runs its command, just without an
// access line.
constexpr std::array kAccessLines = {
    AccessLineEntry{"CustomizaoQuartos",
                    Pt("Acessou o ítem \"Customização dos Ícones dos quartos\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"MonitoramentoSistema",
                    Pt("Acessou o ítem \"Monitoramento do Sistema\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"Idioma", Pt("Acessou o ítem \"Idioma\" no menu \"Utilitários\" o usuário: ")},
    AccessLineEntry{"SimboloMonetario",
                    Pt("Acessou o ítem \"Símbolo Monetário\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"FormatoData", Pt("Acessou o ítem \"Formato de Data\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"Logotipo", Pt("Acessou o ítem \"Logotipo\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"AtualizarSistema", Pt("Acessou o ítem \"Atualizar Sistema\" no menu \"Ajuda\" o usuário: ")},
    AccessLineEntry{"BackUp", Pt("Acessou o ítem \"BackUp\" no menu \"Utilitários\" o usuário: ")},
    AccessLineEntry{"ConfiguraRede", Pt("Acessou o ítem \"Rede\" no menu \"Configurações\" o usuário: ")},
    AccessLineEntry{"VerificarRepararBD",
                    Pt("Acessou o ítem \"Verificar e Reparar o Banco de Dados\" no menu \"Utilitários\" o usuário: ")},
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and callers
// need not copy the rows.
std::span<const MenuEntry> MainMenuTable() { return kTable; }

std::span<const AccessLineEntry> AccessLineTable() { return kAccessLines; }

// Compares the whole name, case included, and stops at the first match: "BackUp" gives its text,
// "Sobre" has no row and gives null. The pointer leads into the constant table, so the caller must
// not free it and may keep it.
const Phrase* AccessLineText(const QString& itemName) {
    for (const AccessLineEntry& e : kAccessLines)
        if (itemName == QLatin1String(e.Item)) return &e.Text;
    return nullptr;
}

// Expects a model without these items, since each call adds the whole table again. The list named
// open holds the path from the bar down to the last main-menu item made, and its pointers are used
// while Add goes on, so items already added must keep their addresses.
void BuildMenuModel(MenuModel& model) {
    // The last main-menu item made at each depth: an entry's parent is the
    // one a level up.
    std::vector<MenuItem*> open;
    for (const MenuEntry& e : kTable) {
        const bool popup = e.Menu == MenuKind::Popup;
        MenuItem* parent = nullptr;
        if (!popup) {
            // Cutting the path to the row's depth drops siblings and deeper items, leaving the
            // parent last. After "Manuteno1" the path is "Cadastros", "N4Mercadorias1",
            // "Manuteno1"; "AjustedePreos1" at depth 2 cuts it to two and takes "N4Mercadorias1",
            // and "N5Vendedores1" at depth 1 cuts it to one and takes "Cadastros". A row that
            // skipped a level would make resize add a null pointer, and the item would get no
            // parent.
            open.resize(static_cast<size_t>(e.Depth));
            parent = e.Depth > 0 ? open.back() : nullptr;
        }
        MenuItem& item = model.Add(QString::fromUtf8(e.Name), parent, popup);
        // The caption goes in as the phrase's base text; no translation is applied at this point.
        item.Caption = e.Caption.Base();
        // Hidden sets only Visible. Enabled, which MenuCommands tests before running a command, is
        // left as Add made it.
        item.Visible = !e.Hidden;
        // Popup rows stay out of the path, so none can become a parent.
        if (!popup) open.push_back(&item);
    }
}

// An item knows its parent but not its children, so the whole model is searched. The comparison is
// by address: item must be the model's own object, as a copy would match nothing. Hidden children
// count as well. "Cobrancas" answers true through "EmissaoCobrancas", "Estoque" false because the
// next row is at its own depth.
bool HasChildren(const MenuModel& model, const MenuItem& item) {
    for (const auto& other : model.Items())
        if (other->Parent == &item) return true;
    return false;
}

}  // namespace quarvel
