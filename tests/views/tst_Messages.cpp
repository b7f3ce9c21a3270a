// The window's Italian wording of the engine's errors and reports.
#include "engine/ZipArchive.h"
#include "views/Messages.h"

#include <QtTest>

#include <cerrno>
#include <new>
#include <stdexcept>

// Checks the Italian texts that ItalianErrorMessage, ItalianMessage and TestSummaryMessage give
// for engine errors, exceptions and the results of an archive test. One test runs through the
// whole range of error codes with the arguments filled in and asks that each has a text, different
// from the engine's own except for a listed few. The others compare exact wording, taken from the
// kMessages table, from exceptions and from pairs of counts.
class tst_Messages : public QObject
{
    Q_OBJECT

private slots:
    void everyCodeHasItsOwnText();
    void errors_data();
    void errors();
    void exceptions();
    void testSummary_data();
    void testSummary();
};

namespace {

// Every argument filled, so that each code has what it names.
TErrorInfo Filled(TErrorCode Code)
{
    // Number is a position for some codes and a set of flags for others, so one value has to do
    // for both. Items holds a nested error, as extraction errors do.
    return {.Code = Code,
            .Name = "a.txt",
            .SystemError = EACCES,
            .Number = 7,
            .Needed = 12,
            .Detail = "detail",
            .Items = {{"a.txt", {.Code = ecCrcMismatch}}}};
}

struct TMessageCase
{
    const char *Label;
    TErrorInfo Info;
    const char *Italian;
};

// An extraction error holds a nested error for each entry. A single entry is named in one sentence
// with its reason; x/.. and ../y share their reason, so they share a line with plural wording; the
// two files the system refused get a line each. The errno value picks the ending of a system
// error. The name 100%2 must come out unchanged, though chained QString::arg calls would take its
// %2 for a place marker. For ecRecordsDisagree, the flags in Number become the list in brackets.
const TMessageCase kMessages[] = {
    // These three reached the window in English.
    {"entries the system refused",
     {.Code = ecCannotExtract,
      .Items = {{"a", {.Code = ecCannotCreateFile, .Name = "/t/a", .SystemError = EACCES}},
                {"b", {.Code = ecCannotCreateFile, .Name = "/t/b", .SystemError = EACCES}}}},
     "Impossibile estrarre questi elementi:\n"
     "\"a\": Impossibile creare il file \"/t/a\": permesso negato\n"
     "\"b\": Impossibile creare il file \"/t/b\": permesso negato"},
    {"CRC failure",
     {.Code = ecCrcMismatch, .Name = "docs/a.txt"},
     "I dati di \"docs/a.txt\" non superano il controllo CRC-32"},
    {"refused link",
     {.Code = ecCannotExtract, .Items = {{"l", {.Code = ecLinkOutside}}}},
     "Impossibile estrarre \"l\": il collegamento porta fuori dalla cartella di destinazione"},
    // Worded as the window's patterns worded them before.
    {"one name leading outside",
     {.Code = ecCannotExtract, .Items = {{"evil/..", {.Code = ecNameOutside}}}},
     "Impossibile estrarre \"evil/..\": il nome porta fuori dalla cartella di destinazione"},
    {"names leading outside",
     {.Code = ecCannotExtract,
      .Items = {{"x/..", {.Code = ecNameOutside}}, {"../y", {.Code = ecNameOutside}}}},
     "Impossibile estrarre questi elementi: \"x/..\", \"../y\": i nomi portano fuori dalla "
     "cartella di destinazione"},
    {"a second entry of one name",
     {.Code = ecCannotExtract, .Items = {{"a.txt", {.Code = ecNameTwice}}}},
     "Impossibile estrarre \"a.txt\": un elemento precedente ha già lo stesso nome"},
    {"full disk",
     {.Code = ecCannotCreateFile, .Name = "/t/a", .SystemError = ENOSPC},
     "Impossibile creare il file \"/t/a\": spazio esaurito sul disco"},
    {"a name holding %2",
     {.Code = ecCannotOpenFile, .Name = "100%2", .SystemError = ENOENT},
     "Impossibile aprire il file \"100%2\": file o cartella inesistente"},
    {"read of a stream that is no file", {.Code = ecStreamRead}, "Errore di lettura del file"},
    {"decoder's reason",
     {.Code = ecInvalidCompressedData, .Detail = "bad LZMA stream"},
     "Dati compressi non validi: bad LZMA stream"},
    {"shown as always", {.Code = ecListIndex, .Number = 7}, "List index out of bounds (7)"},
    {"records that contradict each other",
     {.Code = ecRecordsDisagree, .Name = "b.txt", .Number = rfCrc | rfSizes},
     "\"b.txt\": l'intestazione locale contraddice il record centrale (CRC-32, dimensioni)"},
    {"skipped",
     {.Code = ecPasswordSkipped, .Items = {{"s", {}}, {"t", {}}}},
     "Questi file non sono stati estratti: manca la password: \"s\", \"t\""},
};

} // namespace

void tst_Messages::everyCodeHasItsOwnText()
{
    // The texts the command line gives in Italian already, and those the window has always
    // shown as the engine words them.
    const QList<int> sameOnBoth = {ecInvalidMask,       ecListIndex,       ecDataOverlap,
                                   ecUnsupportedMethod, ecUnknownCodePage, ecNameExists,
                                   ecOperationStopped};
    // The codes are taken as consecutive from 0 up to ecErrorCodeCount, so one added before that
    // end is tested without a change here.
    for (int code = 0; code < ecErrorCodeCount; ++code) {
        const TErrorInfo info = Filled(static_cast<TErrorCode>(code));
        const QString italian = ItalianErrorMessage(info);
        // A code that falls through to the general "Errore sconosciuto" counts as having no text.
        QVERIFY2(!italian.isEmpty() && italian != "Errore sconosciuto",
                 qPrintable(QString::number(code)));
        if (!sameOnBoth.contains(code))
            QVERIFY2(italian != QString::fromStdString(ErrorText(info)), qPrintable(italian));
    }
}

void tst_Messages::errors_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kMessages)); ++i)
        QTest::newRow(kMessages[i].Label) << i;
}

void tst_Messages::errors()
{
    QFETCH(int, row);
    QCOMPARE(ItalianErrorMessage(kMessages[row].Info), QString::fromUtf8(kMessages[row].Italian));
}

void tst_Messages::exceptions()
{
    // An error the engine raised is worded from its code, whatever kind it is.
    try {
        TFileStream missing("/nonexistent-velarc/a.zip", fmOpenRead);
        QFAIL("opened a missing file");
    } catch (const std::exception &e) {
        // The handler knows e just as a std::exception, so ItalianMessage has to find the engine's
        // error behind it to reach the code and the name.
        QCOMPARE(ItalianMessage(e), QString("Impossibile aprire il file "
                                            "\"/nonexistent-velarc/a.zip\": file o cartella "
                                            "inesistente"));
    }
    QCOMPARE(ItalianMessage(std::bad_alloc()), QString("Memoria insufficiente"));
    // The wording of an exception from outside the engine does not reach the message; a general
    // text takes its place.
    QCOMPARE(ItalianMessage(std::runtime_error("basic_string::_M_create")),
             QString("Errore imprevisto"));
}

// A count of zero adds no sentence, unless both are zero, which gives the text for a sound file.
// One unverified file takes the singular. With 3 and 1 both sentences appear, the errors first.
void tst_Messages::testSummary_data()
{
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("unverified");
    QTest::addColumn<QString>("summary");
    QTest::newRow("sound") << 0 << 0 << "File Zip senza errori.";
    QTest::newRow("one unverified") << 0 << 1 << "1 file non verificato: password non fornita.";
    QTest::newRow("unverified") << 0 << 2 << "2 file non verificati: password non fornita.";
    QTest::newRow("errors") << 3 << 0 << "3 errori trovati nel file Zip.";
    QTest::newRow("both") << 3 << 1
                          << "3 errori trovati nel file Zip. 1 file non verificato: password "
                             "non fornita.";
}

void tst_Messages::testSummary()
{
    QFETCH(int, errors);
    QFETCH(int, unverified);
    QFETCH(QString, summary);
    QCOMPARE(TestSummaryMessage(errors, unverified), summary);
}

// No widget is used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(tst_Messages)
#include "tst_Messages.moc"
