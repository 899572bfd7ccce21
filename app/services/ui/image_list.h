#pragma once
// The central form's image list MenuListaImagens: the program's own
// pictures (tools/artgen) at the indexes the dialogs and the translation
// editor use (22, 32, 33, 36, 65, 66, 68 to 77; option_lists.h: 32 Cancel,
// 69 OK, 77 the option dialog's icon); any other index gives an empty
// icon.

#include <QIcon>

namespace quarvel {

QIcon MenuListaImagem(int index);

}  // namespace quarvel
