#pragma once
// A scripted Interaction for tests: every box and dialog the program shows is recorded, and
// answered from queues the test fills. An unexpected box (empty queue) is answered with the first
// button and flagged, so a test that did not expect it fails instead of hanging.

#include <deque>
#include <string>
#include <vector>

#include "platform/vcl/interaction.h"

class ScriptedInteraction : public Interaction {
public:
    ScriptedInteraction();   // installs itself
    ~ScriptedInteraction() override;  // restores the previous interaction

    ScriptedInteraction(const ScriptedInteraction&) = delete;
    ScriptedInteraction& operator=(const ScriptedInteraction&) = delete;

    // Answers for the next boxes, in order.
    void AnswerBox(BoxButton answer) { boxAnswers.push_back(answer); }
    // Next open-file dialog: confirm with this path, or cancel when empty.
    void AnswerOpenFile(const std::string& path) { openAnswers.push_back(path); }
    // Next folder browser: confirm with this path, or cancel when empty.
    void AnswerSelectDirectory(const std::string& path) { directoryAnswers.push_back(path); }

    BoxButton ShowBox(const BoxRequest& request) override;
    bool OpenFile(const OpenFileRequest& request, std::string& fileName) override;
    bool SelectDirectory(const SelectDirectoryRequest& request, std::string& directory) override;

    std::vector<BoxRequest> boxes;
    std::vector<OpenFileRequest> openRequests;
    std::vector<SelectDirectoryRequest> directoryRequests;
    int unexpected = 0;  // interactions that found no scripted answer

    std::deque<BoxButton> boxAnswers;
    std::deque<std::string> openAnswers;
    std::deque<std::string> directoryAnswers;

private:
    Interaction* previous_;
};

// Readable names for assertions and failure messages.
const char* BoxTypeName(BoxType type);
const char* BoxButtonName(BoxButton button);
