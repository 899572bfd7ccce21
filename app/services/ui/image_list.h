#pragma once
// The central form's image list MenuListaImagens, as far as the shared
// dialogs use it (option_lists.h: 32 Cancel, 69 OK, 77 the option
// dialog's icon). Until the program's own pictures exist, Qt's standard
// icons stand at those indexes; any other index gives an empty icon.

#include <QIcon>

namespace quarvel {

QIcon MenuListaImagem(int index);

}  // namespace quarvel
