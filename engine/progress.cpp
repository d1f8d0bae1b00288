// The directory operations' progress window: a plain modeless form owned by the application,
// holding one smooth bar on the scale 0..100. Its state lives in two globals of this module, not
// in the engine object.

#include "engine/cryptengine.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/progressbar.h"

TForm* ProgressForm = nullptr;
TProgressBar* ProgressBar = nullptr;
// Tests watch the steps that the directory operations hand to the window.
void (*ProgressTraceForTesting)(ProgressOp op, const AnsiString& text) = nullptr;

void CryptEngine::Progress(ProgressOp op, AnsiString text) {
    switch (op) {
    case ProgressCreate:
        // Failures here are not caught: the directory operation passes them on. Opening a window
        // while one is open leaves the earlier one to the application.
        ProgressForm = new TForm(Application);
        ProgressBar = new TProgressBar(ProgressForm);
        ProgressForm->Caption = text;
        ProgressForm->Position = poScreenCenter;
        ProgressForm->FormStyle = fsNormal;
        ProgressForm->Height = 60;
        ProgressForm->Width = 600;
        ProgressBar->Parent = ProgressForm;
        ProgressBar->Width = 590;
        ProgressBar->Smooth = true;
        ProgressForm->Show();
        break;
    case ProgressStep:
        if (ProgressBar == nullptr) break;
        try {
            const int delta = StrToInt(text);
            const int position = ProgressBar->Position.Get();
            // A step that the range stops changes nothing; skipping it spares a repaint, which
            // would otherwise cost more than restoring a small file.
            if ((delta > 0 && position < ProgressBar->Max.Get()) || (delta < 0 && position > ProgressBar->Min.Get()))
                ProgressBar->StepBy(delta);
        } catch (...) {
            // A step is cosmetic: a text that is not a number moves nothing and stops nothing.
        }
        break;
    case ProgressFill:
        if (ProgressBar == nullptr) break;
        try {
            ProgressBar->Position = ProgressBar->Max.Get();
        } catch (...) {
        }
        break;
    case ProgressClose:
        if (ProgressForm != nullptr && ProgressBar != nullptr) {
            try {
                delete ProgressBar;
            } catch (...) {
            }
            try {
                delete ProgressForm;
            } catch (...) {
            }
        }
        ProgressForm = nullptr;
        ProgressBar = nullptr;
        break;
    default:
        break;
    }
    if (ProgressTraceForTesting != nullptr) ProgressTraceForTesting(op, text);
}
