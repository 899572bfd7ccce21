// The camera capture with a fake device, offscreen: no device gives the
// message and no window; with one, Exibir, Congelar and Capturar follow
// their enabled states and give a 100 x 100 picture. The photo command
// from a picture file or the camera.

#include "app/services/ui/camera.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPushButton>

#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

// A device whose frames are a 320 x 240 gradient; it counts its calls.
struct FakeDevice : FrameSource {
    QString name;
    int opens = 0, runs = 0, pauses = 0;
    // Counted by the system: the capture frees its devices.
    int& closes;
    bool running = false;
    QImage frame;
    FakeDevice(QString n, int& closesOut) : name(std::move(n)), closes(closesOut) {}
    QString Name() const override { return name; }
    // Opening does not fail in this fake; the count tells the test which device was started.
    bool Open() override {
        ++opens;
        return true;
    }
    // Delivers one frame before returning, so tests need no timer or event loop to have a picture.
    // The 4:3 size means that the capture has to change the shape to reach 100 x 100.
    bool Run() override {
        ++runs;
        running = true;
        frame = QImage(320, 240, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        if (OnFrame) OnFrame(frame);
        return true;
    }
    // Keeps the last frame, so Frame() still has a picture to give after a freeze.
    void Pause() override {
        ++pauses;
        running = false;
    }
    void Close() override { ++closes; }
    QImage Frame() const override { return frame; }
};

// Lists as many fake devices as the test sets in devices. It must outlive them, because each one
// counts its Close calls in the closes field here.
struct FakeCameras : CameraSystem {
    int devices = 1;
    int closes = 0;
    // Pointers without ownership, valid only while the capture keeps its devices. After the window
    // closes, a test should read closes and leave these alone.
    std::vector<FakeDevice*> made;
    std::vector<std::unique_ptr<FrameSource>> Devices() override {
        std::vector<std::unique_ptr<FrameSource>> list;
        for (int i = 0; i < devices; ++i) {
            auto d = std::make_unique<FakeDevice>(QString("Câmera %1").arg(i + 1), closes);
            // Taken before the move, which leaves d empty.
            made.push_back(d.get());
            list.push_back(std::move(d));
        }
        return list;
    }
};

struct States {
    bool exibir, congelar, capturar;
};
// Reads the three buttons' enabled states at this moment; call it again after each trigger to see
// the change.
States Of(CameraCapture& c) { return {c.Exibir()->isEnabled(), c.Congelar()->isEnabled(), c.Capturar()->isEnabled()}; }

class CameraTest : public ::testing::Test {
protected:
    QApplication& app = test::App();
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services{settings, dialogs, screen};
    FakeCameras cameras;
    // Declared last because it keeps using services and cameras, which are therefore destroyed
    // after it.
    CameraCapture capture{services, cameras};
};

TEST_F(CameraTest, NoDeviceGivesTheMessageAndNoWindow) {
    cameras.devices = 0;
    // The expected message is scripted before the call, since the dialog is answered while the
    // call runs.
    dialogs.ExpectMessage(QString::fromUtf8("Nenhuma câmera foi detectada"));
    QImage picture;
    EXPECT_FALSE(capture.CapturaCameraWin(nullptr, picture));
    dialogs.Verify();
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(capture.Window(), nullptr);
}

// The program's own cameras (Qt Multimedia's video inputs, or none in a
// build without it) on a machine without a camera, offscreen: the listing
// comes back empty, and the capture takes the same no-camera path.
TEST_F(CameraTest, TheSystemsCamerasWithNoDeviceGiveTheMessageAndNoWindow) {
    // Owns the camera system and is declared before the capture that uses it, so it is destroyed
    // later.
    std::unique_ptr<CameraSystem> system = SystemCameras();
    if (!system->Devices().empty()) GTEST_SKIP() << "this machine has a camera";
    CameraCapture own(services, *system);
    dialogs.ExpectMessage(QString::fromUtf8("Nenhuma câmera foi detectada"));
    QImage picture;
    EXPECT_FALSE(own.CapturaCameraWin(nullptr, picture));
    dialogs.Verify();
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(own.Window(), nullptr);
}

TEST_F(CameraTest, ShowFreezeCaptureGiveAHundredSquarePicture) {
    // Two devices are offered, but the count of closes after the run must be 1: only the one in
    // use was started.
    cameras.devices = 2;
    bool ran = false;
    test::WhenModal([&](QWidget* w) {
        ran = true;
        EXPECT_EQ(w->windowTitle(), "Captura de Imagem");
        // Safe to use only inside this handler, because the capture frees the device when it is
        // done.
        FakeDevice& first = *cameras.made[0];
        EXPECT_EQ(first.opens, 1) << "the first device starts";
        auto s = Of(capture);
        EXPECT_TRUE(s.exibir && !s.congelar && !s.capturar);
        // The order is fixed by the enabled states: show allows freeze, and only freeze allows
        // capture. After a freeze, show is enabled again too, so the user can try another picture.
        capture.Exibir()->trigger();
        s = Of(capture);
        EXPECT_TRUE(!s.exibir && s.congelar && !s.capturar);
        EXPECT_TRUE(first.running);
        test::Screenshot(*w, "camera_window_fake_device");
        capture.Congelar()->trigger();
        s = Of(capture);
        EXPECT_TRUE(s.exibir && !s.congelar && s.capturar);
        EXPECT_EQ(first.pauses, 1);
        // Also ends the dialog; nothing else in this handler closes it, and the call below returns
        // true.
        capture.Capturar()->trigger();
    });
    QImage picture;
    EXPECT_TRUE(capture.CapturaCameraWin(nullptr, picture));
    EXPECT_TRUE(ran);
    EXPECT_EQ(picture.size(), QSize(100, 100));
    EXPECT_EQ(cameras.closes, 1) << "the device in use is closed";
    EXPECT_EQ(capture.Window(), nullptr);
}

TEST_F(CameraTest, CancelCapturesNothing) {
    // Leaves without showing or capturing anything, so the call must return false and leave the
    // picture null.
    test::WhenModal([&](QWidget* w) { w->findChild<QPushButton*>("Cancelar")->click(); });
    QImage picture;
    EXPECT_FALSE(capture.CapturaCameraWin(nullptr, picture));
    EXPECT_TRUE(picture.isNull());
}

TEST_F(CameraTest, FotoClickFromAFileOrTheCamera) {
    vrd::test::TempDir dir;
    const QString jpg = QString::fromStdString(dir.File("foto.jpg"));
    const QString bmp = QString::fromStdString(dir.File("logo.bmp"));
    QImage source(400, 300, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(jpg, "JPG"));
    ASSERT_TRUE(source.save(bmp, "BMP"));
    // Scripts the answer to the source question: index 0 is a picture file, 1 is the camera, and
    // ok false is a cancelled box.
    auto choose = [&](int index, bool ok = true) {
        DialogAnswer a;
        a.Kind = DialogKind::GroupBox;
        a.Index = index;
        a.Ok = ok;
        dialogs.Expect(a);
    };
    // Scripts the path picked in the file dialog. It goes after choose, in the order in which
    // FotoClick asks.
    auto file = [&](const QString& path) {
        DialogAnswer a;
        a.Kind = DialogKind::OpenFile;
        a.Text = path;
        dialogs.Expect(a);
    };
    QImage picture;
    QString fileName;
    choose(0);
    file(jpg);
    FotoClick(services, capture, nullptr, picture, true, fileName);
    EXPECT_EQ(picture.size(), QSize(400, 300)) << "a JPG keeps its size";
    EXPECT_EQ(fileName, jpg);

    choose(0);
    file(bmp);
    FotoClick(services, capture, nullptr, picture, true, fileName);
    // The same 400 x 300 source saved as a BMP is brought down to 100 x 100, unlike the JPG above.
    EXPECT_EQ(picture.size(), QSize(100, 100));

    const QString missing = QString::fromStdString(dir.File("nada.jpg"));
    choose(0);
    file(missing);
    dialogs.ExpectMessage(QString::fromUtf8("não existe!"));
    FotoClick(services, capture, nullptr, picture, true, fileName);
    // Still the size left by the BMP step: a missing file gives the message and does not touch the
    // picture.
    EXPECT_EQ(picture.size(), QSize(100, 100)) << "unchanged";

    // A cancelled question opens no file dialog, so none is scripted. The picture stays, but the
    // file name comes back empty.
    choose(0, false);
    FotoClick(services, capture, nullptr, picture, false, fileName);
    EXPECT_EQ(picture.size(), QSize(100, 100));
    EXPECT_EQ(fileName, "");

    // The camera route.
    choose(1);
    // Runs inside the camera window that FotoClick opens, so it is registered before that call.
    test::WhenModal([&](QWidget*) {
        capture.Exibir()->trigger();
        capture.Congelar()->trigger();
        capture.Capturar()->trigger();
    });
    // Starts at 10 x 10, so a size of 100 x 100 afterwards can come only from the captured frame.
    QImage none(10, 10, QImage::Format_RGB32);
    FotoClick(services, capture, nullptr, none, false, fileName);
    EXPECT_EQ(none.size(), QSize(100, 100));
    dialogs.Verify();
}

}  // namespace
}  // namespace quarvel
