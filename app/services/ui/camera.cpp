/*
 * Gets a picture for a record from an image file or a camera. FotoClick asks for the source and,
 * for a camera, calls CapturaCameraWin, whose modal window steps from live video to a frozen frame
 * to a captured one. The window's slots share the member pointers, which are set only while it is
 * open, and captured_ carries the picture out after it closes.
 */
#include "app/services/ui/camera.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/ui/image_list.h"
#include "app/services/ui/pictures.h"
#include "platform/data/dataset.h"

namespace quarvel {

// Switches to the device chosen in the list, both at the start and at each change of selection.
// The previous device is closed first, and the buttons return to the state where only showing is
// possible. device_ merely points into devices_, which owns the devices; it is null when nothing
// valid is selected.
void CameraCapture::IniciaCamera() {
    exibir_->setEnabled(true);
    congelar_->setEnabled(false);
    capturar_->setEnabled(false);
    if (device_ != nullptr) device_->Close();
    const int index = list_->currentIndex();
    device_ = index >= 0 && static_cast<size_t>(index) < devices_.size() ? devices_[static_cast<size_t>(index)].get()
                                                                          : nullptr;
    if (device_ == nullptr) return;
    // Set before Open, so frames find their receiver from the start. A 640 by 480 frame in the 487
    // by 400 label is drawn at 487 by 365; only the preview is scaled this way.
    device_->OnFrame = [this](const QImage& frame) {
        if (video_ != nullptr) video_->setPixmap(QPixmap::fromImage(frame.scaled(video_->size(), Qt::KeepAspectRatio)));
    };
    device_->Open();
}

// While the video runs only freezing is offered, so a capture is always preceded by a freeze.
void CameraCapture::CAMExibirExecute() {
    if (device_ == nullptr || !device_->Run()) return;  // nothing changes
    congelar_->setEnabled(true);
    exibir_->setEnabled(false);
    capturar_->setEnabled(false);
}

// From the frozen frame the user can capture it or go back to live video.
void CameraCapture::CAMCongelarExecute() {
    if (device_ != nullptr) device_->Pause();
    exibir_->setEnabled(true);
    capturar_->setEnabled(true);
    congelar_->setEnabled(false);
}

void CameraCapture::CAMCapturarExecute() {
    if (device_ == nullptr) return;
    const QImage frame = device_->Frame();
    // Without a frame the window stays open and the user can try again.
    if (frame.isNull()) return;
    captured_ = RedimensionaBitmap(frame, 100, 100);
    // Ends the exec call in CapturaCameraWin, which then finds the picture in captured_.
    if (window_ != nullptr) window_->accept();
}

// Returns true only when a picture was taken; otherwise the caller's captured is left untouched.
bool CameraCapture::CapturaCameraWin(QWidget* parent, QImage& captured) {
    auto tr = [this](Phrase p) { return services_.Tr(p); };
    // Cleared first, so a cancelled window cannot return the picture of an earlier run.
    captured_ = QImage();
    devices_ = cameras_.Devices();
    if (devices_.empty()) {
        services_.Dlg().ShowMessageDlg(
            tr(Pt("Nenhuma câmera foi detectada, verifique se está conectada e configurada.")), kMsgInformacao,
            kButtonsOK);
        return false;
    }
    auto* w = new QDialog(parent);
    window_ = w;
    w->setObjectName(QStringLiteral("CapturaCameraWin"));
    w->setWindowTitle(tr(Pt("Captura de Imagem")));
    w->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font = w->font();
    font.setPointSize(10);
    w->setFont(font);
    w->setStyleSheet(QStringLiteral("QDialog { background: black; }"));
    w->setFixedSize(488, 455);
    if (parent != nullptr) w->move(parent->window()->pos());

    auto* panel = new QWidget(w);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setGeometry(0, 0, 488, 54);
    panel->setAutoFillBackground(true);
    auto* label = new QLabel(tr(Pt("Dispositivos:")), panel);
    label->move(2, 4);
    label->adjustSize();
    list_ = new QComboBox(panel);
    list_->setObjectName(QStringLiteral("Dispositivos"));
    // The list takes the rest of the row: a label 80 wide puts it at 84 with a width of 402,
    // ending at 486.
    list_->setGeometry(label->width() + 4, 2, 486 - label->width() - 4, 22);
    for (const auto& device : devices_) list_->addItem(device->Name());
    // Done before the signal is connected, so filling the list does not start a camera; the
    // explicit IniciaCamera call below does that once.
    list_->setCurrentIndex(0);
    list_->setToolTip(tr(Pt("Clique aqui para selecionar o dispositivo")));
    list_->setCursor(Qt::PointingHandCursor);
    video_ = new QLabel(w);
    video_->setObjectName(QStringLiteral("Video"));
    video_->setGeometry(0, 55, 487, 400);
    video_->setAlignment(Qt::AlignCenter);

    exibir_ = new QAction(tr(Pt("&Exibir")), w);
    exibir_->setObjectName(QStringLiteral("CAMExibir"));
    congelar_ = new QAction(tr(Pt("Con&gelar")), w);
    congelar_->setObjectName(QStringLiteral("CAMCongelar"));
    capturar_ = new QAction(tr(Pt("Ca&pturar")), w);
    capturar_->setObjectName(QStringLiteral("CAMCapturar"));
    int x = 2;
    // The buttons stand at 2, 99 and 196, one pixel apart.
    for (QAction* action : {exibir_, congelar_, capturar_}) {
        auto* button = new QToolButton(panel);
        // The button follows its action's text and enabled state, so the slots only need to switch
        // the actions.
        button->setDefaultAction(action);
        button->setObjectName(QStringLiteral("Btn") + action->objectName());
        button->setGeometry(x, 27, 96, 25);
        button->setCursor(Qt::PointingHandCursor);
        x += 97;
    }
    auto* cancel = new QPushButton(tr(Pt("&Cancelar")), panel);
    cancel->setObjectName(QStringLiteral("Cancelar"));
    cancel->setGeometry(390, 27, 96, 25);
    cancel->setToolTip(tr(Pt("Cancela o procedimento e fecha a janela")));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setIcon(MenuListaImagem(32));

    QObject::connect(exibir_, &QAction::triggered, w, Guarded([this] { CAMExibirExecute(); }));
    QObject::connect(congelar_, &QAction::triggered, w, Guarded([this] { CAMCongelarExecute(); }));
    QObject::connect(capturar_, &QAction::triggered, w, Guarded([this] { CAMCapturarExecute(); }));
    QObject::connect(cancel, &QPushButton::clicked, w, &QDialog::reject);
    QObject::connect(list_, &QComboBox::currentIndexChanged, w, Guarded([this] { IniciaCamera(); }));

    // Needs the list, the video label and the three actions, so it comes after all of them.
    IniciaCamera();
    w->exec();
    // The callback is removed and the device closed before the window is deleted, because a late
    // frame would draw into the deleted video label.
    if (device_ != nullptr) {
        device_->OnFrame = nullptr;
        device_->Close();
    }
    // Reset before devices_.clear() destroys the device it points to.
    device_ = nullptr;
    delete w;
    window_ = nullptr;
    list_ = nullptr;
    video_ = nullptr;
    exibir_ = congelar_ = capturar_ = nullptr;
    devices_.clear();
    // Tests the picture instead of the result of exec: cancelling or closing the window leaves it
    // null.
    if (captured_.isNull()) return false;
    captured = captured_;
    return true;
}

// Replaces picture only when an image was loaded or captured; every early return leaves it as it
// was. fileName stays empty for a camera picture or a cancelled choice.
void FotoClick(Services& services, CameraCapture& camera, vrd::data::TDataSet* dataset, QImage& picture, bool fit100,
               QString& fileName, QWidget* parent) {
    fileName.clear();
    // A dataset already being edited or inserted keeps its state. This happens before the choice
    // of source, and a null dataset is accepted.
    if (dataset != nullptr && dataset->State() != vrd::data::dsEdit && dataset->State() != vrd::data::dsInsert)
        dataset->Edit();
    OptionDialogs& options = services.Options();
    if (!options.GroupBoxDialog(QStringLiteral("SelImgOPC"), 1)) return;
    // An option of 0 or less means a file, a higher one the camera.
    if (options.OpcaoSelecionada <= 0) {
        QString path;
        if (!services.Dlg().OpenFile(services.Tr(Pt("Arquivo de imagem")),
                                     services.Tr(Pt("Arquivo de imagem")) +
                                         QStringLiteral("|*.bmp;*.jpg;*.jpeg;*.gif"),
                                     path))
            return;
        // Set before the checks, so the caller gets the path even when the file is missing or
        // cannot be read.
        fileName = path;
        if (!QFileInfo::exists(path)) {
            services.MSGNotFileExists(path);
            return;
        }
        QImage loaded;
        // The extension is compared in upper case, so "foto.bmp" counts as BMP. For other types
        // Qt's own loader is tried only if ImageAssignFile fails, and the result becomes 24-bit
        // RGB without transparency. fit100 affects only bitmaps.
        if (QFileInfo(path).suffix().toUpper() != QLatin1String("BMP")) {
            if (!ImageAssignFile(loaded, path) && !loaded.load(path)) return;
            picture = loaded.convertToFormat(QImage::Format_RGB888);
        } else {
            if (!loaded.load(path, "BMP")) return;
            picture = fit100 ? RedimensionaBitmap(loaded, 100, 100) : loaded;
        }
        return;
    }
    QImage captured;
    // The captured picture has already been through the 100 by 100 resize in CAMCapturarExecute.
    if (camera.CapturaCameraWin(parent, captured)) picture = captured;
}

}  // namespace quarvel
