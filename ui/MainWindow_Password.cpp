// Passwords: the password set for the additions, the question for an encrypted entry's
// password and the status bar's mark.
#include "ui/MainWindow.h"
#include "views/Messages.h"

#include <QAction>
#include <QLabel>

// Routes the archive's password requests to ArchivePasswordAsked, whose Password and Cancel
// references carry the answer back, then brings the status bar's mark in line with the archive's
// current setting.
void TMainWindow::BindPasswordCommands()
{
    Bind(SetPasswordAction, &TMainWindow::SetPasswordClicked);
    Archive->OnPassword = [this](TZipArchive *Sender, const std::string &EntryName,
                                 TPassword &Password, bool &Cancel) {
        ArchivePasswordAsked(Sender, EntryName, Password, Cancel);
    };
    UpdatePasswordMark();
}

void TMainWindow::SetPasswordClicked()
{
    if (!Archive->IsZipFile()) {
        FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Stop"),
                          QStringLiteral("Nessun archivio zip aperto."), QMessageBox::Ok);
        return;
    }
    // Filled in by AskPassword; a cancelled prompt returns below before the archive's password or
    // the mark is touched.
    TPassword password;
    TEncryptionKind kind = ekAes;
    if (!FPrompts->AskPassword(this, QStringLiteral("Imposta password"),
                               QStringLiteral("I file aggiunti a questo archivio saranno cifrati "
                                              "con questa password. Lasciare vuoto per "
                                              "aggiungere i file senza password."),
                               true, password, kind))
        return;
    // An empty password turns encryption of the additions off, and the kind chosen with it is
    // ignored.
    if (password.Empty())
        Archive->ClearPassword();
    else
        Archive->SetPassword(password, kind);
    UpdatePasswordMark();
}

void TMainWindow::ArchivePasswordAsked(TZipArchive *, const std::string &EntryName,
                                       TPassword &Password, bool &Cancel)
{
    // The user chose to skip the rest of this command's encrypted entries.
    if (FSkipPasswords) {
        Cancel = true;
        return;
    }
    const QString name = QString::fromStdString(EntryName);
    // Asked again for the same entry: the password given last did not open it.
    const QString text = name == FPasswordAsked
                             ? QStringLiteral("Password errata per \"%1\". Riprovare:").arg(name)
                             : QStringLiteral("Il file \"%1\" è protetto da password. "
                                              "Inserire la password:")
                                   .arg(name);
    TEncryptionKind unused = ekAes;
    bool skipAll = false;
    Cancel = !FPrompts->AskPassword(this, QStringLiteral("Password"), text, false, Password, unused,
                                    &skipAll);
    // Set only when the prompt was refused with skip-all; while it is set, the check at the top
    // answers each request with Cancel and shows no prompt.
    FSkipPasswords = Cancel && skipAll;
    // Lets a repeated request be worded as a wrong password: "a.txt" first gets the plain
    // question, and after an answer the next request for it gets "Password errata". A cancel
    // empties the name, so a later request starts afresh.
    FPasswordAsked = Cancel ? QString() : name;
}

// Does nothing while there is no PasswordMark. Text and visibility both follow AddEncryption(), so
// this has to run again after the archive's password setting changes.
void TMainWindow::UpdatePasswordMark()
{
    if (!PasswordMark)
        return;
    switch (Archive->AddEncryption()) {
    case ekAes:
        PasswordMark->setText(QStringLiteral("Cifratura AES-256"));
        break;
    case ekZipCrypto:
        PasswordMark->setText(QStringLiteral("Cifratura ZipCrypto (debole)"));
        break;
    default:
        PasswordMark->clear();
        break;
    }
    PasswordMark->setVisible(Archive->AddEncryption() != ekNone);
}

QString TMainWindow::SkippedText(const EPasswordSkipped &Skipped)
{
    return ItalianMessage(Skipped);
}
