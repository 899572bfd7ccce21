// The stored items' table and the room-board picture names: no resource is
// reached here, so the picture maker (tools/artgen) compiles it too.
#include "app/services/stored_items.h"

namespace quarvel {

namespace {

// The indexes have gaps (10 and 21 to 24 are absent), so an entry's position is not its index:
// index 13, the dictionary of kStoredDictionary, is at position 12. Look items up by Index, keep
// each index unique and keep the entries in rising order. StoredItemContent appends FileName to
// the resource path, where letter case counts, so spellings such as "imagechave.GIF" must match
// the resource exactly.
constexpr StoredItem kItems[] = {
    {0, "Livre", "livre.gif"},
    {1, "Ocupado", "ocupado.gif"},
    {2, "Reservado", "reservado.gif"},
    {3, "Ajuda", "Quarvel.html"},
    {4, "LimpezaLivre", "limpezaLivre.gif"},
    {5, "LimpezaOcupado", "limpezaOcupado.gif"},
    {6, "Chave", "imagechave.GIF"},
    {7, "ChaveCadeado", "imageblock.GIF"},
    {8, "CBXDLL", "CobreBemX.dll"},
    {9, "CobrIMGs", "CobrIMGs.zip"},
    {11, "AjudaCont", "Quarvel.cnt"},
    {12, "AjudaCHM", "Quarvel.chm"},
    {13, "Idioma", "lang.lng"},
    {14, "ImageDate", "ImageDate.gif"},
    {15, "ImageTime", "ImageTime.gif"},
    {16, "ImageRes", "imageRes.GIF"},
    {17, "ImageHosp", "imageHosp.GIF"},
    {18, "ImageHosps", "imageHosps.GIF"},
    {19, "AnimGif1", "AnimGif1.gif"},
    {20, "AnimGif2", "AnimGif2.gif"},
    {25, "libeay32", "libeay32.dll"},
    {26, "ssleay32", "ssleay32.dll"},
    {27, "NewMiniLivre", "Imag1.bmp"},
    {28, "NewMiniOcupado", "Imag2.bmp"},
    {29, "NewMiniReservado", "Imag3.bmp"},
    {30, "NewMiniLimpezaLivre", "Imag4.bmp"},
    {31, "NewLivre", "CheckIn.bmp"},
    {32, "NewOcupado", "CheckOut.bmp"},
    {33, "NewReservado", "DoorReserv.bmp"},
    {34, "NewLimpezaLivre", "DoorClean.bmp"},
    {35, "NewLimpezaOcupado", "CheckOutClean.bmp"},
    {36, "NewChave", "imagechave.bmp"},
    {37, "NewChaveCadeado", "imageblock.bmp"},
    {38, "NewImageDate", "ImageDate.bmp"},
    {39, "NewImageTime", "ImageTime.bmp"},
    {40, "NewImageRes", "imageRes.bmp"},
    {41, "NewImageHosp", "imageHosp.bmp"},
    {42, "NewImageHosps", "imageHosps.bmp"},
    {43, "CapicomDLL", "capicom.dll"},
    {44, "CaCRT", "ca.crt"},
    {45, "IaCTR", "ia.crt"},
    {46, "sdbFille", "Quarvel.sdb"},
    {47, "Fundo", "Fundo.bmp"},
    {48, "CantosPontiagudos", "CantosPontiagudos.bmp"},
    {49, "CantosRedondos", "CantosRedondos.bmp"},
    {50, "BordaCircular", "BordaCircular.bmp"},
    {51, "PortaAberta", "PortaModeloAberto.bmp"},
    {52, "PortaFechada", "PortaModeloFechado.bmp"},
    {53, "PortaReservado", "PortaModeloReservado.bmp"},
    {54, "PortaLimpezaLivre", "LimpezaLivre.bmp"},
    {55, "PortaLimpezaOcupado", "LimpezaOcupado.bmp"},
    {56, "BKChave", "imagechavem.bmp"},
    {57, "BKChaveCadeado", "imageblockm.bmp"},
    {58, "BKDate", "ImageDatem.bmp"},
    {59, "BKTime", "ImageTimem.bmp"},
    {60, "BKRes", "imageResm.bmp"},
    {61, "BKHosp", "imageHospm.bmp"},
    {62, "BKHosps", "imageHospsm.bmp"},
    {63, "NewMiniLimpezaOcupado", "Imag5.bmp"},
    {64, "ACBrDLL", "ACBr.dll"},
    {65, "IcoQuarvel", "Quarvel.ico"},
    {66, "Logo", "logo.bmp"},
    {67, "QRPdflibDLL", "qrpdflib.dll"},
};

// Room-board picture names: the item in "Clássico" and in "Novo Modelo".
struct BoardPicture {
    // Matched exactly, letter case included.
    const char* Name;
    // This and NovoModelo hold Index values of kItems, not positions in it.
    int Classico;
    int NovoModelo;
};

// Two names may share a classic picture and differ in the new theme: "Imag1" and "Image0" are both
// 0 in Classico, but 27 and 31 in NovoModelo. The numbers follow no fixed offset ("Imag4" is 4 and
// 30, "Imag5" is 5 and 63), so a new name needs both written out.
constexpr BoardPicture kBoardPictures[] = {
    {"Imag1", 0, 27},       {"Imag2", 1, 28},       {"Imag3", 2, 29},         {"Imag4", 4, 30},
    {"Imag5", 5, 63},       {"Image0", 0, 31},      {"Image1", 1, 32},        {"Image2", 2, 33},
    {"Image4", 4, 34},      {"Image5", 5, 35},      {"ImageBlock6", 6, 36},   {"ImageBlock7", 7, 37},
    {"ImageDate", 14, 38},  {"ImageTime", 15, 39},  {"ImageRes", 16, 40},     {"ImageHosp", 17, 41},
    {"ImageHosps", 18, 42},
};

}  // namespace

// The span views the constant table, so it stays valid for the whole run. Its subscript is a
// position, not an item index.
std::span<const StoredItem> StoredItemTable() { return kItems; }

// Compares Index rather than subscripting, because of the gaps: 10 gives null, and 11 finds the
// entry at position 10. The pointer refers to the constant table and is not to be freed.
const StoredItem* FindStoredItem(int index) {
    for (const StoredItem& item : kItems)
        if (item.Index == index) return &item;
    return nullptr;
}

// 0 is also the item that "Imag1" and "Image0" have in Classico, so the result alone does not tell
// a known name from an unknown one. "Image5" gives 5 or 35 by theme; "Image3" is not listed and
// gives 0.
int GetStoredItem(const QString& name, IconTheme theme) {
    if (theme == IconTheme::None) return 0;
    for (const BoardPicture& p : kBoardPictures)
        if (name == QLatin1String(p.Name)) return theme == IconTheme::Classico ? p.Classico : p.NovoModelo;
    return 0;
}

}  // namespace quarvel
