#pragma once
// The class library's object model, as far as the program relies on it: TObject with a virtual
// destructor, TComponent that owns and deletes its components, published-style properties and
// event types.

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/ansistring.h"

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// A property in the class library's manner: reading it calls a getter, assigning it calls a
// setter, so `Edit->Text = ""` runs the same code as the user typing. The owner object must not be
// copied (TObject forbids it), since the accessors refer to it.
template <class T>
class Property {
public:
    template <class C, class Getter, class Setter>
    Property(C* self, Getter get, Setter set)
        : get_([self, get]() -> T { return (self->*get)(); }),
          set_([self, set](const T& value) { (self->*set)(value); }) {}

    Property(const Property&) = delete;
    Property& operator=(const Property& other) { set_(other.get_()); return *this; }
    Property& operator=(const T& value) { set_(value); return *this; }

    operator T() const { return get_(); }  // NOLINT: implicit, as a field would read
    T Get() const { return get_(); }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

// The base of everything the stored layouts create. A component may have an owner, which deletes it
// when it is itself destroyed; a component destroyed earlier leaves its owner's list.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_[static_cast<std::size_t>(index)]; }
    // The owned component of that name (byte-wise comparison), or nullptr.
    TComponent* FindComponent(const AnsiString& name) const;

    AnsiString Name;

    // Applies one property of a stored layout, given as text ("Caption", "Checked" = "True", ...).
    // Returns false for a property this class does not know.
    virtual bool SetStoredProperty(const AnsiString& property, const AnsiString& value);

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
};
