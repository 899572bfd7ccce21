/*
 * Turns the stored PNG numbered by index into an icon, or an empty icon when loading fails.
 */
#include "app/services/ui/image_list.h"

#include <QPixmap>

#include "app/services/stored_items.h"

namespace quarvel {

QIcon MenuListaImagem(int index) {
    QPixmap picture;
    if (!picture.loadFromData(StoredResource(QStringLiteral("menu/%1.png").arg(index)), "PNG")) return QIcon();
    return QIcon(picture);
}

}  // namespace quarvel
