#pragma once
// The class library's TStringList, as far as the engine relies on it: an ordered list of
// AnsiStrings with indexed access that checks its index, and whole-file save and load with
// Windows' CR LF line ends, which a container's manifest keeps on every system.

#include <cstddef>
#include <vector>

#include "platform/rtl/ansistring.h"
#include "platform/rtl/exceptions.h"

// An index outside the list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};
// A file that cannot be opened for reading.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
// A file that cannot be created.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
// A file whose content cannot be written completely.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

class TStringList {
    class StringsAccess;

public:
    TStringList() : Strings(*this) {}
    // The list is bound to its Strings accessor, so it is neither copied nor moved.
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Appends; returns the new entry's index.
    int Add(const AnsiString& text);
    int Count() const { return static_cast<int>(items_.size()); }
    // Removes entry index; EStringListError when there is none.
    void Delete(int index);
    // Places text before entry index (index == Count appends); EStringListError otherwise.
    void Insert(int index, const AnsiString& text);
    void Clear() { items_.clear(); }

    // Writes every entry followed by CR LF, the last one too. EFCreateError when the file cannot
    // be created (also when it is read-only), EWriteError when it cannot be written completely.
    void SaveToFile(const AnsiString& fileName) const;
    // Replaces the entries by the lines of the file. CR LF ends a line, and so do a lone LF and
    // a lone CR; the line end after the last line makes no entry. EFOpenError when the file does
    // not open; the entries are then left as they were.
    void LoadFromFile(const AnsiString& fileName);

private:
    // Strings[i] reads and writes entry i; an index outside the list raises EStringListError.
    class StringsAccess {
    public:
        class Entry {
        public:
            operator AnsiString() const { return list_.Get(index_); }  // NOLINT: reads like the property
            Entry& operator=(const AnsiString& text) { list_.Put(index_, text); return *this; }
            Entry& operator=(const Entry& other) { return *this = static_cast<AnsiString>(other); }
            Entry(const Entry&) = default;

        private:
            friend class StringsAccess;
            Entry(TStringList& list, int index) : list_(list), index_(index) {}
            TStringList& list_;
            int index_;
        };
        explicit StringsAccess(TStringList& list) : list_(list) {}
        Entry operator[](int index) { return Entry(list_, index); }
        AnsiString operator[](int index) const { return list_.Get(index); }

    private:
        TStringList& list_;
    };

public:
    StringsAccess Strings;

private:
    const AnsiString& Get(int index) const;
    void Put(int index, const AnsiString& text);
    void CheckIndex(int index) const;

    std::vector<AnsiString> items_;
};
