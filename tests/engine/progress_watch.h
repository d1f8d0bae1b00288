#pragma once
// Acting at the steps the directory operations hand to their progress window: the moments
// between the phases of an operation (after the scan, after every file was read), where a test
// changes what the operation works on.

#include <functional>
#include <utility>

#include "engine/cryptengine.h"

extern void (*ProgressTraceForTesting)(ProgressOp op, const AnsiString& text);

// Runs an action at every step while it lives.
class ProgressWatch {
public:
    explicit ProgressWatch(std::function<void(ProgressOp, const AnsiString&)> action) {
        Action() = std::move(action);
        ProgressTraceForTesting = [](ProgressOp op, const AnsiString& text) { Action()(op, text); };
    }
    ~ProgressWatch() {
        ProgressTraceForTesting = nullptr;
        Action() = nullptr;
    }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

private:
    static std::function<void(ProgressOp, const AnsiString&)>& Action() {
        static std::function<void(ProgressOp, const AnsiString&)> action;
        return action;
    }
};
