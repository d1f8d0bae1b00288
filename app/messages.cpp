// The module's global texts and the mapping from an engine ResultCode to the message shown for it.
// The texts are Windows-1252 bytes, written as escapes so that this file stays plain ASCII.

#include <iterator>

#include "app/password.h"

// Fills the window's caption parts and numbered error texts, and turns an engine status into one
// of those texts. InitMessageTexts runs during static initialisation, which works because both
// arrays are defined above the constant that calls it. Later a failed request's status goes
// through ShowStatusMessage to StatusMessageFor, which looks it up in a table and hands back a
// message id and an optional tag. ShowStatusMessage then joins text and tag and shows them in an
// error box. Ids and tags are array indexes, so enumerators and array contents have to change
// together.
AnsiString CaptionParts[3];
// Indexed directly by ErrorMessageId. Static objects of other source files have no guaranteed
// order relative to this one, so their constructors must not read these texts.
AnsiString ErrorMessages[ErrorMessageCount];

// Indexed by StatusTagId, so the order must match the enumerators: stE1 is 0, stDD1 is 9 and gives
// " (DD1)", and stDF2 is 12, at the end rather than beside stDF1. stNone is -1 and has no entry,
// so it has to be ruled out before indexing. The leading blank separates the tag from the message
// it follows.
const char* const StatusTag[13] = {
    " (E1)", " (E2)", " (E3)", " (D1)", " (D2)", " (EF1)", " (DF1)",
    " (ED1)", " (ED2)", " (DD1)", " (DD2)", " (DD3)", " (DF2)",
};

// Assigns into strings that must already be constructed. An id added to the enumeration without a
// line here would show as an empty message.
void InitMessageTexts() {
    // FormCreate joins the three parts with nothing between them, so the separating blanks belong
    // to the outer two: the result reads "Talvorin (QEV) - Version 1.5 - Talvorin 2005".
    CaptionParts[0] = "Talvorin (QEV) - Version ";
    CaptionParts[1] = "1.5";
    CaptionParts[2] = " - Talvorin 2005";

    // A literal is split wherever an escape is followed by a letter that is also a hexadecimal
    // digit. Written as one piece, "\xE9" and "cifi" would be read as the single escape \xE9C, too
    // large for a char. Before other letters, as in "param\xE8tre" below, no split is needed.
    ErrorMessages[emUnspecified] = "[00] Erreur de QEV non sp\xE9" "cifi\xE9" "e";
    ErrorMessages[emMissingParameter] = "[01] QEV ne peut continuer car il manque un param\xE8tre (nom de fichier ou mot de passe";
    ErrorMessages[emPasswordHashFailed] = "[02] QEV ne peut continuer car le hachage du mot de passe a \xE9" "chou\xE9";
    ErrorMessages[emDecryptionError] = "[03] QEV a trouv\xE9 une erreur pendant le d\xE9" "chiffrement";
    ErrorMessages[emEncryptionError] = "[04] QEV a trouv\xE9 une erreur pendant le chiffrement";
    // Ends in a blank because OKBtnClick appends the path when the source could not be deleted.
    ErrorMessages[emCannotDelete] = "[05] QEV ne peut effacer ";
    ErrorMessages[emOutputWriteError] = "[06] Erreur d'\xE9" "criture dans le fichier de sortie";
    ErrorMessages[emInputReadError] = "[07] Erreur de lecture depuis le fichier d'entr\xE9" "e";
    ErrorMessages[emInputCorrupt] = "[08] Le fichier d'entr\xE9" "e est corrompu";
    ErrorMessages[emInputOpenFailed] = "[09] Le fichier d'entr\xE9" "e n'a pu \xEAtre ouvert";
    ErrorMessages[emOutputOpenFailed] = "[10] Le fichier de sortie n'a pu \xEAtre ouvert";
    ErrorMessages[emEncryptionFailed] = "[11] Le chiffrement a \xE9" "chou\xE9";
    ErrorMessages[emInputNotDirectory] = "[12] Le fichier d'entr\xE9" "e n'est pas un r\xE9pertoire";
    ErrorMessages[emBadExtension] = "[13] Extension de fichier incorrecte";
    ErrorMessages[emTempEffOpenFailed] = "[14] Le fichier temporaire .eff n'a pu \xEAtre ouvert";
    ErrorMessages[emTempTmpOpenFailed] = "[15] Le fichier temporaire .tmp n'a pu \xEAtre ouvert";
    ErrorMessages[emOutOfMemory] = "[16] Erreur d'allocation m\xE9moire";
    ErrorMessages[emEffWriteError] = "[17] Erreur d'\xE9" "criture dans le fichier .eff";
    ErrorMessages[emBadFileCount] = "[18] Nombre de fichiers incorrect";
    ErrorMessages[emTempDirEffOpenFailed] = "[19] Le fichier temporaire qev_dir.eff n'a pu \xEAtre ouvert";
    ErrorMessages[emDigestMismatch] = "[20] Le condensat du fichier ne correspond pas \xE0 l'original";
    ErrorMessages[emDestDirCreateFailed] = "[21] Le r\xE9pertoire de destination n'a pu \xEAtre cr\xE9\xE9";
    ErrorMessages[emTempDirEffReopenFailed] = "[22] Le fichier temporaire qev_dir.eff n'a pu \xEAtre ouvert \xE0 nouveau";
    ErrorMessages[emTempOutputOpenFailed] = "[23] Le fichier temporaire de sortie n'a pu \xEAtre ouvert";
    ErrorMessages[emInputReadOpenFailed] = "[24] Le fichier d'entr\xE9" "e n'a pu \xEAtre ouvert en lecture";
    ErrorMessages[emFinalFileCreateFailed] = "[25] Le fichier final n'a pu \xEAtre cr\xE9\xE9";
    ErrorMessages[emTempEncryptedDeleteFailed] = "[26] Le fichier chiffr\xE9 temporaire n'a pu \xEAtre effac\xE9";
    ErrorMessages[emKeyTooLong] = "[27] La cl\xE9 de chiffrement est trop longue";
    ErrorMessages[emKeyLength] = "[28] La cl\xE9 doit avoir une taille de 32, 48 ou 64 chiffres hexad\xE9" "cimaux";
    ErrorMessages[emBadFileFormat] = "[29] Format de fichier incorrect";
    ErrorMessages[emConcatenationFailed] = "[30] Concat\xE9nation de fichiers impossible";
    ErrorMessages[emDirectoryOpenFailed] = "[31] Ouverture du r\xE9pertoire impossible";
    ErrorMessages[emBadKeyValue] = "[32] Valeur de cl\xE9 incorrecte";
    ErrorMessages[emDirectoryCreateFailed] = "[33] Cr\xE9" "ation du r\xE9pertoire impossible";
    ErrorMessages[emFileSearchFailed] = "[34] Recherche de fichier impossible";
}

namespace {

// Built before WinMain runs, as the module's initialisation.
const bool kMessageTextsBuilt = (InitMessageTexts(), true);

// One line of the lookup table. Several statuses may share a message, but a status should have one
// row, since the search stops at the first match.
struct StatusRow {
    std::int32_t status;
    ErrorMessageId message;
    // Tells apart statuses that share a text: the two encryption write failures both show [06],
    // one with (E1), the other with (E2). A tag has meaning only together with its message number,
    // as (E1) also follows [09].
    StatusTagId tag;
};

// ResultCode -> message and tag. A value without a row is shown as [00] without a tag.
constexpr StatusRow kStatusRows[] = {
    {rcFileSearchFailed, emFileSearchFailed, stNone},
    {rcEncStreamWriteFailed, emOutputWriteError, stE1},
    {rcEncStreamLastWriteFailed, emOutputWriteError, stE2},
    {rcEncStreamReadFailed, emInputReadError, stNone},
    {rcDecStreamIvReadFailed, emInputReadError, stNone},
    {rcDecStreamBlockTruncated, emInputCorrupt, stNone},
    {rcDecStreamWriteFailed, emOutputWriteError, stD1},
    {rcDecStreamLastWriteFailed, emOutputWriteError, stD2},
    {rcDecStreamReadFailed, emInputReadError, stNone},
    {rcEncFileBadKey, emBadKeyValue, stEF1},
    {rcEncFileInputOpenFailed, emInputOpenFailed, stNone},
    {rcEncFileOutputOpenFailed, emOutputOpenFailed, stNone},
    {rcDecFileBadKey, emBadKeyValue, stDF1},
    {rcDecFileInputOpenFailed, emInputOpenFailed, stNone},
    {rcDecFileNameTooShort, emBadExtension, stNone},
    {rcDecFileOutputOpenFailed, emOutputOpenFailed, stNone},
    {rcDecFileWrongKey, emBadKeyValue, stDF2},
    {rcEncDirBadKey, emBadKeyValue, stED1},
    {rcEncDirFileOpenFailed, emInputOpenFailed, stE1},
    {rcEncDirMemberCreateFailed, emInputOpenFailed, stE2},
    {rcEncDirFileEncryptFailed, emEncryptionFailed, stED1},
    {rcEncDirAccumulateFailed, emConcatenationFailed, stNone},
    {rcEncDirManifestOpenFailed, emInputOpenFailed, stE3},
    {rcEncDirManifestStreamCreateFailed, emTempEffOpenFailed, stNone},
    {rcEncDirNotDirectory, emInputNotDirectory, stNone},
    {rcEncDirManifestEncryptFailed, emEncryptionFailed, stED2},
    {rcDecDirBadKey, emBadKeyValue, stDD1},
    {rcDecDirNameTooShort, emCannotDelete, stNone},
    {rcDecDirBadExtension, emBadExtension, stNone},
    {rcDecDirInputOpenFailed, emInputOpenFailed, stNone},
    {rcDecDirTempEffCreateFailed, emTempEffOpenFailed, stNone},
    {rcDecDirTempTmpCreateFailed, emTempTmpOpenFailed, stNone},
    {rcDecDirHeaderReadFailed, emInputReadError, stDD1},
    {rcDecDirHeaderReadBackFailed, emInputReadError, stDD2},
    {rcDecDirBadHeader, emBadFileFormat, stNone},
    {rcDecDirOutOfMemory, emOutOfMemory, stNone},
    {rcDecDirManifestReadFailed, emInputReadError, stDD3},
    {rcDecDirManifestWriteFailed, emEffWriteError, stNone},
    {rcDecDirTempTmpRecreateFailed, emTempTmpOpenFailed, stNone},
    {rcDecDirBadManifest, emBadFileCount, stNone},
    {rcDecDirTempDirEffCreateFailed, emTempDirEffOpenFailed, stNone},
    {rcDecDirDigestMismatch, emDigestMismatch, stNone},
    {rcDecDirRootCreateFailed, emDestDirCreateFailed, stNone},
    {rcDecDirTempDirEffReopenFailed, emTempDirEffReopenFailed, stNone},
    {rcDecDirMemberCreateFailed, emTempOutputOpenFailed, stNone},
    {rcDecDirMemberReopenFailed, emInputReadOpenFailed, stNone},
    {rcDecDirOutputCreateFailed, emFinalFileCreateFailed, stNone},
    {rcDecDirMemberDeleteFailed, emTempEncryptedDeleteFailed, stNone},
    {rcKeyBadDigit, emBadKeyValue, stNone},
    {rcKeyTooLong, emKeyTooLong, stNone},
    {rcKeyBadLength, emKeyLength, stNone},
    {rcAppendTargetOpenFailed, emOutputOpenFailed, stNone},
    {rcAppendSourceOpenFailed, emInputOpenFailed, stNone},
    {rcAppendWriteFailed, emOutputWriteError, stNone},
};

}  // namespace

// Searches the table from the top. When it returns false, id and tag have not been written, so the
// caller must not read them.
bool StatusMessageFor(std::int32_t status, ErrorMessageId& id, StatusTagId& tag) {
    (void)kMessageTextsBuilt;
    // Tested before the defaults are set, because a cancellation would otherwise find no row and
    // appear as the unspecified error [00].
    if (status == rcCancelledByUser) return false;
    // These defaults are what remains when the loop finds no row, so a new engine code still
    // produces a message before it gets a row of its own.
    id = emUnspecified;
    tag = stNone;
    for (const StatusRow& row : kStatusRows) {
        if (row.status != status) continue;
        id = row.message;
        tag = row.tag;
        break;
    }
    // True for an unlisted status as well, even one that means success. Callers therefore have to
    // filter: OKBtnClick comes here only for negative values and for the cancellation.
    return true;
}

// Blocks until the user closes the box, and changes no field of the window; resetting the form is
// left to the caller.
void TPasswordDlg::ShowStatusMessage(std::int32_t status) {
    // Left uninitialised on purpose of the call below: both are set whenever it returns true, and
    // neither is used otherwise.
    ErrorMessageId id;
    StatusTagId tag;
    if (!StatusMessageFor(status, id, tag)) return;
    // Works on a local string, so that the tag is added to this one message and not to the shared
    // text.
    AnsiString text = ErrorMessages[id];
    // Without this test stNone would read the element before the array. For
    // rcDecStreamLastWriteFailed the id is 6 and the tag index 4, so the box shows the [06] text
    // followed by " (D2)".
    if (tag != stNone) text += StatusTag[tag];
    (void)MessageDlg(text, mtError, {mbOK}, 0);  // one OK button: nothing to decide
}
