/*
 * Copies the enabled state of main-menu items to their second entry points, and computes where a
 * button's drop-down panel goes. One table of name pairs drives the copying, both here and for
 * callers that read it through ButtonSources. The copy is a snapshot, so MenuButVisiv has to run
 * again after the rights change a source. The rectangle function is plain arithmetic and shares no
 * state with the rest.
 */
#include "app/shell/toolbar_sync.h"

#include <array>

namespace quarvel {

namespace {

// Several targets may share one source, as MDescAcres serves three. No target is itself a source,
// so one pass is enough and the order does not affect the result.
constexpr std::array kSources = {
    ButtonSource{"BitBtn1", "Hospede1"},
    ButtonSource{"BitBtn2", "Apartamento1"},
    ButtonSource{"BtnEstoque", "Estoque"},
    ButtonSource{"BtnProdutos", "Manuteno1"},
    ButtonSource{"BitBtn3", "Ocupacao"},
    ButtonSource{"BitBtn4", "MapaHosp"},
    ButtonSource{"BitBtn16", "Reservas1"},
    ButtonSource{"BitBtn17", "Fechamentos2"},
    ButtonSource{"BitBtn5", "BackUp"},
    ButtonSource{"BitBtn6", "MCheckIn"},
    ButtonSource{"BitBtn7", "MLigacoes"},
    ButtonSource{"BitBtn8", "MConsumo"},
    ButtonSource{"BitBtn9", "MCheckOut"},
    ButtonSource{"BitBtn10", "MCancelar"},
    ButtonSource{"BitBtn11", "MReservar"},
    ButtonSource{"BitBtn12", "Sair1"},
    ButtonSource{"BitBtn13", "MRelatHosp"},
    ButtonSource{"BitBtn14", "MLimpeza"},
    ButtonSource{"BitBtn18", "MDisponibilidade"},
    ButtonSource{"BitBtn20", "MEmissaoCobr"},
    ButtonSource{"BitBtn26", "MGraficos"},
    ButtonSource{"BitBtn28", "Logotipo"},
    ButtonSource{"Reservar", "MReservar"},
    ButtonSource{"Disponibilidade", "MDisponibilidade"},
    ButtonSource{"CheckIn", "MCheckIn"},
    ButtonSource{"Ligacoes", "MLigacoes"},
    ButtonSource{"Consumo", "MConsumo"},
    ButtonSource{"DescAcres", "MDescAcres"},
    ButtonSource{"BtnDescontos", "MDescAcres"},
    ButtonSource{"BtnAcrescimos", "MDescAcres"},
    ButtonSource{"Pendencias", "MPendencias"},
    ButtonSource{"BtnPendencias", "MPendencias"},
    ButtonSource{"Adiantamentos", "MAdiantamentos"},
    ButtonSource{"BtnAdiantamentos", "MAdiantamentos"},
    ButtonSource{"RelatoriosDaHospedagem", "MRelatHosp"},
    ButtonSource{"EmissaoDeCobrancas", "MEmissaoCobr"},
    ButtonSource{"CheckOut", "MCheckOut"},
    ButtonSource{"Cancelar", "MCancelar"},
    ButtonSource{"Limpeza", "MLimpeza"},
    ButtonSource{"AtualizarInformacoes", "MAtualizarInf"},
};

}  // namespace

std::span<const ButtonSource> ButtonSources() { return kSources; }

void MenuButVisiv(MenuModel& menu) {
    if (MenuItem* certificate = menu.Find(QStringLiteral("InstalarCertDig"))) certificate->Visible = false;
    for (const ButtonSource& s : kSources) {
        MenuItem* target = menu.Find(QString::fromUtf8(s.Target));
        const MenuItem* source = menu.Find(QString::fromUtf8(s.Source));
        // A pair with either name missing from the menu is skipped, leaving the target's state as
        // it was.
        if (target != nullptr && source != nullptr) target->Enabled = source->Enabled;
    }
}

// With a button at 100,200,140,230 (h = 30) and count 3, "Up" gives 84,51,146,140 and "Down" gives
// 84,230,144,320. "Right" gives 140,180,240,265 and "Left" gives -9,180,91,265, both 100 wide and
// 85 high.
EdgeRect MenuButtonRect(const EdgeRect& r, const QString& direction, int count) {
    const int h = r.Bottom - r.Top;
    // "Down" starts at the button's lower edge and needs count full heights below it. The other
    // directions measure from an edge that already includes one button height, hence count - 1.
    const int n = direction == QStringLiteral("Down") ? count : count - 1;
    if (direction == QStringLiteral("Up")) return {r.Left - 16, r.Top - h * (n + 3) + 1, r.Right + 6, r.Bottom - 3 * h};
    if (direction == QStringLiteral("Down")) return {r.Left - 16, r.Top + h, r.Right + 4, r.Bottom + n * h};
    if (direction == QStringLiteral("Right")) return {r.Right, r.Top - 20, r.Right + 100, r.Bottom + n * h - h + 5};
    if (direction == QStringLiteral("Left")) return {r.Left - 109, r.Top - 20, r.Left - 9, r.Bottom + n * h - h + 5};
    return r;
}

}  // namespace quarvel
