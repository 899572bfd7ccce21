#pragma once
// The camera capture that gives a guest a photo (CapturaCameraWin), and the
// photo command (FotoClick) that takes it from a picture file or from the
// camera.
//
// The video-input devices come through CameraSystem, each a FrameSource:
// the program's own (Qt Multimedia, when the build has it; otherwise
// there is none and the capture says so), or a test's fake. The capture
// window lists the devices, shows the chosen one's frames, and binds its
// three actions: "&Exibir" runs the preview, "Con&gelar" pauses it,
// "Ca&pturar" takes the current frame at 100 × 100 and closes the window.

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QWidget;

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

class Services;

// One video-input device.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual QString Name() const = 0;
    // Binds the device for a preview (IniciaCamera); false when it cannot.
    virtual bool Open() = 0;
    // Frames flow; false when the device cannot run.
    virtual bool Run() = 0;
    virtual void Pause() = 0;
    virtual void Close() = 0;
    // The frame shown last (null before any).
    virtual QImage Frame() const = 0;
    // Each new frame, on the user-interface thread.
    std::function<void(const QImage&)> OnFrame;
};

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    virtual std::vector<std::unique_ptr<FrameSource>> Devices() = 0;
};

// The program's cameras: Qt Multimedia's video inputs when the build has
// it, none otherwise.
std::unique_ptr<CameraSystem> SystemCameras();

class CameraCapture {
public:
    CameraCapture(Services& services, CameraSystem& cameras) : services_(services), cameras_(cameras) {}

    // CapturaCameraWin: true when a picture was captured (into captured,
    // 100 × 100). Without a device: the message, and no window.
    bool CapturaCameraWin(QWidget* parent, QImage& captured);

    // The window's actions (while it is open).
    void IniciaCamera();
    void CAMExibirExecute();
    void CAMCongelarExecute();
    void CAMCapturarExecute();
    QDialog* Window() const { return window_; }
    QAction* Exibir() const { return exibir_; }
    QAction* Congelar() const { return congelar_; }
    QAction* Capturar() const { return capturar_; }

private:
    Services& services_;
    CameraSystem& cameras_;
    std::vector<std::unique_ptr<FrameSource>> devices_;
    FrameSource* device_ = nullptr;
    QDialog* window_ = nullptr;
    QComboBox* list_ = nullptr;
    QLabel* video_ = nullptr;
    QAction* exibir_ = nullptr;
    QAction* congelar_ = nullptr;
    QAction* capturar_ = nullptr;
    QImage captured_;
};

// FotoClick: asks "SelImgOPC"; a picture file (a JPG or other picture as a
// full-size bitmap, a BMP as it is or at 100 × 100 with fit100; a missing
// file gives "O arquivo ... não existe!") or the camera. dataset, when
// given, is put in edit mode first. fileName: the file chosen (empty for
// the camera). Cancel changes nothing.
void FotoClick(Services& services, CameraCapture& camera, vrd::data::TDataSet* dataset, QImage& picture, bool fit100,
               QString& fileName, QWidget* parent = nullptr);

}  // namespace quarvel
