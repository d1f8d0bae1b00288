// The module's texts as bytes, and the status mapping: every row, the new wrong-key row and values
// without a row, each shown as exactly one error box.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/password.h"
#include "tests/app/window_fixture.h"

namespace {

// The 35 messages as the user reads them (UTF-8 here, so the table is readable).
const char* const kMessagesUtf8[35] = {
    "[00] Erreur de QEV non spécifiée",
    "[01] QEV ne peut continuer car il manque un paramètre (nom de fichier ou mot de passe",
    "[02] QEV ne peut continuer car le hachage du mot de passe a échoué",
    "[03] QEV a trouvé une erreur pendant le déchiffrement",
    "[04] QEV a trouvé une erreur pendant le chiffrement",
    "[05] QEV ne peut effacer ",
    "[06] Erreur d'écriture dans le fichier de sortie",
    "[07] Erreur de lecture depuis le fichier d'entrée",
    "[08] Le fichier d'entrée est corrompu",
    "[09] Le fichier d'entrée n'a pu être ouvert",
    "[10] Le fichier de sortie n'a pu être ouvert",
    "[11] Le chiffrement a échoué",
    "[12] Le fichier d'entrée n'est pas un répertoire",
    "[13] Extension de fichier incorrecte",
    "[14] Le fichier temporaire .eff n'a pu être ouvert",
    "[15] Le fichier temporaire .tmp n'a pu être ouvert",
    "[16] Erreur d'allocation mémoire",
    "[17] Erreur d'écriture dans le fichier .eff",
    "[18] Nombre de fichiers incorrect",
    "[19] Le fichier temporaire qev_dir.eff n'a pu être ouvert",
    "[20] Le condensat du fichier ne correspond pas à l'original",
    "[21] Le répertoire de destination n'a pu être créé",
    "[22] Le fichier temporaire qev_dir.eff n'a pu être ouvert à nouveau",
    "[23] Le fichier temporaire de sortie n'a pu être ouvert",
    "[24] Le fichier d'entrée n'a pu être ouvert en lecture",
    "[25] Le fichier final n'a pu être créé",
    "[26] Le fichier chiffré temporaire n'a pu être effacé",
    "[27] La clé de chiffrement est trop longue",
    "[28] La clé doit avoir une taille de 32, 48 ou 64 chiffres hexadécimaux",
    "[29] Format de fichier incorrect",
    "[30] Concaténation de fichiers impossible",
    "[31] Ouverture du répertoire impossible",
    "[32] Valeur de clé incorrecte",
    "[33] Création du répertoire impossible",
    "[34] Recherche de fichier impossible",
};

// UTF-8 to the Windows-1252 bytes the program must hold; only the French letters the texts use.
std::string ToCp1252(const std::string& utf8) {
    std::string out;
    // Walks by byte, not by letter: a plain ASCII byte takes one turn, and an accented letter
    // takes one turn in which the body advances i a second time, over the letter's second byte.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The cast matters where char is signed: the first byte of "é", 0xC3, would otherwise be
        // negative, pass the test below as ASCII and be copied unconverted.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // For "spéc" the pair at index 2 is the bytes C3 A9, which give the single byte E9, so the
        // result is one byte shorter than the input. At the end of the string substr gives just
        // what is left, so a cut-off letter matches no branch and is reported. A letter outside
        // the list is reported and dropped, and the loop goes on, since a function that returns a
        // value cannot use a fatal assertion.
        const std::string pair = utf8.substr(i, 2);
        ++i;
        if (pair == "é") out += '\xE9';
        else if (pair == "è") out += '\xE8';
        else if (pair == "ê") out += '\xEA';
        else if (pair == "à") out += '\xE0';
        else ADD_FAILURE() << "unexpected character in " << utf8;
    }
    return out;
}

// Compares the program's messages with the readable table by index, so a message added to the
// module needs its row at the same position here. The loop runs to the module's own count, which
// must not exceed the table's 35 entries.
TEST(MessageTexts, AreTheWindows1252BytesOfTheFrenchTexts) {
    for (int i = 0; i < ErrorMessageCount; ++i) {
        SCOPED_TRACE(kMessagesUtf8[i]);
        // Compares raw bytes, so a message stored as UTF-8 by mistake fails although it would look
        // right in an editor.
        EXPECT_EQ(ErrorMessages[i].bytes(), ToCp1252(kMessagesUtf8[i]));
        // The number in brackets is the enumerator's value.
        EXPECT_EQ(ErrorMessages[i].SubString(2, 2).ToInt(), i);
    }
    // Written out in full to tie the enumerator to its text and to keep the final blank, which an
    // edit made alike in both tables could lose without failing the loop above.
    EXPECT_EQ(ErrorMessages[emCannotDelete].bytes(), "[05] QEV ne peut effacer ");
    // The last byte is the "e" of "passe". A parenthesis added to both tables would pass the loop
    // and fail here.
    EXPECT_EQ(ErrorMessages[emMissingParameter].bytes().back(), 'e') << "[01] has no closing parenthesis";
}

// The parts carry their own blanks and dashes, so joining them needs no separator: "Talvorin (QEV)
// - Version " and "1.5" are followed by a part that starts with " - ".
TEST(MessageTexts, CaptionPartsFormTheWindowCaption) {
    EXPECT_EQ(CaptionParts[0], "Talvorin (QEV) - Version ");
    EXPECT_EQ(CaptionParts[1], "1.5");
    // SubString counts from 1, so this is the first three characters. The rest of the part is left
    // free, and the length check below asks only that there is some.
    EXPECT_EQ(CaptionParts[2].SubString(1, 3), " - ");
    EXPECT_GT(CaptionParts[2].Length(), 3);
}

// One expectation: the status handed to ShowStatusMessage, and the message and tag that must make
// up the box's text.
struct StatusCase {
    const char* name;
    std::int32_t status;
    // Index into kMessagesUtf8, written as a plain number so that a shifted enumerator in the
    // module cannot move the expectation along with it.
    int message;
    // Appended as it stands, so it brings its own leading blank. It tells apart codes that share a
    // message, as " (E1)" and " (D1)" do for message 6, but means little alone: " (E1)" also
    // occurs with message 9.
    const char* tag;  // nullptr: none
};

// One row per mapped ResultCode.
const StatusCase kStatusCases[] = {
    {"rcFileSearchFailed", rcFileSearchFailed, 34, nullptr},
    {"rcEncStreamWriteFailed", rcEncStreamWriteFailed, 6, " (E1)"},
    {"rcEncStreamLastWriteFailed", rcEncStreamLastWriteFailed, 6, " (E2)"},
    {"rcEncStreamReadFailed", rcEncStreamReadFailed, 7, nullptr},
    {"rcDecStreamIvReadFailed", rcDecStreamIvReadFailed, 7, nullptr},
    {"rcDecStreamBlockTruncated", rcDecStreamBlockTruncated, 8, nullptr},
    {"rcDecStreamWriteFailed", rcDecStreamWriteFailed, 6, " (D1)"},
    {"rcDecStreamLastWriteFailed", rcDecStreamLastWriteFailed, 6, " (D2)"},
    {"rcDecStreamReadFailed", rcDecStreamReadFailed, 7, nullptr},
    {"rcEncFileBadKey", rcEncFileBadKey, 32, " (EF1)"},
    {"rcEncFileInputOpenFailed", rcEncFileInputOpenFailed, 9, nullptr},
    {"rcEncFileOutputOpenFailed", rcEncFileOutputOpenFailed, 10, nullptr},
    {"rcDecFileBadKey", rcDecFileBadKey, 32, " (DF1)"},
    {"rcDecFileInputOpenFailed", rcDecFileInputOpenFailed, 9, nullptr},
    {"rcDecFileNameTooShort", rcDecFileNameTooShort, 13, nullptr},
    {"rcDecFileOutputOpenFailed", rcDecFileOutputOpenFailed, 10, nullptr},
    {"rcEncDirBadKey", rcEncDirBadKey, 32, " (ED1)"},
    {"rcEncDirFileOpenFailed", rcEncDirFileOpenFailed, 9, " (E1)"},
    {"rcEncDirMemberCreateFailed", rcEncDirMemberCreateFailed, 9, " (E2)"},
    {"rcEncDirFileEncryptFailed", rcEncDirFileEncryptFailed, 11, " (ED1)"},
    {"rcEncDirAccumulateFailed", rcEncDirAccumulateFailed, 30, nullptr},
    {"rcEncDirManifestOpenFailed", rcEncDirManifestOpenFailed, 9, " (E3)"},
    {"rcEncDirManifestStreamCreateFailed", rcEncDirManifestStreamCreateFailed, 14, nullptr},
    {"rcEncDirNotDirectory", rcEncDirNotDirectory, 12, nullptr},
    {"rcEncDirManifestEncryptFailed", rcEncDirManifestEncryptFailed, 11, " (ED2)"},
    {"rcDecDirBadKey", rcDecDirBadKey, 32, " (DD1)"},
    {"rcDecDirNameTooShort", rcDecDirNameTooShort, 5, nullptr},
    {"rcDecDirBadExtension", rcDecDirBadExtension, 13, nullptr},
    {"rcDecDirInputOpenFailed", rcDecDirInputOpenFailed, 9, nullptr},
    {"rcDecDirTempEffCreateFailed", rcDecDirTempEffCreateFailed, 14, nullptr},
    {"rcDecDirTempTmpCreateFailed", rcDecDirTempTmpCreateFailed, 15, nullptr},
    {"rcDecDirHeaderReadFailed", rcDecDirHeaderReadFailed, 7, " (DD1)"},
    {"rcDecDirHeaderReadBackFailed", rcDecDirHeaderReadBackFailed, 7, " (DD2)"},
    {"rcDecDirBadHeader", rcDecDirBadHeader, 29, nullptr},
    {"rcDecDirOutOfMemory", rcDecDirOutOfMemory, 16, nullptr},
    {"rcDecDirManifestReadFailed", rcDecDirManifestReadFailed, 7, " (DD3)"},
    {"rcDecDirManifestWriteFailed", rcDecDirManifestWriteFailed, 17, nullptr},
    {"rcDecDirTempTmpRecreateFailed", rcDecDirTempTmpRecreateFailed, 15, nullptr},
    {"rcDecDirBadManifest", rcDecDirBadManifest, 18, nullptr},
    {"rcDecDirTempDirEffCreateFailed", rcDecDirTempDirEffCreateFailed, 19, nullptr},
    {"rcDecDirDigestMismatch", rcDecDirDigestMismatch, 20, nullptr},
    {"rcDecDirRootCreateFailed", rcDecDirRootCreateFailed, 21, nullptr},
    {"rcDecDirTempDirEffReopenFailed", rcDecDirTempDirEffReopenFailed, 22, nullptr},
    {"rcDecDirMemberCreateFailed", rcDecDirMemberCreateFailed, 23, nullptr},
    {"rcDecDirMemberReopenFailed", rcDecDirMemberReopenFailed, 24, nullptr},
    {"rcDecDirOutputCreateFailed", rcDecDirOutputCreateFailed, 25, nullptr},
    {"rcDecDirMemberDeleteFailed", rcDecDirMemberDeleteFailed, 26, nullptr},
    {"rcKeyBadDigit", rcKeyBadDigit, 32, nullptr},
    {"rcKeyTooLong", rcKeyTooLong, 27, nullptr},
    {"rcKeyBadLength", rcKeyBadLength, 28, nullptr},
    {"rcAppendTargetOpenFailed", rcAppendTargetOpenFailed, 10, nullptr},
    {"rcAppendSourceOpenFailed", rcAppendSourceOpenFailed, 9, nullptr},
    {"rcAppendWriteFailed", rcAppendWriteFailed, 6, nullptr},
    {"rcDecFileWrongKey", rcDecFileWrongKey, 32, " (DF2)"},
};

class StatusMessage : public MainWindowTest {};

// One window serves all the rows, so this also shows that one message leaves nothing behind that
// changes the next.
TEST_F(StatusMessage, EveryMappedCodeShowsItsMessageAndTagInOneErrorBox) {
    Open();
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        // The record grows with each box shown; without this the second row would count two.
        script.boxes.clear();
        PasswordDlg->ShowStatusMessage(c.status);
        // Fatal, because the next check reads boxes[0], which must exist. It ends the whole test,
        // and the trace names the row it stopped at.
        ASSERT_EQ(script.boxes.size(), 1u);
        // For rcEncStreamWriteFailed this gives "[06] Erreur d'écriture dans le fichier de sortie
        // (E1)". A null tag must become an empty string first, since adding a null pointer to a
        // std::string is undefined.
        const std::string expected = std::string(kMessagesUtf8[c.message]) + (c.tag != nullptr ? c.tag : "");
        ExpectBox(script.boxes[0], BoxType::Error, "Erreur", expected);
    }
}

TEST_F(StatusMessage, ValuesWithoutARowShowMessageZeroAndCancellationShowsNothing) {
    Open();
    // Values of both signs, and both ends of the 32-bit range, must all reach the fallback. Zero
    // is among them: it gives an error box like the others.
    const std::int32_t unmapped[] = {0, -1, -99, -101, 1000, 2000, 7000, 8000, 9999, 10001,
                                     -1004, -2006, -3004, -4006, -5010, -6023, -7004, -8004,
                                     INT32_MIN, INT32_MAX};
    for (std::int32_t status : unmapped) {
        SCOPED_TRACE(status);
        script.boxes.clear();
        PasswordDlg->ShowStatusMessage(status);
        ASSERT_EQ(script.boxes.size(), 1u);
        // The whole text is compared, so the fallback may add neither a tag nor the unknown value.
        ExpectBox(script.boxes[0], BoxType::Error, "Erreur", kMessagesUtf8[0]);
    }
    // The loop's last value left its box in the record, which would fail the check for none.
    script.boxes.clear();
    // The one status here that must stay silent. It needs handling of its own in
    // ShowStatusMessage: treated as a value without a row, it would show message zero.
    PasswordDlg->ShowStatusMessage(rcCancelledByUser);
    EXPECT_TRUE(script.boxes.empty());
}

}  // namespace
