/*
 * Stands in for the program's interaction handler during a test, replaying scripted answers.
 * Construction swaps the object in through SetInteraction and destruction puts back what that
 * returned, so nested instances must end in reverse order. Each request is recorded before its
 * queue is checked, so unscripted ones are listed too, and each answer serves one request.
 */
#include "tests/support/gui/scripted_interaction.h"

// previous_ is declared last, so the lists and queues already exist when SetInteraction receives
// this.
ScriptedInteraction::ScriptedInteraction() : previous_(SetInteraction(this)) {}

ScriptedInteraction::~ScriptedInteraction() { SetInteraction(previous_); }

BoxButton ScriptedInteraction::ShowBox(const BoxRequest& request) {
    boxes.push_back(request);
    if (boxAnswers.empty()) {
        ++unexpected;
        // A request without buttons has no front() to return, hence None.
        return request.buttons.empty() ? BoxButton::None : request.buttons.front();
    }
    const BoxButton answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

bool ScriptedInteraction::OpenFile(const OpenFileRequest& request, std::string& fileName) {
    openRequests.push_back(request);
    if (openAnswers.empty()) {
        ++unexpected;
        return false;
    }
    const std::string answer = openAnswers.front();
    openAnswers.pop_front();
    // A scripted cancel is used up but not counted in unexpected, and fileName keeps its old
    // value.
    if (answer.empty()) return false;
    fileName = answer;
    return true;
}

bool ScriptedInteraction::SelectDirectory(const SelectDirectoryRequest& request, std::string& directory) {
    directoryRequests.push_back(request);
    if (directoryAnswers.empty()) {
        ++unexpected;
        return false;
    }
    const std::string answer = directoryAnswers.front();
    directoryAnswers.pop_front();
    if (answer.empty()) return false;
    directory = answer;
    return true;
}

const char* BoxTypeName(BoxType type) {
    switch (type) {
        case BoxType::Warning: return "Warning";
        case BoxType::Error: return "Error";
        case BoxType::Information: return "Information";
        case BoxType::Confirmation: return "Confirmation";
        case BoxType::Custom: return "Custom";
        case BoxType::Exception: return "Exception";
    }
    // Reached only for a value outside the enumerators above.
    return "?";
}

const char* BoxButtonName(BoxButton button) {
    switch (button) {
        case BoxButton::Yes: return "Yes";
        case BoxButton::No: return "No";
        case BoxButton::OK: return "OK";
        case BoxButton::Cancel: return "Cancel";
        case BoxButton::Abort: return "Abort";
        case BoxButton::Retry: return "Retry";
        case BoxButton::Ignore: return "Ignore";
        case BoxButton::None: return "None";
    }
    return "?";
}
