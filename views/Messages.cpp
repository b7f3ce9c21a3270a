#include "views/Messages.h"

#include <QRegularExpression>

namespace {

// The C library's texts for the errors that reach a user (full disk, no permission, ...).
QString ItalianSystemError(const QString &Text)
{
    static const struct
    {
        const char *English, *Italian;
    } kErrors[] = {
        {"No such file or directory", "file o cartella inesistente"},
        {"Permission denied", "permesso negato"},
        {"Operation not permitted", "operazione non permessa"},
        {"No space left on device", "spazio esaurito sul disco"},
        {"Disk quota exceeded", "quota del disco superata"},
        {"Read-only file system", "file system in sola lettura"},
        {"Is a directory", "è una cartella"},
        {"Not a directory", "non è una cartella"},
        {"File exists", "il file esiste già"},
        {"File name too long", "nome troppo lungo"},
        {"Too many levels of symbolic links", "troppi collegamenti simbolici"},
        {"Input/output error", "errore di input/output"},
        {"File too large", "file troppo grande"},
        {"Text file busy", "file in uso"},
        {"Device or resource busy", "dispositivo o risorsa occupati"},
        {"Cannot allocate memory", "memoria insufficiente"},
        {"Too many open files", "troppi file aperti"},
        {"Invalid argument", "argomento non valido"},
        {"Success", "nessun errore segnalato"},
    };
    for (const auto &error : kErrors)
        if (Text == QLatin1String(error.English))
            return QString::fromUtf8(error.Italian);
    return Text;
}

} // namespace

QString ItalianMessage(const QString &Text)
{
    // %1 is the first captured group, %2 the second one, a system error text.
    static const struct
    {
        const char *Pattern, *Italian;
    } kMessages[] = {
        {R"(^Cannot extract (".*"): the name leads outside the target folder$)",
         "Impossibile estrarre %1: il nome porta fuori dalla cartella di destinazione"},
        {R"(^Cannot extract these entries: (.*): the name leads outside the target folder$)",
         "Impossibile estrarre questi elementi: %1: i nomi portano fuori dalla cartella di "
         "destinazione"},
        {R"(^Cannot create file (".*"): (.*)$)", "Impossibile creare il file %1: %2"},
        {R"(^Cannot open file (".*"): (.*)$)", "Impossibile aprire il file %1: %2"},
        {R"(^Cannot create folder (".*"): (.*)$)", "Impossibile creare la cartella %1: %2"},
        {R"(^Cannot create a temporary file in (".*"): (.*)$)",
         "Impossibile creare un file temporaneo in %1: %2"},
        {R"(^Cannot replace (".*"): (.*)$)", "Impossibile sostituire %1: %2"},
        {R"(^Cannot read the size of (".*"): (.*)$)",
         "Impossibile leggere la dimensione di %1: %2"},
        {R"(^Cannot change the size of (".*"): (.*)$)",
         "Impossibile cambiare la dimensione di %1: %2"},
        {R"(^Cannot change the size of (".*")$)", "Impossibile cambiare la dimensione di %1"},
        {R"(^Cannot flush (".*"): (.*)$)", "Impossibile scrivere su disco %1: %2"},
        {R"(^Cannot write (".*"): the archive is open read-only$)",
         "Impossibile scrivere %1: l'archivio è aperto in sola lettura"},
        {R"(^Stream read error$)", "Errore di lettura del file"},
        {R"(^Stream write error$)", "Errore di scrittura del file"},
        {R"(^No archive is open$)", "Nessun archivio aperto"},
        {R"(^Invalid compressed data: (.*)$)", "Dati compressi non validi: %1"},
        {R"(^Out of memory while decompressing$)", "Memoria insufficiente per la decompressione"},
        {R"(^Cannot initialize the decompressor$)", "Impossibile avviare la decompressione"},
        {R"(^The compressed data need a dictionary larger than 256 MiB$)",
         "I dati compressi richiedono un dizionario più grande di 256 MiB"},
        {R"(^Cannot start deflating$)", "Impossibile avviare la compressione"},
        {R"(^Deflate failed$)", "Compressione non riuscita"},
        {R"(^Invalid argument to date encode$)", "Data non valida"},
        {R"(^Strong encryption is not supported$)", "La cifratura forte non è supportata"},
        {R"(^Cannot obtain random bytes for encryption$)",
         "Impossibile ottenere byte casuali per la cifratura"},
        {R"(^Invalid AES extra field: (.*)$)", "Campo extra AES non valido: %1"},
        {R"(^Encrypted data too short: (.*)$)", "Dati cifrati troppo corti: %1"},
        {R"(^AES-encrypted entry without the encryption flag$)",
         "Elemento cifrato AES senza il flag di cifratura"},
        {R"(^AES-encrypted entry without its AES extra field$)",
         "Elemento cifrato AES senza il suo campo extra AES"},
    };
    for (const auto &message : kMessages) {
        const QRegularExpression pattern(QString::fromUtf8(message.Pattern),
                                         QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = pattern.match(Text);
        if (!match.hasMatch())
            continue;
        const QString italian = QString::fromUtf8(message.Italian);
        // One pass over both: a name holding "%2" stays as it is.
        if (pattern.captureCount() >= 2)
            return italian.arg(match.captured(1), ItalianSystemError(match.captured(2)));
        if (pattern.captureCount() == 1)
            return italian.arg(match.captured(1));
        return italian;
    }
    return Text;
}
