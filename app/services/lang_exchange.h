#pragma once
// The translation editor's exchange of the dictionary: Export and Import
// through the shared dialogs' file choices, Send to the publisher's support
// address by mail, Download from the publisher's dictionary server
// ("Web"/"DictionaryServer" + "Langs/Quarvel/lang.lng"). Each first saves
// the editor's unsaved edits.

#include <QString>

namespace quarvel {

class Mail;
class Services;
class Web;

class LangExchange {
public:
    LangExchange(Services& services, Mail& mail, Web& web);

    // The file filter and the name the file dialogs start with.
    static QString Filter(Services& services);
    static constexpr const char* kFileName = "lang.lng";
    // The dictionary's address on the publisher's server (empty while no
    // server is configured: Download is off).
    QString DownloadUrl();

    // The dictionary written to a chosen file.
    void ExportarLang();
    // A chosen file loaded into the lists (the grid rebuilt, Save on); a
    // file that does not read raises the codec's error and keeps the lists.
    void ImportarLang();
    // After its question, the dictionary attached to a mail to the support
    // address (the user chooses the route).
    void EnviarLang();
    // After its question, the publisher's dictionary downloaded over the
    // file and loaded; a file without the dictionary's header is refused and
    // the lists kept. The windows are enabled again in every case.
    void BaixarLang();

private:
    void SaveFirst();

    Services& services_;
    Mail& mail_;
    Web& web_;
};

}  // namespace quarvel
