/*
 * Turns error records, exceptions, counts and undo labels into the Italian sentences shown to the
 * user. An exception enters at ItalianMessage; when it carries a TErrorInfo, ItalianErrorMessage
 * picks a sentence by its code and fills it from the record's name, numbers, system error or list
 * of items. The helpers in the first unnamed namespace build the parts that several sentences
 * share, and ExtractMessage leads back into ItalianErrorMessage through ItemReason when an item's
 * reason has no short phrase. TestFaultMessage starts from the same record but prefers short
 * phrases over whole sentences. The functions share no changing state and can be called in any
 * order; the one table kept between calls is constant.
 */
#include "views/Messages.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// The quote marks come from here, so a template that takes a quoted name has a bare %1 and must
// not add its own. The name is shortened while it is still a std::string and then read as UTF-8.
QString Quoted(const std::string &Name)
{
    // An empty name still gives the two quote marks, never an empty string; QuotedNames counts on
    // this.
    return QStringLiteral("\"%1\"").arg(QString::fromStdString(ShortenedName(Name)));
}

// "What "name": the system's reason", as the window has always put a failed call.
QString SystemMessage(const QString &What, const TErrorInfo &Info)
{
    // One pass over both: a name holding "%2" stays as it is.
    return What.arg(Quoted(Info.Name), ItalianSystemError(Info.SystemError));
}

// The system's reason, or Otherwise when the call failed without one (a short read or write).
QString ReasonOr(const TErrorInfo &Info, const QString &Otherwise)
{
    // Zero stands for "no system reason", so a caller that can meet a short read or write comes
    // through here; SystemMessage does not, and for 0 it shows the table's own words for that
    // number.
    return Info.SystemError != 0 ? ItalianSystemError(Info.SystemError) : Otherwise;
}

// Short is the reason used when the call failed without a system error. With name "a.zip" and no
// system error, a read gives: Errore di lettura del file "a.zip": il file finisce prima del
// previsto.
QString StreamMessage(const QString &What, const TErrorInfo &Info, const QString &Short)
{
    // A stream without a name gets What alone: neither the system's reason nor Short is added.
    if (Info.Name.empty())
        return What;
    // The three values go in with one arg call, so a percent sign followed by a digit inside the
    // name is not taken for a place to fill.
    return QStringLiteral("%1 %2: %3").arg(What, Quoted(Info.Name), ReasonOr(Info, Short));
}

// Names joined by a comma and a blank, in the order of Items; an empty list gives an empty string.
QString QuotedNames(const std::vector<TErrorItem> &Items)
{
    QString text;
    // The emptiness of the text tells the first item from the later ones. This holds even when the
    // first name is empty, because Quoted has by then added its quote marks.
    for (const TErrorItem &item : Items)
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + Quoted(item.Name);
    return text;
}

// Which fields of an entry's local header contradict its central record (TRecordField bits).
QString RecordsDisagreeMessage(std::int64_t Fields)
{
    // The words follow the order of the table below, not the order of the bits' values: rfMethod
    // and rfSizes together give "metodo, dimensioni". Bits that are not in the table are passed
    // over.
    QString named;
    for (const auto &[field, word] : {std::pair{rfMethod, "metodo"}, std::pair{rfCrc, "CRC-32"},
                                      std::pair{rfSizes, "dimensioni"}})
        if (Fields & field)
            named += (named.isEmpty() ? QString() : QStringLiteral(", ")) + QString(word);
    return QStringLiteral("l'intestazione locale contraddice il record centrale (%1)").arg(named);
}

// Why one entry was not extracted, as a phrase to follow its name; Plural when it stands for
// several entries. Empty for an error that is no such reason: its whole message follows.
QString EntryReason(const TErrorInfo &Info, bool Plural)
{
    // The three data codes and the two codes about a link's length or missing target read the same
    // for one entry or several, so Plural changes nothing there. A code added here also changes
    // ItemReason and TestFaultMessage, which then stop falling back to the whole message for it.
    switch (Info.Code) {
    case ecDataShort:
        return QStringLiteral("i dati finiscono prima della dimensione dell'elemento");
    case ecDataNotFound:
        return QStringLiteral("i dati dell'elemento non si trovano");
    case ecCrcMismatch:
        return QStringLiteral("i dati non superano il controllo CRC-32");
    case ecLinkTooLong:
        return QStringLiteral("la destinazione del collegamento è troppo lunga");
    case ecLinkNoTarget:
        return QStringLiteral("il collegamento non ha una destinazione");
    case ecLinkOutside:
        return Plural
                   ? QStringLiteral("i collegamenti portano fuori dalla cartella di destinazione")
                   : QStringLiteral("il collegamento porta fuori dalla cartella di destinazione");
    case ecNameOutside:
        return Plural ? QStringLiteral("i nomi portano fuori dalla cartella di destinazione")
                      : QStringLiteral("il nome porta fuori dalla cartella di destinazione");
    case ecNameHoldsNul:
        return Plural ? QStringLiteral("i nomi contengono un byte nullo")
                      : QStringLiteral("il nome contiene un byte nullo");
    case ecNameTwice:
        return Plural ? QStringLiteral("elementi precedenti hanno già gli stessi nomi")
                      : QStringLiteral("un elemento precedente ha già lo stesso nome");
    default:
        // The empty string is a signal, not a text to show: ItemReason and TestFaultMessage test
        // for it and take ItalianErrorMessage instead.
        return {};
    }
}

// The short phrase when the error has one, else its whole message. The whole message may name a
// file itself and has no plural form, so Plural has no effect on it.
QString ItemReason(const TErrorInfo &Info, bool Plural)
{
    const QString reason = EntryReason(Info, Plural);
    return reason.isEmpty() ? ItalianErrorMessage(Info) : reason;
}

// Every entry a run left out or could not write, in the order met: a reason they all share is
// said once.
QString ExtractMessage(const TErrorInfo &Info)
{
    const std::vector<TErrorItem> &items = Info.Items;
    const QString intro = QStringLiteral("Impossibile estrarre questi elementi:");
    // This must come before items.front() below, which is undefined on an empty vector.
    if (items.empty())
        return intro;
    // Reasons are compared as finished text, not by code. Two files that could not be created
    // share a code, but their whole messages hold different names, so they count as different
    // reasons and get a line of their own. The singular form is used throughout, so that the
    // number of items does not affect the comparison.
    const QString first = ItemReason(items.front().Reason, false);
    bool sameReason = true;
    for (const TErrorItem &item : items)
        sameReason = sameReason && ItemReason(item.Reason, false) == first;
    if (sameReason) {
        // The shared reason is asked for again because its wording may depend on the count. Two
        // entries with ecNameTwice compare equal as "un elemento precedente ha già lo stesso
        // nome", but are shown with "elementi precedenti hanno già gli stessi nomi".
        const QString reason = ItemReason(items.front().Reason, items.size() > 1);
        return items.size() == 1
                   ? QStringLiteral("Impossibile estrarre %1: %2").arg(QuotedNames(items), reason)
                   : QStringLiteral("%1 %2: %3").arg(intro, QuotedNames(items), reason);
    }
    // With differing reasons the introduction is followed by one line per item, its name and then
    // its reason in the singular, since each line speaks of one entry.
    QString text = intro;
    for (const TErrorItem &item : items)
        text += QStringLiteral("\n%1: %2").arg(Quoted(item.Name), ItemReason(item.Reason, false));
    return text;
}

// One item gets a full sentence around its name; otherwise the names follow the sentence as a
// list, so that its length does not push the reason out of sight.
QString SkippedMessage(const TErrorInfo &Info)
{
    return Info.Items.size() == 1
               ? QStringLiteral("Il file %1 non è stato estratto: manca la password.")
                     .arg(QuotedNames(Info.Items))
               : QStringLiteral("Questi file non sono stati estratti: manca la password: %1")
                     .arg(QuotedNames(Info.Items));
}

// Why one entry was not extracted, said on its own: the entry is named when it is known.
QString EntryMessage(const TErrorInfo &Info)
{
    // The codes that ItalianErrorMessage sends here have a phrase in EntryReason, so the reason is
    // not empty. A code added to that group needs a phrase there too, or the sentence would end
    // after the colon.
    const QString reason = EntryReason(Info, false);
    if (Info.Name.empty())
        return reason.left(1).toUpper() + reason.mid(1);
    // A failed CRC-32 check has a sentence of its own that speaks of the data, not of an
    // extraction that was impossible.
    if (Info.Code == ecCrcMismatch)
        return QStringLiteral("I dati di %1 non superano il controllo CRC-32")
            .arg(Quoted(Info.Name));
    return QStringLiteral("Impossibile estrarre %1: %2").arg(Quoted(Info.Name), reason);
}

} // namespace

// The caller passes the folder but no error number, so the sentence lists the possible causes
// together.
QString TempFolderMessage(const QString &Parent)
{
    return QStringLiteral("Impossibile creare una cartella per le copie temporanee in \"%1\": "
                          "la cartella non esiste, è piena o non vi si può scrivere.")
        .arg(QDir::toNativeSeparators(Parent));
}

// Looks the number up in a fixed table, so the wording does not depend on the system's language. A
// number that is not in the table is still shown, as a number, and the result is never empty.
QString ItalianSystemError(int Error)
{
    // The symbolic names keep the table right where the numbers differ between systems. The search
    // stops at the first match, so of two rows with an equal number the later one would never be
    // reached. The row for 0 serves callers such as SystemMessage that do not test for a missing
    // error first.
    static const struct
    {
        int Number;
        const char *Italian;
    } kErrors[] = {
        {0, "nessun errore segnalato"},
        {ENOENT, "file o cartella inesistente"},
        {EACCES, "permesso negato"},
        {EPERM, "operazione non permessa"},
        {ENOSPC, "spazio esaurito sul disco"},
        {EDQUOT, "quota del disco superata"},
        {EROFS, "file system in sola lettura"},
        {EISDIR, "è una cartella"},
        {ENOTDIR, "non è una cartella"},
        {EEXIST, "il file esiste già"},
        {ENAMETOOLONG, "nome troppo lungo"},
        {ELOOP, "troppi collegamenti simbolici"},
        {EIO, "errore di input/output"},
        {EFBIG, "file troppo grande"},
        {ETXTBSY, "file in uso"},
        {EBUSY, "dispositivo o risorsa occupati"},
        {ENOMEM, "memoria insufficiente"},
        {EMFILE, "troppi file aperti"},
        {ENFILE, "troppi file aperti nel sistema"},
        {EINVAL, "argomento non valido"},
        {EXDEV, "collegamento tra dispositivi diversi non permesso"},
        {ENOTEMPTY, "cartella non vuota"},
        {EMLINK, "troppi collegamenti"},
        {EAGAIN, "risorsa temporaneamente non disponibile"},
        {EOPNOTSUPP, "operazione non supportata"},
        {ESTALE, "riferimento al file non più valido"},
        {EBADF, "descrittore di file non valido"},
        {ENODEV, "dispositivo inesistente"},
        {ENXIO, "dispositivo o indirizzo inesistente"},
    };
    // A linear search is enough for a table this short. The words hold accented letters, hence the
    // explicit UTF-8 reading.
    for (const auto &error : kErrors)
        if (error.Number == Error)
            return QString::fromUtf8(error.Italian);
    // A reason met too rarely to have words here keeps its number: the system's own text is
    // English.
    return QStringLiteral("errore di sistema %1").arg(Error);
}

// The meaning of the record's fields depends on the code: Number may be a byte count, a version, a
// key strength, a compression method or a set of TRecordField bits. A new case must read the
// fields as the code that raises the error fills them.
QString ItalianErrorMessage(const TErrorInfo &Info)
{
    const QString name = Quoted(Info.Name);
    // There is no default label, so a compiler that checks enum switches can point out a code
    // without a sentence. A value that matches no case reaches the last return.
    switch (Info.Code) {
    case ecUnexpected:
        return QStringLiteral("Errore imprevisto");
    case ecCannotCreateFile:
        return SystemMessage(QStringLiteral("Impossibile creare il file %1: %2"), Info);
    case ecCannotOpenFile:
        return SystemMessage(QStringLiteral("Impossibile aprire il file %1: %2"), Info);
    case ecCannotCreateFolder:
        return SystemMessage(QStringLiteral("Impossibile creare la cartella %1: %2"), Info);
    case ecCannotCreateLink:
        return SystemMessage(QStringLiteral("Impossibile creare il collegamento %1: %2"), Info);
    case ecCannotCreateTempFile:
        return SystemMessage(QStringLiteral("Impossibile creare un file temporaneo in %1: %2"),
                             Info);
    case ecCannotReplace:
        return SystemMessage(QStringLiteral("Impossibile sostituire %1: %2"), Info);
    case ecCannotReadSize:
        return SystemMessage(QStringLiteral("Impossibile leggere la dimensione di %1: %2"), Info);
    case ecCannotChangeSize:
        return SystemMessage(QStringLiteral("Impossibile cambiare la dimensione di %1: %2"), Info);
    // Unlike the case above, this one shows no system reason, so it does not go through
    // SystemMessage.
    case ecCannotResizeReadOnly:
        return QStringLiteral("Impossibile cambiare la dimensione di %1").arg(name);
    case ecCannotFlush:
        return SystemMessage(QStringLiteral("Impossibile scrivere su disco %1: %2"), Info);
    // A write can stop short without a system error; ReasonOr then says that not all bytes were
    // written, where SystemMessage would say that no error was reported.
    case ecCannotWrite:
        return QStringLiteral("Impossibile scrivere %1: %2")
            .arg(name, ReasonOr(Info, QStringLiteral("non tutti i byte sono stati scritti")));
    case ecArchiveReadOnly:
        return QStringLiteral("Impossibile scrivere %1: l'archivio è aperto in sola lettura")
            .arg(name);
    case ecArchiveBusy:
        return QStringLiteral("Un altro programma sta modificando l'archivio %1: riprovare più "
                              "tardi")
            .arg(name);
    case ecStreamRead:
        return StreamMessage(QStringLiteral("Errore di lettura del file"), Info,
                             QStringLiteral("il file finisce prima del previsto"));
    case ecStreamWrite:
        return StreamMessage(QStringLiteral("Errore di scrittura del file"), Info,
                             QStringLiteral("non tutti i byte sono stati scritti"));
    case ecSpillEndedEarly:
        return QStringLiteral("Errore di lettura del file: i dati compressi in %1 finiscono prima "
                              "del previsto")
            .arg(name);
    case ecEncryptedInOrder:
        return QStringLiteral("I dati cifrati si possono leggere solo in ordine");
    case ecDecompressorInit:
        return QStringLiteral("Impossibile avviare la decompressione");
    case ecDecompressOutOfMemory:
        return QStringLiteral("Memoria insufficiente per la decompressione");
    case ecInvalidCompressedData:
        // The decoder's own reason is a library's text, shown as it gives it.
        return Info.Detail.empty() ? QStringLiteral("Dati compressi non validi")
                                   : QStringLiteral("Dati compressi non validi: %1")
                                         .arg(QString::fromStdString(Info.Detail));
    case ecDictionaryTooLarge:
        return QStringLiteral("I dati compressi richiedono un dizionario più grande di 256 MiB");
    case ecCannotStartDeflating:
        return QStringLiteral("Impossibile avviare la compressione");
    case ecDeflateFailed:
        return QStringLiteral("Compressione non riuscita");
    case ecCannotDeflate:
        return QStringLiteral("Impossibile comprimere i dati");
    case ecNoRandomBytes:
        return QStringLiteral("Impossibile ottenere byte casuali per la cifratura");
    case ecAesExtraSize:
        return QStringLiteral("Campo extra AES non valido: %1 byte invece di 7").arg(Info.Number);
    case ecAesExtraVersion:
        return QStringLiteral("Campo extra AES non valido: versione %1 sconosciuta")
            .arg(Info.Number);
    case ecAesExtraVendor:
        return QStringLiteral("Campo extra AES non valido: il fornitore non è AE");
    case ecAesExtraStrength:
        return QStringLiteral("Campo extra AES non valido: forza della chiave %1 sconosciuta")
            .arg(Info.Number);
    case ecAesTwice:
        return QStringLiteral("Campo extra AES non valido: i dati risultano cifrati AES due volte");
    // The two numbers are filled in turn, the bytes present first and the bytes needed second:
    // Number 5 and Needed 12 read "5 byte non bastano per i 12 byte". Digits cannot hold a place
    // marker, so chained calls do no harm here.
    case ecEncryptedTooShort:
        return QStringLiteral("Dati cifrati troppo corti: %1 byte non bastano per i %2 byte "
                              "dell'intestazione di cifratura")
            .arg(Info.Number)
            .arg(Info.Needed);
    case ecAesWithoutFlag:
        return QStringLiteral("Elemento cifrato AES senza il flag di cifratura");
    case ecStrongEncryption:
        return QStringLiteral("La cifratura forte non è supportata");
    case ecAesWithoutExtra:
        return QStringLiteral("Elemento cifrato AES senza il suo campo extra AES");
    case ecNotEncrypted:
        return QStringLiteral("L'elemento non è cifrato");
    case ecCutInsideHeader:
        return QStringLiteral("Dati cifrati interrotti dentro l'intestazione di cifratura");
    case ecNoPasswordSet:
        return QStringLiteral("Nessuna password impostata per i dati cifrati");
    case ecAesInit:
        return QStringLiteral("Impossibile avviare la cifratura AES");
    case ecAesFailed:
        return QStringLiteral("Cifratura AES non riuscita");
    case ecHmacInit:
        return QStringLiteral("Impossibile avviare HMAC-SHA1");
    case ecHmacFailed:
        return QStringLiteral("HMAC-SHA1 non riuscito");
    case ecKeyDerivation:
        return QStringLiteral("Impossibile ricavare le chiavi AES dalla password");
    case ecInvalidDate:
        return QStringLiteral("Data non valida");
    // The program has always shown these three as they are.
    case ecInvalidMask:
    case ecListIndex:
    case ecDataOverlap:
        return QString::fromStdString(ErrorText(Info));
    case ecNoArchiveOpen:
        return QStringLiteral("Nessun archivio aperto");
    case ecArchiveNotFound:
        return QStringLiteral("Il file %1 non esiste.").arg(name);
    case ecSplitArchive:
        return QStringLiteral("Il file %1 è solo una parte di un archivio ZIP diviso in più file: "
                              "le parti non si possono leggere insieme.")
            .arg(name);
    // The name of a code page is put in without quote marks, so it is shortened directly and does
    // not use the quoted name made above.
    case ecUnknownCodePage:
        return QStringLiteral("Codifica dei nomi sconosciuta: %1")
            .arg(QString::fromStdString(ShortenedName(Info.Name)));
    case ecEmptyName:
        return QStringLiteral("Un nome non può essere vuoto");
    case ecFileNameEndsInSlash:
        return QStringLiteral("Il nome di un file non può finire con \"/\": %1").arg(name);
    case ecNameExists:
        return QStringLiteral("Il file esiste già dentro lo zip!");
    case ecFolderNeedsName:
        return QStringLiteral("Una cartella ha bisogno di un nome");
    case ecFolderExists:
        return QStringLiteral("La cartella %1 esiste già").arg(name);
    case ecNoSuchFolder:
        return QStringLiteral("Nessuna cartella %1 nell'archivio").arg(name);
    case ecFolderIntoItself:
        return QStringLiteral("La cartella %1 non può essere spostata dentro se stessa").arg(name);
    case ecNameCountMismatch:
        return QStringLiteral("I nomi nuovi non sono tanti quanti i nomi da cambiare");
    // Number holds the compression method, narrowed to the 16 bits a ZIP record gives it before
    // its name is looked up. Both texts go in with one arg call, so an entry name that looks like
    // a place marker stays as it is.
    case ecUnsupportedMethod:
        return QStringLiteral("Impossibile estrarre %1: metodo di compressione %2 non supportato")
            .arg(QString::fromStdString(ShortenedName(Info.Name)),
                 QString::fromStdString(
                     CompressionMethodName(static_cast<std::uint16_t>(Info.Number))));
    case ecDataCheckFailed:
        return QStringLiteral("I dati di %1 non superano la verifica: la password è errata o i "
                              "dati sono danneggiati")
            .arg(name);
    // These codes share the phrases of EntryReason, so one failure is worded alike whether it is
    // shown alone or within the list of ExtractMessage.
    case ecDataShort:
    case ecDataNotFound:
    case ecCrcMismatch:
    case ecLinkTooLong:
    case ecLinkNoTarget:
    case ecLinkOutside:
    case ecNameOutside:
    case ecNameHoldsNul:
    case ecNameTwice:
        return EntryMessage(Info);
    // Number holds the bits of the fields that differ, which RecordsDisagreeMessage turns into
    // words; the bits are not shown as a number.
    case ecRecordsDisagree:
        return QStringLiteral("%1: %2").arg(name, RecordsDisagreeMessage(Info.Number));
    // The reasons of the items may come back into this function through ItemReason. The depth
    // follows the nesting of the records, since each call goes one level further into Items.
    case ecCannotExtract:
        return ExtractMessage(Info);
    case ecPasswordSkipped:
        return SkippedMessage(Info);
    case ecOperationStopped:
        return QStringLiteral("Operazione interrotta");
    case ecCannotKeepUndo:
        return SystemMessage(
            QStringLiteral("Impossibile conservare accanto a %1 lo stato da ripristinare: %2"),
            Info);
    // This is the count of the codes and not an error; it is listed so that the switch covers the
    // whole enum, and ends in the unknown error below.
    case ecErrorCodeCount:
        break;
    }
    return QStringLiteral("Errore sconosciuto");
}

// The tests run from the most telling to the least: a structured record, then a window error, then
// lack of memory. The text of another exception is not shown, and the general sentence takes its
// place.
QString ItalianMessage(const std::exception &Error)
{
    if (const TErrorInfo *info = ErrorInfoOf(Error))
        return ItalianErrorMessage(*info);
    // The cast is made on a pointer, so a type that does not match gives null and the next test
    // runs, where a cast to a reference would throw. The text of a window error is shown as it
    // stands, read as UTF-8.
    if (dynamic_cast<const EWindowError *>(&Error))
        return QString::fromUtf8(Error.what());
    if (dynamic_cast<const std::bad_alloc *>(&Error))
        return QStringLiteral("Memoria insufficiente");
    return QStringLiteral("Errore imprevisto");
}

QString UnverifiedMessage(int Count)
{
    return Count == 1 ? QStringLiteral("1 file non verificato: password non fornita.")
                      : QStringLiteral("%1 file non verificati: password non fornita.").arg(Count);
}

// Files that could not be verified are kept apart from errors. With 0 errors and 3 unverified
// files the result is the sentence about passwords alone, not the one that declares the file
// without errors; with 2 errors and 1 unverified file both sentences appear, the errors first.
QString TestSummaryMessage(int Errors, int Unverified)
{
    if (Errors == 0 && Unverified == 0)
        return QStringLiteral("File Zip senza errori.");
    if (Errors == 0)
        return UnverifiedMessage(Unverified);
    QString text = QStringLiteral("%1 errori trovati nel file Zip.").arg(Errors);
    if (Unverified != 0)
        text += QStringLiteral(" ") + UnverifiedMessage(Unverified);
    return text;
}

// Tries three sources in order: the phrases below, made for the test, then the short phrase of
// EntryReason, then the whole message. The first two leave the entry's name out, while the last
// may hold it.
QString TestFaultMessage(const TErrorInfo &Fault)
{
    switch (Fault.Code) {
    case ecDataOverlap:
        return QStringLiteral("i dati si sovrappongono a quelli di un'altra voce");
    case ecUnsupportedMethod:
        return QStringLiteral("metodo di compressione %1 non supportato")
            .arg(QString::fromStdString(
                CompressionMethodName(static_cast<std::uint16_t>(Fault.Number))));
    case ecDataCheckFailed:
        return QStringLiteral("la password è errata o i dati sono danneggiati");
    case ecRecordsDisagree:
        return RecordsDisagreeMessage(Fault.Number);
    default:
        break;
    }
    const QString reason = EntryReason(Fault, false);
    return reason.isEmpty() ? ItalianErrorMessage(Fault) : reason;
}

// An entry without a name is told by its position. Index counts from zero and people count from
// one, so Index 0 is shown as "voce n. 1".
QString DroppedEntryName(const TDroppedEntry &Entry)
{
    if (Entry.Name.empty())
        return QStringLiteral("(voce n. %1, senza nome)").arg(Entry.Index + 1);
    return QString::fromStdString(ShortenedName(Entry.Name));
}

// The return after the switch covers a value outside the listed reasons, with the same words as
// damaged data.
QString RepairDropMessage(TRepairDrop Reason)
{
    switch (Reason) {
    case rdNoLocalHeader:
        return QStringLiteral("intestazione locale mancante");
    case rdDataDamaged:
        return QStringLiteral("dati danneggiati");
    case rdOverlaps:
        return QStringLiteral("dati sovrapposti a quelli di un'altra voce");
    case rdPastEnd:
        return QStringLiteral("dati oltre la fine del file");
    case rdIntoDirectory:
        return QStringLiteral("dati che invadono la directory centrale");
    case rdRecordsDisagree:
        return QStringLiteral("voce cifrata con i due record discordanti");
    }
    return QStringLiteral("dati danneggiati");
}

QString ArchiveBusyMessage()
{
    return QStringLiteral("Un altro programma sta modificando l'archivio: in attesa...");
}

// The quote marks are in the template and the name goes in as given, so the caller must pass it
// without quotes; it is not shortened here either.
QString WriteBackSkippedMessage(const QString &Name)
{
    return QStringLiteral("L'archivio non è stato aggiornato: senza la password di \"%1\" il "
                          "file modificato non può esservi cifrato come prima.")
        .arg(Name);
}

QString NoArchiveHint()
{
    return QStringLiteral("Apri un archivio ZIP, creane uno nuovo, oppure trascinalo qui.");
}

QString NoArchiveToExtractMessage()
{
    return QStringLiteral("Nessun archivio aperto: non c'è niente da estrarre.");
}

QString NothingSelectedMessage()
{
    return QStringLiteral("Nessun file selezionato: selezionare prima i file nell'elenco.");
}

QString NoTextEditorMessage(const QStringList &Tried)
{
    return QStringLiteral("Nessun editor di testo trovato (cercati: %1).")
        .arg(Tried.join(QStringLiteral(", ")));
}

QString UpdatePageUnreachableMessage()
{
    return QStringLiteral("Impossibile raggiungere la pagina degli aggiornamenti: controllare la "
                          "connessione a Internet.");
}

// The folder is shown with the platform's own separators.
QString ExtractedMessage(int Files, const QString &Folder)
{
    const QString shown = QDir::toNativeSeparators(Folder);
    // The number is filled before the folder. In the other order, a folder name holding a place
    // marker could receive the number in place of the text meant for it.
    return Files == 1 ? QStringLiteral("1 file estratto in \"%1\"").arg(shown)
                      : QStringLiteral("%1 file estratti in \"%2\"").arg(Files).arg(shown);
}

// ---- The file manager's commands run without the main window, and the create dialog

QString ExtractFolderCaption()
{
    return QStringLiteral("Seleziona cartella dove estrarre i files");
}

QString ExtractingMessage(const QString &Archive)
{
    return QStringLiteral("Estrazione di \"%1\"").arg(Archive);
}

QString CompressingMessage(const QString &Archive)
{
    return QStringLiteral("Creazione di \"%1\"").arg(Archive);
}

QString AddingToMessage(const QString &Archive)
{
    return QStringLiteral("Aggiunta di file a \"%1\"").arg(Archive);
}

// This phrase and those down to DamagedArchiveNotChangedMessage start in lower case and have no
// full stop, so they can follow the name of the item they speak of; none of them names it.
QString ItemMissingMessage()
{
    return QStringLiteral("il file non esiste");
}

QString NotAFileMessage()
{
    return QStringLiteral("non è né un file né una cartella");
}

QString ItemIsArchiveMessage()
{
    return QStringLiteral("è l'archivio stesso");
}

QString NotAnArchiveMessage()
{
    return QStringLiteral("non è un archivio zip");
}

QString FolderNotMadeMessage()
{
    return QStringLiteral("impossibile creare la cartella");
}

QString DamagedArchiveExtractedMessage()
{
    return QStringLiteral("l'archivio è danneggiato: i file danneggiati non sono stati estratti");
}

QString DamagedArchiveNotChangedMessage()
{
    return QStringLiteral("l'archivio è danneggiato e non è stato modificato: ripararlo prima "
                          "di aggiungere file");
}

QString ArchiveIsFolderMessage(const QString &Path)
{
    return QStringLiteral("\"%1\" è una cartella: scegliere un altro nome per l'archivio.")
        .arg(QDir::toNativeSeparators(Path));
}

QString ReplaceArchiveQuestion(const QString &Path)
{
    return QStringLiteral("Il file \"%1\" esiste già. Sostituirlo con il nuovo archivio?")
        .arg(QDir::toNativeSeparators(Path));
}

// Each failure comes as a finished line of text and is joined to the others by a line break. The
// heading is chosen by their number, one or otherwise.
QString DesktopFailuresMessage(const QStringList &Failures)
{
    // The parentheses are needed: + binds tighter than ?:, so without them the list would be added
    // to the plural heading alone and a single failure would lose its text.
    return (Failures.size() == 1 ? QStringLiteral("Un'operazione non è riuscita:\n\n")
                                 : QStringLiteral("Alcune operazioni non sono riuscite:\n\n"))
           + Failures.join(QLatin1Char('\n'));
}

// Again chooses the wording after a wrong password; both forms name the entry, so that a run over
// several entries shows which one is being asked about.
QString PasswordQuestion(const QString &Entry, bool Again)
{
    return Again ? QStringLiteral("Password errata per \"%1\". Riprovare:").arg(Entry)
                 : QStringLiteral("Il file \"%1\" è protetto da password. Inserire la password:")
                       .arg(Entry);
}

// A level outside the five named ones gets a word of its own, so the result is never empty.
QString CompressionLevelName(TZipCompressionType Level)
{
    switch (Level) {
    case ctMaximum:
        return QStringLiteral("Massima");
    case ctNormal:
        return QStringLiteral("Normale");
    case ctFast:
        return QStringLiteral("Veloce");
    case ctSuperFast:
        return QStringLiteral("Velocissima");
    case ctNone:
        return QStringLiteral("Nessuna (solo archiviazione)");
    default:
        return QStringLiteral("Sconosciuta");
    }
}

QString ZipCryptoWarning()
{
    return QStringLiteral("Attenzione: ZipCrypto è una cifratura debole, che si può forzare in "
                          "poco tempo. Usarla solo per chi ha programmi vecchi che non leggono "
                          "AES-256.");
}

QString CreateDialogCaption()
{
    return QStringLiteral("Crea archivio");
}

// ---- Undo and redo

namespace {

// The count as a noun phrase that can follow "di" in the undo texts: 1 gives "1 elemento", 3 gives
// "3 elementi".
QString ItemsText(int Count)
{
    return Count == 1 ? QStringLiteral("1 elemento") : QStringLiteral("%1 elementi").arg(Count);
}

} // namespace

// The bare command, for when there is no label to describe the step.
QString UndoCommandText(bool Redo)
{
    return Redo ? QStringLiteral("Ripeti") : QStringLiteral("Annulla");
}

// The command followed by what it acts on. An addition with Count 3 reads "Annulla aggiunta di 3
// elementi", and with Redo "Ripeti aggiunta di 3 elementi". The names from the label are put in
// whole, without quotes.
QString UndoCommandText(const TUndoLabel &Label, bool Redo)
{
    const QString from = QString::fromStdString(Label.From);
    const QString to = QString::fromStdString(Label.To);
    // A count of zero or less is shown as one item, so the text never speaks of "0 elementi".
    const int count = std::max(Label.Count, 1);
    QString what;
    switch (Label.Kind) {
    case ukAdd:
        what = QStringLiteral("aggiunta di %1").arg(ItemsText(count));
        break;
    case ukRemove:
        what = QStringLiteral("eliminazione di %1").arg(ItemsText(count));
        break;
    // Files and folders share the wording. An empty old name selects the general word, because the
    // longer form would leave a gap; both names go in with one arg call, so the old one cannot
    // disturb the place of the new one.
    case ukRename:
    case ukRenameFolder:
        what = from.isEmpty() ? QStringLiteral("rinomina")
                              : QStringLiteral("rinomina di %1 in %2").arg(from, to);
        break;
    // From holds the folder created here, not a source; without it the text speaks of a folder in
    // general.
    case ukCreateFolder:
        what = from.isEmpty() ? QStringLiteral("creazione di una cartella")
                              : QStringLiteral("creazione della cartella %1").arg(from);
        break;
    case ukMove:
        what = QStringLiteral("spostamento di %1").arg(ItemsText(count));
        break;
    case ukWriteBack:
        what = from.isEmpty() ? QStringLiteral("modifica di un file")
                              : QStringLiteral("modifica di %1").arg(from);
        break;
    case ukChange:
        what = QStringLiteral("modifica");
        break;
    }
    return (Redo ? QStringLiteral("Ripeti ") : QStringLiteral("Annulla ")) + what;
}

// A change made by another program has its own sentence; any other value of Loss is put down to
// the earlier state not having been kept.
QString HistoryLostMessage(THistoryLoss Loss)
{
    if (Loss == hlChangedOnDisk)
        return QStringLiteral("L'archivio è stato modificato da un altro programma: le modifiche "
                              "precedenti non possono più essere annullate.");
    return QStringLiteral("Non è stato possibile conservare lo stato precedente dell'archivio: "
                          "le modifiche fatte finora non possono essere annullate.");
}

// This speaks of changes still to be made, whereas HistoryLostMessage speaks of changes already
// made.
QString HistoryUnavailableMessage()
{
    return QStringLiteral("Le modifiche a questo archivio non potranno essere annullate: la "
                          "cartella non permette di conservarne lo stato precedente.");
}
