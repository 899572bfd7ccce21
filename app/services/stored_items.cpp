#include "app/services/stored_items.h"

#include <QFile>

// The generated pictures (tools/artgen), compiled in as resources of their
// own.
static void InitStoredPictures() { Q_INIT_RESOURCE(art); }

namespace quarvel {

QByteArray StoredResource(const QString& name) {
    static const bool pictures = (InitStoredPictures(), true);
    (void)pictures;
    QFile file(QStringLiteral(":/stored/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QByteArray StoredItemContent(int index) {
    const StoredItem* item = FindStoredItem(index);
    return item == nullptr ? QByteArray() : StoredResource(QLatin1String(item->FileName));
}

}  // namespace quarvel
