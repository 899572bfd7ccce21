#include "app/shell/main_menu.h"

#include <array>
#include <vector>

namespace quarvel {

namespace {

constexpr MenuKind M = MenuKind::Main;
constexpr MenuKind P = MenuKind::Popup;

constexpr std::array kTable = {
    MenuEntry{M, 0, "Cadastros", "Cadastros"},
    MenuEntry{M, 1, "&0- Empresa", "Empresa1"},
    MenuEntry{M, 1, "&1- Genéricos", "Genricos1"},
    MenuEntry{M, 2, "&1- Grupos de Produtos", "N1GruposdeProdutos1"},
    MenuEntry{M, 2, "&2- Praças de Clientes", "N2PraasdeClientes1"},
    MenuEntry{M, 2, "&3- Códigos Fiscais", "N3CdigosFiscais1"},
    MenuEntry{M, 2, "&4- Situação Tributária", "N4SituaoTributria1"},
    MenuEntry{M, 2, "&5- Formas de Pagamento", "N5FormadePagamento1"},
    MenuEntry{M, 2, "&6- Históricos", "N6Histricos1"},
    MenuEntry{M, 2, "&7- Observações", "N7Observaes1"},
    MenuEntry{M, 2, "&8- Bancos", "N8Bancos1"},
    MenuEntry{M, 2, "&9- Operações/Bancos", "N9OperaesBancos1"},
    MenuEntry{M, 2, "&a- Tipos de Moedas", "aTipodeMoedas1"},
    MenuEntry{M, 2, "&b- Plano de Contas", "bPlanodeContas1"},
    MenuEntry{M, 2, "&c- Tipos de Atividades", "cTiposdeAtividades1"},
    MenuEntry{M, 2, "&d - Centros de Custo", "dCentrosdeCusto1"},
    MenuEntry{M, 2, "&e - Unidades de Medida", "UnidadesMedida"},
    MenuEntry{M, 1, "Hóspedes", "Hospede1"},
    MenuEntry{M, 1, "&2- Fornecedores", "N3Fornecedores1"},
    MenuEntry{M, 1, "&3- Mercadorias", "N4Mercadorias1"},
    MenuEntry{M, 2, "&1- Manutenção", "Manuteno1"},
    MenuEntry{M, 2, "&2- Ajuste de Preços", "AjustedePreos1"},
    MenuEntry{M, 2, "&3- Recodifica Produtos", "RecodificaProdutos1"},
    MenuEntry{M, 2, "&4- Compostos", "Compostos1"},
    MenuEntry{M, 1, "&4- Vendedores", "N5Vendedores1"},
    MenuEntry{M, 1, "&5- Transportadores", "N6Transportadores1"},
    MenuEntry{M, 1, "&6- Contas Correntes", "N7ContasCorrentes1"},
    MenuEntry{M, 1, "&7- Listas de Preços", "N8ListasdePreos1"},
    MenuEntry{M, 1, "&8- Convênios", "N9Convnios1"},
    MenuEntry{M, 1, "&9- Apartamentos", "Apartamentos1"},
    MenuEntry{M, 2, "Categorias", "Categoria1"},
    MenuEntry{M, 2, "Pacotes de Preços", "PacotesPrecos"},
    MenuEntry{M, 2, "Quartos", "Apartamento1"},
    MenuEntry{M, 1, "&Sair", "Sair1"},
    MenuEntry{M, 0, "Movimentação", "Movimentacao"},
    MenuEntry{M, 1, "Cobranças", "Cobrancas"},
    MenuEntry{M, 2, "Emissão de Boletos, Carnês ou Recibos", "EmissaoCobrancas"},
    MenuEntry{M, 1, "Estoque", "Estoque"},
    MenuEntry{M, 1, "&Recepção", "Recepcao"},
    MenuEntry{M, 2, "&Ocupação", "Ocupacao"},
    MenuEntry{M, 2, "Comandos", "Comandos"},
    MenuEntry{M, 3, "Reservar", "MReservar"},
    MenuEntry{M, 3, "Disponibilidade", "MDisponibilidade"},
    MenuEntry{M, 3, "Ch&eck In", "MCheckIn"},
    MenuEntry{M, 3, "&Ligacões", "MLigacoes"},
    MenuEntry{M, 3, "Consumo", "MConsumo"},
    MenuEntry{M, 3, "Descontos/Acréscimos", "MDescAcres"},
    MenuEntry{M, 3, "Pendências", "MPendencias"},
    MenuEntry{M, 3, "Adiantamentos", "MAdiantamentos"},
    MenuEntry{M, 3, "Check Out", "MCheckOut"},
    MenuEntry{M, 3, "Relatórios da Hospedagem", "MRelatHosp"},
    MenuEntry{M, 3, "Emissão de Cobranças", "MEmissaoCobr"},
    MenuEntry{M, 3, "&Cancelar", "MCancelar"},
    MenuEntry{M, 3, "Limpeza", "MLimpeza"},
    MenuEntry{M, 3, "Atualizar informações", "MAtualizarInf"},
    MenuEntry{M, 1, "Reser&vas", "Reservas1"},
    MenuEntry{M, 1, "Pendências", "BuscaEdio1"},
    MenuEntry{M, 2, "Pendentes", "Pendentes1"},
    MenuEntry{M, 2, "Não Pendentes", "NoPendentes1"},
    MenuEntry{M, 1, "Fechamentos", "Fechamentos2"},
    MenuEntry{M, 1, "Mapa de Hospedagens", "MapaHosp"},
    MenuEntry{M, 1, "Unidades Habitacionais", "HabitHosp", true},
    MenuEntry{M, 0, "Relatórios", "Relatorios"},
    MenuEntry{M, 1, "Hóspedes", "Hospede2"},
    MenuEntry{M, 2, "Listagem de Hóspedes", "ListagemdeHospede1"},
    MenuEntry{M, 2, "Aniversariantes", "RelatAniver"},
    MenuEntry{M, 2, "Ficha e Histórico", "FichasdeHspedes1"},
    MenuEntry{M, 2, "Etiquetas para Mala Direta", "EtiquetasPMalaDireta"},
    MenuEntry{M, 1, "Produtos", "Produto2"},
    MenuEntry{M, 2, "Listagem de Produtos", "ListagemdeProdutos1"},
    MenuEntry{M, 2, "Movimentação de Produtos", "MovimentaodeProdutos"},
    MenuEntry{M, 1, "Categorias", "Categoria2"},
    MenuEntry{M, 2, "Listagem de Categorias", "ListagemdeCategorias1"},
    MenuEntry{M, 1, "Apartamentos", "Apartamento2"},
    MenuEntry{M, 2, "Listagem de Apartamentos", "ListagemdeApartamentos1"},
    MenuEntry{M, 1, "Recepção", "Recepo3"},
    MenuEntry{M, 2, "Controle Diário", "ControleDiriodoHotel1"},
    MenuEntry{M, 2, "Apartamentos Ocupados", "ApartamentosOcupados1"},
    MenuEntry{M, 2, "Disponibilidade de Hospedagem", "DisponibilidadeHospedagem"},
    MenuEntry{M, 2, "Movimentação", "Movimentao1"},
    MenuEntry{M, 3, "Movimentação do Dia", "MovimentacaoDia"},
    MenuEntry{M, 3, "Movimentação por Turno", "MovimentacaoTurno"},
    MenuEntry{M, 1, "Reservas", "Reservas2"},
    MenuEntry{M, 2, "Listagem de Reservas", "relatriodeReservas1"},
    MenuEntry{M, 1, "Gráficos", "MGraficos"},
    MenuEntry{M, 2, "Ocupação", "SGOcupacao"},
    MenuEntry{M, 2, "Reservas", "SGReservas"},
    MenuEntry{M, 0, "Configurações", "Configuracoes"},
    MenuEntry{M, 1, "Logotipo", "Logotipo"},
    MenuEntry{M, 1, "Skins", "ConfiguracaoSkins"},
    MenuEntry{M, 1, "Rede", "ConfiguraRede"},
    MenuEntry{M, 1, "Símbolo Monetário", "SimboloMonetario"},
    MenuEntry{M, 1, "Formato de Data", "FormatoData"},
    MenuEntry{M, 1, "Customização dos Ícones dos quartos", "CustomizaoQuartos"},
    MenuEntry{M, 2, "Tamanho", "Tamanho"},
    MenuEntry{M, 3, "Normal", "Normal"},
    MenuEntry{M, 3, "Grande", "Grande"},
    MenuEntry{M, 2, "Estilo", "Estilo"},
    MenuEntry{M, 3, "Clássico", "Classico"},
    MenuEntry{M, 3, "Novo Modelo", "NovoModelo"},
    MenuEntry{M, 3, "Personalizado", "Personalizado"},
    MenuEntry{M, 1, "Monitoramento do Sistema", "MonitoramentoSistema"},
    MenuEntry{M, 2, "Alertar sobre novas atualizações na internet", "AlertarAtualizacaoInternet"},
    MenuEntry{M, 1, "Idioma", "Idioma"},
    MenuEntry{M, 0, "Utilitá&rios", "Utilitarios"},
    MenuEntry{M, 1, "Calculadora", "Calculadora1"},
    MenuEntry{M, 1, "&BackUp", "BackUp"},
    MenuEntry{M, 1, "Editor de Relatórios", "EditorRelatorios"},
    MenuEntry{M, 1, "Instalar Certificado Digital", "InstalarCertDig"},
    MenuEntry{M, 1, "Teste de Desempenho", "TesteDesempenho"},
    MenuEntry{M, 1, "Importar/Exportar Dados", "ImportarExportarDados"},
    MenuEntry{M, 1, "Verificar e Reparar o Banco de Dados", "VerificarRepararBD"},
    MenuEntry{M, 1, "Criar Atalho no DeskTop", "CriarAtalhoDeskTop"},
    MenuEntry{M, 1, "Tradução", "Traducao"},
    MenuEntry{M, 0, "Segurança", "Seguranca"},
    MenuEntry{M, 1, "Configuração de Logoff", "ConfiguracaoLogoff"},
    MenuEntry{M, 1, "Cadastro de Usuários", "CadUsers", true},
    MenuEntry{M, 1, "Perfil de Usuários", "PerfUsers", true},
    MenuEntry{M, 1, "Log do Sistema", "LogSis", true},
    MenuEntry{M, 1, "Trocar Senha", "TrocSenha", true},
    MenuEntry{M, 1, "Correio de Usuários", "CorreioUsuarios", true},
    MenuEntry{M, 1, "Efetuar Logoff", "EfetLogoff", true},
    MenuEntry{M, 0, "A&juda", "MenuAjuda"},
    MenuEntry{M, 1, "&Conteúdo da Ajuda", "ContedodaAjuda"},
    MenuEntry{M, 1, "Atualizar Sistema", "AtualizarSistema"},
    MenuEntry{M, 1, "Dúvidas/Sugestões", "DuvidasSugestoes"},
    MenuEntry{M, 1, "Sobre o Programa", "Sobre"},
    MenuEntry{P, 0, "Reservar", "Reservar"},
    MenuEntry{P, 0, "Disponibilidade", "Disponibilidade"},
    MenuEntry{P, 0, "Ch&eck In", "CheckIn"},
    MenuEntry{P, 0, "&Ligacões", "Ligacoes"},
    MenuEntry{P, 0, "Consumo", "Consumo"},
    MenuEntry{P, 0, "Descontos/Acréscimos", "DescAcres"},
    MenuEntry{P, 0, "Pendências", "Pendencias"},
    MenuEntry{P, 0, "Adiantamentos", "Adiantamentos"},
    MenuEntry{P, 0, "Check Out", "CheckOut"},
    MenuEntry{P, 0, "Relatórios da Hospedagem", "RelatoriosDaHospedagem"},
    MenuEntry{P, 0, "Emissão de Cobranças", "EmissaoDeCobrancas"},
    MenuEntry{P, 0, "&Cancelar", "Cancelar"},
    MenuEntry{P, 0, "Limpeza", "Limpeza"},
    MenuEntry{P, 0, "Atualizar informações", "AtualizarInformacoes"},
};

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
};

}  // namespace

std::span<const MenuEntry> MainMenuTable() { return kTable; }

std::span<const AccessLineEntry> AccessLineTable() { return kAccessLines; }

const Phrase* AccessLineText(const QString& itemName) {
    for (const AccessLineEntry& e : kAccessLines)
        if (itemName == QLatin1String(e.Item)) return &e.Text;
    return nullptr;
}

void BuildMenuModel(MenuModel& model) {
    // The last main-menu item made at each depth: an entry's parent is the
    // one a level up.
    std::vector<MenuItem*> open;
    for (const MenuEntry& e : kTable) {
        const bool popup = e.Menu == MenuKind::Popup;
        MenuItem* parent = nullptr;
        if (!popup) {
            open.resize(static_cast<size_t>(e.Depth));
            parent = e.Depth > 0 ? open.back() : nullptr;
        }
        MenuItem& item = model.Add(QString::fromUtf8(e.Name), parent, popup);
        item.Caption = QString::fromUtf8(e.Caption);
        item.Visible = !e.Hidden;
        if (!popup) open.push_back(&item);
    }
}

bool HasChildren(const MenuModel& model, const MenuItem& item) {
    for (const auto& other : model.Items())
        if (other->Parent == &item) return true;
    return false;
}

}  // namespace quarvel
