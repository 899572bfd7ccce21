/*
 * Moves the phrase dictionary in and out of the program through file dialogs, mail and a web
 * download. Pending editor changes are saved before the user is asked anything, and a refusal ends
 * the action there. Export writes the lists held in memory, while mail attaches the dictionary
 * file on disk. A chosen file and a finished download both end in CarregaLangSeExiste, which
 * brings the new content into the lists.
 */
#include "app/services/lang_exchange.h"

#include "app/services/lang_dictionary.h"
#include "app/services/lang_setup.h"
#include "app/services/mail.h"
#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "app/services/web.h"

namespace quarvel {

LangExchange::LangExchange(Services& services, Mail& mail, Web& web) : services_(services), mail_(mail), web_(web) {}

QString LangExchange::Filter(Services& services) {
    return services.Tr(Pt("Arquivo de linguagem")) + QStringLiteral("|*.lng");
}

QString LangExchange::DownloadUrl() {
    QString server = NetSettings::Read(services_.Config()).DictionaryServer.trimmed();
    if (server.isEmpty()) return {};
    // The setting may be given with or without its final slash; either way one slash stands before
    // "Langs".
    if (!server.endsWith(QLatin1Char('/'))) server += QLatin1Char('/');
    return server + QStringLiteral("Langs/Quarvel/lang.lng");
}

void LangExchange::SaveFirst() {
    LangSetup& setup = services_.Languages();
    if (setup.SaveEnabled()) setup.GravaDicionario();
}

void LangExchange::ExportarLang() {
    SaveFirst();
    // The path goes into the dialog as the proposed name and comes back as the user's choice.
    QString path = QLatin1String(kFileName);
    if (!services_.Dlg().SaveFile(services_.Tr(Pt("Salvar arquivo de linguagem como...")), Filter(services_), path))
        return;
    WriteDictionary(services_.Lang(), path);
}

void LangExchange::ImportarLang() {
    SaveFirst();
    QString path = QLatin1String(kFileName);
    if (!services_.Dlg().OpenFile(services_.Tr(Pt("Abrir arquivo de linguagem...")), Filter(services_), path))
        return;
    CarregaLangSeExiste(services_, path);
}

void LangExchange::EnviarLang() {
    SaveFirst();
    if (services_.Dlg().ShowMessageDlg(
            services_.Tr(Pt("Você deseja enviar as suas correções de idioma para o autor deste programa?")),
            kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        return;
    MailDraft draft;
    const QString support = NetSettings::Read(services_.Config()).SupportAddress.trimmed();
    // Without a configured address the draft still goes on, with its recipient list empty.
    if (!support.isEmpty()) draft.Recipients << support;
    draft.Subject = services_.Tr(Pt("Revisão de idiomas"));
    draft.Body = services_.Tr(Pt("Perdanova")) + QLatin1Char(' ') + services_.GetVersion();
    mail_.SendEmail(true, services_.Languages().DictionaryPath(), draft);
}

void LangExchange::BaixarLang() {
    const QString url = DownloadUrl();
    // This comes before SaveFirst, so without a server nothing is saved and no question appears.
    if (url.isEmpty()) return;
    SaveFirst();
    if (services_.Dlg().ShowMessageDlg(services_.Tr(Pt("Você deseja substituir o seu dicionário de idiomas atual "
                                                       "pelo existente no site do autor deste programa?")),
                                       kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        return;
    MainWindowSeam* main = services_.MainWindow();
    if (main != nullptr) main->WinDisable();
    // Enables the main window again from its destructor, so the early return after a failed
    // download and an exception are covered as well as the normal end. It tolerates a null window,
    // as the disabling above does.
    struct Enable {
        MainWindowSeam* main;
        ~Enable() {
            if (main != nullptr) main->WinEnable();
        }
    } enable{main};
    DownloadCheck check;
    // The length is explicit: one length byte and eight characters make 9. The same bytes are
    // kHeader in lang_file.cpp, so the two must change together.
    check.Header = QByteArray("\x08LMDSLL30", 9);
    const QString path = services_.Languages().DictionaryPath();
    if (!web_.BaixarArquivo(url, path, check)) return;
    CarregaLangSeExiste(services_, path);
}

}  // namespace quarvel
