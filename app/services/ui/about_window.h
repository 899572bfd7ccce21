#pragma once
// The about box "Sobre o Programa" (SobreWin): the program's icon, title,
// version, description, and the publisher's name, support address and
// site from the settings ("Web"/"Author", "Mail"/"Support", "Web"/"Site").
// The address opens the mail client to it; the site opens through the link
// dialog, whole. An empty address or site leaves its line empty.

#include <QString>

class QDialog;
class QWidget;

namespace quarvel {

class Mail;
class Services;
class Web;

class AboutBox {
public:
    AboutBox(Services& services, Mail& mail, Web& web) : services_(services), mail_(mail), web_(web) {}

    // Builds the window (not shown); the caller owns it.
    QDialog* Build(const QString& title, const QString& version, const QString& description, const QString& author,
                   const QString& email, const QString& website, QWidget* parent);
    // Shows it modally, then frees it.
    void SobreWin(const QString& title, const QString& version, const QString& description, const QString& author,
                  const QString& email, const QString& website, QWidget* parent);
    // The "Sobre o Programa" command.
    void MenuAjudaSobreExecute(QWidget* parent);
    void AbreSiteClick(const QString& website);
    void EmailContatoClick(const QString& email);

private:
    Services& services_;
    Mail& mail_;
    Web& web_;
};

}  // namespace quarvel
