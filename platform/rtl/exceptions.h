#pragma once
// The class library's exception hierarchy, as far as the program relies on it: every exception it
// raises derives from Exception and carries a Message that the standard exception box shows.

#include <stdexcept>

#include "platform/rtl/ansistring.h"

class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& message) : Message(message) {}
    const char* what() const noexcept override { return Message.c_str(); }

    AnsiString Message;  // Windows-1252, like every AnsiString
};

// Text that is not a number, from StrToInt and AnsiString::ToInt.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
