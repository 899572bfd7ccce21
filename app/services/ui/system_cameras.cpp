// The program's own cameras: the video inputs Qt Multimedia finds, when
// the build has it; none otherwise (the capture then says so).
//
// A device's preview is a capture session that sends the camera's frames
// to a video sink. The sink may deliver them on a thread of the media
// backend; they reach the capture on the user-interface thread, turned
// into pictures there. Congelar stops the camera and keeps the last frame,
// which Capturar takes; Exibir starts it again.

#include "app/services/ui/camera.h"

#ifdef QUARVEL_WITH_MULTIMEDIA
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#endif

namespace quarvel {

namespace {

#ifdef QUARVEL_WITH_MULTIMEDIA

class QtCamera : public FrameSource {
public:
    explicit QtCamera(const QCameraDevice& device) : device_(device) {}
    ~QtCamera() override { Close(); }

    QString Name() const override { return device_.description(); }

    bool Open() override {
        Close();
        camera_ = std::make_unique<QCamera>(device_);
        sink_ = std::make_unique<QVideoSink>();
        session_ = std::make_unique<QMediaCaptureSession>();
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink_.get());
        // The sink is the receiver's context: a frame sent from another
        // thread is queued to this one, and none arrives after Close.
        QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(), [this](const QVideoFrame& frame) {
            if (!running_ || !frame.isValid()) return;
            QImage image = frame.toImage();
            if (image.isNull()) return;
            frame_ = std::move(image);
            if (OnFrame) OnFrame(frame_);
        });
        return camera_->isAvailable();
    }

    bool Run() override {
        if (camera_ == nullptr || !camera_->isAvailable()) return false;
        running_ = true;
        camera_->start();
        if (camera_->error() == QCamera::NoError) return true;
        running_ = false;
        camera_->stop();
        return false;
    }

    void Pause() override {
        running_ = false;
        if (camera_ != nullptr) camera_->stop();
    }

    void Close() override {
        running_ = false;
        if (camera_ != nullptr) camera_->stop();
        // The session lets go of the camera and the sink before they go.
        session_.reset();
        sink_.reset();
        camera_.reset();
    }

    QImage Frame() const override { return frame_; }

private:
    QCameraDevice device_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaCaptureSession> session_;
    bool running_ = false;
    QImage frame_;
};

class QtCameras : public CameraSystem {
public:
    std::vector<std::unique_ptr<FrameSource>> Devices() override {
        std::vector<std::unique_ptr<FrameSource>> list;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) list.push_back(std::make_unique<QtCamera>(device));
        return list;
    }
};

#else

class NoCameras : public CameraSystem {
public:
    std::vector<std::unique_ptr<FrameSource>> Devices() override { return {}; }
};

#endif

}  // namespace

std::unique_ptr<CameraSystem> SystemCameras() {
#ifdef QUARVEL_WITH_MULTIMEDIA
    return std::make_unique<QtCameras>();
#else
    return std::make_unique<NoCameras>();
#endif
}

}  // namespace quarvel
