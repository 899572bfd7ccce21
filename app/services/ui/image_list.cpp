#include "app/services/ui/image_list.h"

#include <QApplication>
#include <QStyle>

#include "app/services/option_lists.h"

namespace quarvel {

QIcon MenuListaImagem(int index) {
    QStyle* style = QApplication::style();
    switch (index) {
        case kImageCancel:
            return style->standardIcon(QStyle::SP_DialogCancelButton);
        case kImageOK:
            return style->standardIcon(QStyle::SP_DialogOkButton);
        case kImageOptions:
            return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        default:
            return QIcon();
    }
}

}  // namespace quarvel
