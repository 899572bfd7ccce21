#pragma once
// Skins: a Qt style sheet kept in a ".skn" file the user picks, laid over
// every window of the program. Controls that carry the property "tag" 99
// keep their own look, and while the skins are off the main menu and the
// status bar (DesativaSkins, around the report previews) they keep theirs
// too: each rule of the sheet is narrowed to widgets marked as skinned,
// and the mark is given to every widget but those.
//
// Settings: "Config"/"Skin" is "Ativo" while a skin is in use and
// "Config"/"SkinPath" its file; "Web"/"Skins" the https folder the skins
// archive (CryptMSG::kSkinArchive) is fetched from (no download while it is
// empty).

#include <QObject>
#include <QString>

class QWidget;

namespace quarvel {

class Services;
class Web;

class Skins : public QObject {
    Q_OBJECT

public:
    // The property a control that keeps its own look carries, and its
    // value.
    static constexpr const char* kTagProperty = "tag";
    static constexpr int kUnskinnedTag = 99;

    Skins(Services& services, Web& web);
    ~Skins() override;

    // At start: the skin in use when "Skin" is "Ativo" and its file exists.
    void FormCreate();
    // ConfigSkinExecute's work (the frame of its item has run).
    void ConfigSkinExecute();
    // The sheet of file laid over the program; false when it cannot be
    // read.
    bool Apply(const QString& file);
    void Off();
    bool Active() const { return !sheet_.isEmpty(); }
    // The main menu and the status bar leave the skin, and come back.
    void DesativaSkins();
    void AtivaSkins();
    // The skins' file dialog starts here.
    QString DialogFolder;
    // The sheet as laid over the program: every rule narrowed to skinned
    // widgets.
    static QString Narrowed(const QString& sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Mark(QWidget* widget);
    void MarkAll();

    Services& services_;
    Web& web_;
    QString sheet_;
    bool menusOff_ = false;
};

}  // namespace quarvel
